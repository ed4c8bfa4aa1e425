// For the area file's unit tests on either host: a fresh base directory
// with an MWORK directory in it, baseDir naming it, and a run's ends caught.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "area/area.h"
#include "common/configuration.h"

#include "files.h"
#include "run_end.h"
#include "temp_dir.h"

struct AreaFixture : testing::Test {
    TempDir scratch {"romlist-area"};
    std::filesystem::path base = scratch.path;
    RunEndCatcher catcher;

    void SetUp() override
    {
        std::filesystem::create_directories(base / "MWORK");
        baseDir = base.string();
    }
    // Each test is a run of its own: the records not yet counted, no mode
    // remembered.
    void TearDown() override { ForgetAreaFile(); }
    void WriteAreaFile(const std::string& bytes, const char* name = "FAREA.DAT")
    {
        WriteBytes((base / "MWORK" / name).string(), bytes);
    }
};
