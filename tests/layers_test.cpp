// The layers of src/ point one way: run -> area -> common -> platform. A
// product file may include its own layer's headers and those below it, never
// one above (CONTRIBUTING.md, "Layout"). Unit tests and test helpers may
// include any layer and are not looked at.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// From the top down; a layer may include itself and what follows it.
const std::vector<std::string> layers {"run", "area", "common", "platform"};

int Rank(const std::string& layer)
{
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i] == layer)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsTestFile(const std::string& name)
{
    return name.ends_with("_test.cpp");
}

// The includes of the text, a file of the layer, that point up a layer or
// out of src/: one line each, "file: the include".
std::vector<std::string> WrongIncludes(const std::string& layer, const std::string& file,
                                       const std::string& text)
{
    std::vector<std::string> wrong;
    std::istringstream lines(text);
    std::string line;
    const std::string directive = "#include \"";
    while (std::getline(lines, line)) {
        if (line.rfind(directive, 0) != 0)
            continue;
        const std::string target
            = line.substr(directive.size(), line.find('"', directive.size()) - directive.size());
        const std::size_t slash = target.find('/');
        const int rank = slash == std::string::npos ? -1 : Rank(target.substr(0, slash));
        if (rank < Rank(layer))
            wrong.push_back(file + ": " + target);
    }
    return wrong;
}

TEST(Layers, TheRuleCatchesAnIncludeUpALayerOrOutOfTheTree)
{
    const std::string text = "#include <string>\n"
                             "#include \"platform/dos_file.h\"\n"
                             "#include \"common/fatal.h\"\n"
                             "#include \"run/config.h\"\n"
                             "#include \"../outside/x.h\"\n";
    EXPECT_EQ(WrongIncludes("run", "f", text), std::vector<std::string> {"f: ../outside/x.h"});
    EXPECT_EQ(WrongIncludes("common", "f", text),
              (std::vector<std::string> {"f: run/config.h", "f: ../outside/x.h"}));
    EXPECT_EQ(
        WrongIncludes("platform", "f", text),
        (std::vector<std::string> {"f: common/fatal.h", "f: run/config.h", "f: ../outside/x.h"}));
}

TEST(Layers, NoProductFileIncludesUpALayer)
{
    const std::filesystem::path src = std::filesystem::path(ROMLIST_SOURCE_DIR) / "src";
    std::vector<std::string> wrong;
    int looked = 0;
    for (const auto& folder : std::filesystem::directory_iterator(src)) {
        const std::string layer = folder.path().filename();
        ASSERT_GE(Rank(layer), 0) << "a folder of src/ that is no layer: " << layer;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename();
            const std::string extension = entry.path().extension();
            if ((extension != ".h" && extension != ".cpp") || IsTestFile(name))
                continue;
            ++looked;
            for (const std::string& include :
                 WrongIncludes(layer, layer + "/" + name, ReadBytes(entry.path())))
                wrong.push_back(include);
        }
    }
    EXPECT_GT(looked, 0) << "no source found under " << src;
    EXPECT_EQ(wrong, std::vector<std::string> {});
}

} // namespace
