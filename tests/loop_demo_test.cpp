// In-process tests of the console pause and of the whole demonstration, on
// a stand-in terminal that behaves as a real one does: output reaches the
// screen only when it is flushed, input arrives one typed line per read, and
// a read is where the program waits for the user.

#include "loop_demo.hpp"
#include "stand-in/clear_mark.hpp"
#include "transcript.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <istream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// The screen and the keyboard of one terminal, in one buffer: what is
// written waits until it is flushed, and each read hands out the next typed
// line, or finds the end of input when none is left.
class terminal_buffer : public std::streambuf {
public:
    explicit terminal_buffer(std::string_view typed)
    {
        while (!typed.empty()) {
            const std::size_t end = typed.find('\n');
            const std::size_t size = end == std::string_view::npos ? typed.size() : end + 1;
            lines_.emplace_back(typed.substr(0, size));
            typed.remove_prefix(size);
        }
    }

    const std::string &shown() const { return shown_; }
    const std::string &pending() const { return pending_; }
    // What each flush brought to the screen, flushes of nothing left out.
    const std::vector<std::string> &flushed_pieces() const { return pieces_; }
    // What the screen showed at each read, that is, at each wait.
    const std::vector<std::string> &screens_at_reads() const { return screens_at_reads_; }
    // Output of another program, which goes straight to the screen.
    void show_directly(std::string_view text) { shown_ += text; }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_ += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        if (!pending_.empty()) {
            pieces_.push_back(pending_);
            shown_ += pending_;
            pending_.clear();
        }
        return 0;
    }
    int_type underflow() override
    {
        if (gptr() != egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        screens_at_reads_.push_back(shown_);
        if (next_line_ == lines_.size()) {
            return traits_type::eof();
        }
        std::string &line = lines_[next_line_++];
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<std::string> lines_;
    std::size_t next_line_ = 0;
    std::string shown_;
    std::string pending_;
    std::vector<std::string> pieces_;
    std::vector<std::string> screens_at_reads_;
};

// A terminal: its buffer, standard streams on it (input tied to output, as
// std::cin is to std::cout) and a clear action that marks the screen as the
// stand-ins for the clear command mark their output.
struct terminal {
    explicit terminal(std::string_view typed) : buffer(typed) { in.tie(&out); }

    std::size_t reads() const { return buffer.screens_at_reads().size(); }
    std::string unread()
    {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    terminal_buffer buffer;
    std::ostream out{&buffer};
    std::istream in{&buffer};
    int clears = 0;
    std::string pending_at_clear;
    clear_screen_action clear = [this] {
        ++clears;
        pending_at_clear += buffer.pending();
        buffer.show_directly(clear_mark);
    };
};

// Each case of a table is printed by its name, which also names it in the
// test's name.
struct pause_case {
    const char *name;
    std::string_view typed;
    std::string_view answer; // the buffer holds "earlier" before the pause
    std::string_view unread; // what the pause left for the next one
    bool input_usable;       // whether the next pause can still read
    std::size_t reads;       // the reads the pause made, each a wait for a line
};

void PrintTo(const pause_case &tested, std::ostream *os)
{
    *os << tested.name;
}

constexpr pause_case pause_cases[] = {
    {"word_and_enter", "1\n", "1", "", true, 1},
    {"any_word_will_do", "yes\n", "yes", "", true, 1},
    {"spaces_before_the_word", "   1\n", "1", "", true, 1},
    {"empty_and_blank_lines_keep_waiting", "\n   \n\t\n1\n", "1", "", true, 4},
    {"every_kind_of_whitespace", " \t\r\v\f\n1\n", "1", "", true, 2},
    {"second_word_left_for_the_next_pause", "1 2\n", "1", "2\n", true, 1},
    {"crlf_drops_only_the_cr", "1\r\n", "1", "\n", true, 1},
    {"only_one_character_dropped", "1\n\n", "1", "\n", true, 1},
    {"word_then_end_of_input", "1", "1", "", false, 2},
    {"empty_input", "", "earlier", "", false, 1},
    {"only_whitespace", " \t\r\v\f\n\n", "earlier", "", false, 3},
    {"nul_and_bytes_above_ascii", "\0\xff\xc3\xa9\n"sv, "\0\xff\xc3\xa9"sv, "", true, 1},
};

// A string as a failure shows it: a long one by its size and its start.
std::string abridged(const std::string &text)
{
    const std::size_t shown = 40;
    if (text.size() <= shown) {
        return testing::PrintToString(text);
    }
    return std::to_string(text.size()) + " bytes, " +
           testing::PrintToString(text.substr(0, shown)) + "...";
}

// One pause, with a prompt before it, on the case's typed input.
void expect_pause(const pause_case &c)
{
    terminal term(c.typed);
    std::string answer = "earlier";
    term.out << "Press 1";

    console_pause(term.in, term.out, answer, term.clear);

    EXPECT_TRUE(answer == c.answer)
        << "the answer is " << abridged(answer) << ", not " << abridged(std::string(c.answer));
    EXPECT_EQ(term.in.good(), c.input_usable);
    ASSERT_EQ(term.reads(), c.reads);
    EXPECT_EQ(term.buffer.screens_at_reads().front(), "Press 1")
        << "prompt not flushed before the wait";
    EXPECT_EQ(term.clears, 1);
    EXPECT_EQ(term.pending_at_clear, "") << "output not flushed before the clear";
    EXPECT_EQ(term.buffer.shown(), "Press 1" + std::string(clear_mark));
    EXPECT_EQ(term.unread(), c.unread);
}

class ConsolePause : public testing::TestWithParam<pause_case> {};

TEST_P(ConsolePause, ReadsOneWordThenClearsAndDropsOneCharacter)
{
    expect_pause(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Typed, ConsolePause, testing::ValuesIn(pause_cases),
                         testing::PrintToStringParamName());

// A word far longer than any buffer a program might read it in is still
// one word.  It is made here, not in the table, so that only this test
// holds it.
TEST(ConsolePauseOnALongWord, ReadsItWhole)
{
    const std::string word(40U << 20U, 'w');
    const std::string typed = word + "\n\n";
    expect_pause({"long_word", typed, word, "\n", true, 1});
}

// The transcript cut at each place the screen is cleared.
std::vector<std::string> transcript_screens()
{
    std::vector<std::string> screens;
    std::string_view rest = transcript;
    for (std::size_t mark; (mark = rest.find(clear_mark)) != std::string_view::npos;) {
        screens.emplace_back(rest.substr(0, mark));
        rest.remove_prefix(mark + clear_mark.size());
    }
    screens.emplace_back(rest);
    return screens;
}

// The pauses, one where the transcript clears the screen.
std::size_t transcript_pauses()
{
    return transcript_screens().size() - 1;
}

// An answer for each pause.
std::string answers()
{
    std::string typed;
    for (std::size_t pause = 0; pause < transcript_pauses(); ++pause) {
        typed += "1\n";
    }
    return typed;
}

// One answer per pause, typed when asked for: each pause waits with its
// prompt, and all that came before it, on the screen.
TEST(Demonstration, EachPauseWaitsWithItsPromptOnTheScreen)
{
    terminal term(answers());

    demonstrate_loops(term.in, term.out, term.clear);

    const std::vector<std::string> screens = transcript_screens();
    ASSERT_EQ(term.reads(), transcript_pauses());
    std::string shown_before;
    for (std::size_t pause = 0; pause < transcript_pauses(); ++pause) {
        shown_before += screens[pause];
        EXPECT_EQ(term.buffer.screens_at_reads()[pause], shown_before) << "pause " << pause;
        shown_before += clear_mark;
    }
    EXPECT_EQ(term.buffer.shown(), transcript);
    EXPECT_EQ(term.buffer.pending(), "");
}

// Once input has ended, no pause reads again, and each still clears: the
// same bytes reach the screen in the same order.
TEST(Demonstration, InputThatEndsAfterOneWordEndsEveryLaterPause)
{
    terminal term("1");

    demonstrate_loops(term.in, term.out, term.clear);

    EXPECT_EQ(term.buffer.shown(), transcript);
    EXPECT_EQ(term.clears, static_cast<int>(transcript_pauses()));
    EXPECT_EQ(term.pending_at_clear, "");
    EXPECT_EQ(term.reads(), 2U)
        << "the first pause's two reads, its word's and the one that found the end, and no more";
}

// The pieces the transcript reaches the screen in: each line as it ends,
// with the newlines that open a heading in one piece with the heading, and
// a prompt, which has no line end, as its pause waits.
std::vector<std::string> transcript_pieces()
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const std::string &screen : transcript_screens()) {
        for (const char c : screen) {
            piece += c;
            if (c == '\n' && piece.find_first_not_of('\n') != std::string::npos) {
                pieces.push_back(piece);
                piece.clear();
            }
        }
        if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    return pieces;
}

// Each line reaches the screen as it ends; a heading goes out in one piece
// with the two newlines that open it.
TEST(Demonstration, FlushesEachLineAndEachHeadingWhole)
{
    terminal term(answers());

    demonstrate_loops(term.in, term.out, term.clear);

    EXPECT_EQ(term.buffer.flushed_pieces(), transcript_pieces());
}

} // namespace
