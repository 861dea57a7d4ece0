// loop-demo: a demonstration of counting loops.
//
// Writes a table of the squares of 0 to 9, then counts from 1 to 5, from 0
// to 20 in steps of 2, and from 30 down to 0 in steps of 5.  Before each
// count it waits until a word is typed on standard input (any word will do)
// and clears the screen.  It reads no arguments, no file and, itself, no
// environment; clearing the screen does: the shell finds clear on PATH, and
// clear reads TERM; on Windows, system() runs the command processor that
// ComSpec names, or else the cmd.exe that PATH leads to.
//
// Exits 0 when it has written everything, and 1, with a message on standard
// error, when standard output could not be written.  A pipe's reader that
// goes away ends it with SIGPIPE, as it ends other Unix tools; Windows has
// no SIGPIPE, and there that write fails and is reported like any other.

#include "loop_demo.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// The one thing that differs between platforms: the command processor's
// command that clears the console.
#ifdef _WIN32
constexpr const char *clear_command = "cls";
#else
constexpr const char *clear_command = "clear";
#endif

void clear_screen()
{
    // Whatever the command does, even if it cannot be run, the
    // demonstration goes on.  The command processor is the one way to clear
    // the console that every platform has, and the command is fixed text.
    [[maybe_unused]] const int status =
        std::system(clear_command); // NOLINT(cert-env33-c,bugprone-command-processor)
}

} // namespace

int main()
{
    // With libstdc++ (GCC's C++ library, which MinGW and Clang on Linux use
    // too), this gives the C++ streams buffers of their own instead of going
    // through C's stdio, a call for each character read and for each piece
    // written.  The write-error report below depends on it, not only the
    // speed: it is std::cout's own buffer that keeps the bytes of a failed
    // write, to be written once more for the reason.  std::cin stays tied to
    // std::cout.
    std::ios::sync_with_stdio(false);

    demonstrate_loops(std::cin, std::cout, clear_screen);

    if (std::cout.flush()) {
        return EXIT_SUCCESS;
    }

    // A write that failed left its bytes in the buffer, and the stream has
    // written nothing since.  Writing them once more tells why it failed.
    std::cout.clear();
    errno = 0;
    std::cout.flush();
    const int reason = errno;
    std::cerr << "loop-demo: write error";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << '\n';
    return EXIT_FAILURE;
}
