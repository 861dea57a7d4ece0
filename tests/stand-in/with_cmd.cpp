// Runs a Windows program with ComSpec naming a command processor of the
// caller's choice:
//
//     with-cmd [--close 0] [--close 1] CMD PROGRAM [ARG ...]
//
// system() hands its command to the program that ComSpec names.  Under wine
// a program started from Linux takes ComSpec from wine's registry, whatever
// its Linux environment says; a program started from a Windows program takes
// its parent's environment.  So ComSpec is set here and PROGRAM started from
// here.  PATH is set to CMD's folder alone: where ComSpec names no program,
// the C runtime runs the cmd.exe that PATH leads to instead, and then finds
// none.  PROGRAM gets the rest of this program's command line exactly as it
// came, this program's standard handles, and passes its exit status back.
//
// --close 0 starts PROGRAM with no standard input, --close 1 with no
// standard output: no handle at all, as GetStdHandle gives a program started
// without one, so that the C runtime's descriptor is closed.  Closing a
// descriptor before wine starts cannot do that: wine opens a file of its own
// on the lowest free descriptor, and hands it to the program as that handle.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Takes the next argument off the front of a command line.  CMD and
// PROGRAM are paths, and a Windows path holds no quote, so the argument runs
// either from one quote to the next or up to the next space or tab.
std::wstring next_argument(const wchar_t *&line)
{
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    std::wstring argument;
    if (*line == L'"') {
        for (++line; *line != L'\0' && *line != L'"'; ++line) {
            argument += *line;
        }
        if (*line == L'"') {
            ++line;
        }
    } else {
        for (; *line != L'\0' && *line != L' ' && *line != L'\t'; ++line) {
            argument += *line;
        }
    }
    return argument;
}

} // namespace

int main()
{
    const wchar_t *rest = GetCommandLineW();
    next_argument(rest); // this program
    bool no_input = false;
    bool no_output = false;
    std::wstring cmd = next_argument(rest);
    while (cmd == L"--close") {
        const std::wstring descriptor = next_argument(rest);
        no_input = no_input || descriptor == L"0";
        no_output = no_output || descriptor == L"1";
        if (descriptor != L"0" && descriptor != L"1") {
            cmd.clear();
            break;
        }
        cmd = next_argument(rest);
    }
    const std::wstring program = next_argument(rest);
    if (cmd.empty() || program.empty()) {
        std::fputs("usage: with-cmd [--close 0] [--close 1] CMD PROGRAM [ARG ...]\n", stderr);
        return 2;
    }

    // What follows PROGRAM, from the space before its first argument on.
    std::wstring command_line = L"\"" + program + L"\"" + rest;
    const std::wstring folder = cmd.substr(0, cmd.find_last_of(L"\\/") + 1);
    if (SetEnvironmentVariableW(L"ComSpec", cmd.c_str()) == 0 ||
        SetEnvironmentVariableW(L"PATH", folder.c_str()) == 0) {
        std::fprintf(stderr, "with-cmd: cannot set ComSpec and PATH: error %lu\n", GetLastError());
        return 2;
    }
    // PROGRAM takes its standard handles from these.
    if ((no_input && SetStdHandle(STD_INPUT_HANDLE, nullptr) == 0) ||
        (no_output && SetStdHandle(STD_OUTPUT_HANDLE, nullptr) == 0)) {
        std::fprintf(stderr, "with-cmd: cannot close a standard handle: error %lu\n",
                     GetLastError());
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        std::fprintf(stderr, "with-cmd: cannot start %ls: error %lu\n", program.c_str(),
                     GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    DWORD status = 2;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        GetExitCodeProcess(process.hProcess, &status) == 0) {
        std::fprintf(stderr, "with-cmd: lost %ls: error %lu\n", program.c_str(), GetLastError());
        status = 2;
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
