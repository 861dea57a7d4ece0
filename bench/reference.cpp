// The reference reader: what reading words from standard input costs at
// best, against which bench.py measures loop-demo's reading.  Built with the
// compiler and the options that loop-demo is built with (programs.cmake).
//
//     bench-reference N
//
// Reads N words from standard input, each after the whitespace before it,
// as `std::cin >> word` does: in blocks of BUFSIZ bytes, as large as those
// that the C++ streams read standard input in, with read(2); each block
// scanned once, by the C++ library's own test of what is whitespace in the
// C locale (std::ctype<char>'s scan_is and scan_not, which the streams use
// too); a word kept in a std::string, cleared and used again for the next.
// Writes each word's length, on one line.  Exits 0, or 1 with a message
// where standard input cannot be read, and 2 where N is not given.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

namespace {

class Input {
public:
    // Whether a byte is at hand, reading the next block where none is;
    // false at the end of input.
    bool more()
    {
        if (next_ != end_) {
            return true;
        }
        ssize_t got = 0;
        do {
            got = read(STDIN_FILENO, block_, sizeof block_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            std::fprintf(stderr, "bench-reference: cannot read: %s\n", std::strerror(errno));
            std::exit(EXIT_FAILURE);
        }
        next_ = block_;
        end_ = block_ + got;
        return got > 0;
    }

    // Skips the block's whitespace; true where it stopped at a byte that is
    // not, false where the block ran out.
    bool skip_space()
    {
        next_ = ctype_.scan_not(std::ctype_base::space, next_, end_);
        return next_ != end_;
    }

    // Appends the block's bytes up to the next whitespace to word; true
    // where it stopped at whitespace, false where the block ran out.
    bool take_word(std::string &word)
    {
        const char *start = next_;
        next_ = ctype_.scan_is(std::ctype_base::space, next_, end_);
        word.append(start, next_);
        return next_ != end_;
    }

private:
    const std::ctype<char> &ctype_ = std::use_facet<std::ctype<char>>(std::locale::classic());
    char block_[BUFSIZ];
    const char *next_ = block_;
    const char *end_ = block_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: bench-reference N\n", stderr);
        return 2;
    }
    const long words = std::strtol(argv[1], nullptr, 10);
    Input input;
    std::string word;
    for (long i = 0; i < words; ++i) {
        while (input.more() && !input.skip_space()) {
        }
        word.clear();
        while (input.more() && !input.take_word(word)) {
        }
        std::printf(i == 0 ? "%zu" : " %zu", word.size());
    }
    std::printf("\n");
    return EXIT_SUCCESS;
}
