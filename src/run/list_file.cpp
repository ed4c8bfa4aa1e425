#include "run/list_file.h"

#include "common/fatal.h"

void OpenOutputFile(Handle& file, std::string_view path)
{
    int error = DosOpen(path, Access::writeOnly, FileUse::output, file);
    if (error == errorFileNotFound)
        error = DosCreate(path, FileUse::output, file);
    if (error != 0)
        FatalError(error, currentStep);
    DosSeek(file, 0);
    if (error = DosWrite(file, nullptr, 0); error != 0)
        FatalError(error, currentStep);
}

void WriteFileText(Handle file, std::string_view text)
{
    if (text.empty())
        return;
    if (int error = DosWrite(file, text.data(), static_cast<uint32_t>(text.size())); error != 0)
        FatalError(error, currentStep);
}

void EndFileLine(Handle file)
{
    if (int error = DosWrite(file, "\r\n", 2); error != 0)
        FatalError(error, currentStep);
}

void DeleteFile(std::string_view path)
{
    if (int error = DosDelete(path); error != 0)
        FatalError(error, currentStep);
}
