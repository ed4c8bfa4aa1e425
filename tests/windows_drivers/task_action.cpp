// For the Windows suite (tests/windows_test.cpp), built for Windows only:
// starts the action of a Task Scheduler task as the Task Scheduler does,
// which Wine's own does not (its schtasks registers a task but keeps no
// action and runs none): the task's Command with its Arguments as one
// command line, in its WorkingDirectory.
//
//   task_action TASK.xml
//
// The exit status is the action's, as the task's last run result is; 120
// when the file holds no action, 121 when it cannot be started.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <windows.h>

namespace {

// The text of the file's first element named name, its entities replaced.
std::string ElementText(const std::string& xml, const std::string& name)
{
    const std::string open = "<" + name + ">";
    const std::size_t start = xml.find(open);
    const std::size_t end = xml.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    std::string text = xml.substr(start + open.size(), end - start - open.size());
    const struct {
        const char* entity;
        char byte;
    } entities[]
        = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& e : entities) {
        const std::string entity = e.entity;
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1))
            text.replace(at, entity.size(), 1, e.byte);
    }
    return text;
}

std::wstring Wide(const std::string& utf8)
{
    const int n
        = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: task_action TASK.xml\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream xml;
    xml << file.rdbuf();
    const std::string command = ElementText(xml.str(), "Command");
    if (command.empty()) {
        std::fputs("task_action: the task has no Exec action\n", stderr);
        return 120;
    }
    std::wstring line = L"\"" + Wide(command) + L"\" " + Wide(ElementText(xml.str(), "Arguments"));
    const std::wstring directory = Wide(ElementText(xml.str(), "WorkingDirectory"));
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        std::fprintf(stderr, "task_action: cannot start the action (%lu)\n", GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
