// Stands in for the Windows command processor where loop-demo clears the
// screen.  system("cls") runs "%ComSpec% /c cls"; with ComSpec naming this
// program (see with_cmd.cpp), it marks the place in standard output
// where the screen would be cleared, and when CLEAR_LOG names a file it adds
// a line there too.  Handed any other command, it says so on standard error
// and exits 1, leaving no mark.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "/c") != 0 || std::strcmp(argv[2], "cls") != 0) {
        std::fputs("stand-in cmd: handed", stderr);
        for (int i = 1; i < argc; ++i) {
            std::fprintf(stderr, " [%s]", argv[i]);
        }
        std::fputs(", not [/c] [cls]\n", stderr);
        return EXIT_FAILURE;
    }

    // Nothing to report if standard output cannot be written: loop-demo
    // reports that itself.
    std::fputs("[clear]", stdout);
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
