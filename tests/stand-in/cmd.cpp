// Stands in for the Windows command processor where loop-demo clears the
// screen.  system("cls") runs the program that ComSpec names with the command
// line "%ComSpec% /c cls": msvcrt passes the path as it stands, unquoted even
// when it holds a space, and the Universal CRT may quote it.  With ComSpec
// naming this program (see with_cmd.cpp), and handed that command line in
// either form, it marks the place in standard output where the screen would
// be cleared, with clear_mark.hpp's mark, and adds a line to the file that
// CLEAR_LOG names, if any.
// Run by with-cmd in loop-demo's place, with the one argument /handles, it
// is a probe of what loop-demo is given when run the same way: it writes on
// standard error, for the C runtime's descriptors 0 and 1, a line each, "0
// open" or "0 closed", and exits 0.
// Handed any other command line, it says so on standard error and exits 1,
// leaving no mark.

#include "clear_mark.hpp"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    // The command line of system("cls"): msvcrt's, with the path unquoted,
    // or with it quoted, as the Universal CRT of a Visual C++ build may pass
    // it.
    std::wstring comspec(GetEnvironmentVariableW(L"ComSpec", nullptr, 0), L'\0');
    comspec.resize(
        GetEnvironmentVariableW(L"ComSpec", comspec.data(), static_cast<DWORD>(comspec.size())));
    const std::wstring handed = GetCommandLineW();
    const std::wstring probe = L" /handles";
    if (handed.size() > probe.size() &&
        handed.compare(handed.size() - probe.size(), probe.size(), probe) == 0) {
        // A descriptor with no handle behind it is closed.
        for (int descriptor = 0; descriptor < 2; ++descriptor) {
            const bool open = _get_osfhandle(descriptor) >= 0;
            std::fprintf(stderr, "%d %s\n", descriptor, open ? "open" : "closed");
        }
        return EXIT_SUCCESS;
    }
    if (comspec.empty() ||
        (handed != comspec + L" /c cls" && handed != L"\"" + comspec + L"\" /c cls")) {
        std::fprintf(stderr, "stand-in cmd: handed [%ls], not [%ls /c cls]\n", handed.c_str(),
                     comspec.c_str());
        return EXIT_FAILURE;
    }

    // Nothing to report if standard output cannot be written: loop-demo
    // reports that itself.
    std::fwrite(clear_mark.data(), 1, clear_mark.size(), stdout);
    std::fflush(stdout);

    const char *log = std::getenv("CLEAR_LOG");
    if (log != nullptr && *log != '\0') {
        std::FILE *file = std::fopen(log, "ab");
        if (file == nullptr || std::fputs("cleared\n", file) == EOF || std::fclose(file) != 0) {
            std::perror(log);
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
