// In-process tests of the console pause and of the whole demonstration, on
// streams that behave as a terminal does: output reaches the screen only when
// it is flushed, input arrives one typed line per read, and a read is where
// the program waits for the user.

#include "loop_demo.hpp"
#include "transcript.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <istream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string clear_mark = "[clear]";

// The screen: output waits in a buffer until it is flushed.
class screen_buffer : public std::streambuf {
public:
    const std::string &shown() const { return shown_; }
    const std::string &pending() const { return pending_; }
    // What each flush brought to the screen, flushes of nothing left out.
    const std::vector<std::string> &flushed_pieces() const { return pieces_; }
    // Output of another program, which goes straight to the screen.
    void show_directly(const std::string &text) { shown_ += text; }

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

private:
    std::string shown_;
    std::string pending_;
    std::vector<std::string> pieces_;
};

// The keyboard: each read hands out the next typed line; a read with no
// line left finds the end of input.
class keyboard_buffer : public std::streambuf {
public:
    keyboard_buffer(const std::string &typed, const screen_buffer &screen) : screen_(screen)
    {
        for (std::size_t start = 0; start < typed.size();) {
            const std::size_t end = typed.find('\n', start);
            const std::size_t next = end == std::string::npos ? typed.size() : end + 1;
            lines_.push_back(typed.substr(start, next - start));
            start = next;
        }
    }
    // What the screen showed at each read.
    const std::vector<std::string> &screens_at_reads() const { return screens_at_reads_; }

protected:
    int_type underflow() override
    {
        if (gptr() != egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        screens_at_reads_.push_back(screen_.shown());
        if (next_line_ == lines_.size()) {
            return traits_type::eof();
        }
        std::string &line = lines_[next_line_++];
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    const screen_buffer &screen_;
    std::vector<std::string> lines_;
    std::size_t next_line_ = 0;
    std::vector<std::string> screens_at_reads_;
};

// A terminal: the screen, the keyboard, standard streams on them (input
// tied to output) and a clear action that marks the screen.
struct terminal {
    explicit terminal(const std::string &typed) : keyboard(typed, screen) { in.tie(&out); }
    terminal(const terminal &) = delete;
    terminal &operator=(const terminal &) = delete;
    ~terminal() = default;

    std::size_t reads() const { return keyboard.screens_at_reads().size(); }
    std::string unread()
    {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    screen_buffer screen;
    std::ostream out{&screen};
    keyboard_buffer keyboard;
    std::istream in{&keyboard};
    int clears = 0;
    std::string pending_at_clear;
    clear_screen_action clear = [this] {
        ++clears;
        pending_at_clear += screen.pending();
        screen.show_directly(clear_mark);
    };
};

// The transcript cut at each place the screen is cleared.
std::vector<std::string> transcript_screens()
{
    const std::string whole{transcript};
    std::vector<std::string> screens;
    std::size_t start = 0;
    for (std::size_t mark; (mark = whole.find(clear_mark, start)) != std::string::npos;) {
        screens.push_back(whole.substr(start, mark - start));
        start = mark + clear_mark.size();
    }
    screens.push_back(whole.substr(start));
    return screens;
}

struct pause_case {
    const char *name;
    std::string typed;
    std::string answer; // the buffer holds "earlier" before the pause
    std::string unread; // what the pause left for the next one
    bool input_usable;  // whether the next pause can still read
    std::size_t reads;  // the reads the pause made, each a wait for a line
};

// Each case of a table is printed by its name, which names it in the
// test's name too.
void PrintTo(const pause_case &tested, std::ostream *os)
{
    *os << tested.name;
}

const pause_case pause_cases[] = {
    {"word_and_enter", "1\n", "1", "", true, 1},
    {"any_word_will_do", "yes\n", "yes", "", true, 1},
    {"spaces_before_the_word", "   1\n", "1", "", true, 1},
    {"empty_and_blank_lines_keep_waiting", "\n   \n\t\n1\n", "1", "", true, 4},
    {"every_kind_of_whitespace", " \t\r\v\f\n1\n", "1", "", true, 2},
    {"second_word_left_for_later", "1 2\n", "1", "2\n", true, 1},
    {"crlf_drops_only_the_cr", "1\r\n", "1", "\n", true, 1},
    {"only_one_character_dropped", "1\n\n", "1", "\n", true, 1},
    {"word_then_end_of_input", "1", "1", "", false, 2},
    {"empty_input", "", "earlier", "", false, 1},
    {"only_whitespace", " \t\r\v\f\n\n", "earlier", "", false, 3},
    // NOLINTNEXTLINE(misc-include-cleaner): operator""s is <string>'s
    {"nul_and_bytes_above_ascii", "\0\xff\xc3\xa9\n"s, "\0\xff\xc3\xa9"s, "", true, 1},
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
        << "the answer is " << abridged(answer) << ", not " << abridged(c.answer);
    EXPECT_EQ(term.in.good(), c.input_usable);
    ASSERT_EQ(term.reads(), c.reads);
    EXPECT_EQ(term.keyboard.screens_at_reads().front(), "Press 1")
        << "prompt not flushed before the wait";
    EXPECT_EQ(term.clears, 1);
    EXPECT_EQ(term.pending_at_clear, "") << "output not flushed before the clear";
    EXPECT_EQ(term.screen.shown(), "Press 1" + clear_mark);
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
    expect_pause({"long_word", word + "\n\n", word, "\n", true, 1});
}

// One answer per pause, typed when asked for.
TEST(Demonstration, EachPauseWaitsWithItsPromptOnTheScreen)
{
    terminal term("1\n1\n1\n");

    demonstrate_loops(term.in, term.out, term.clear);

    const std::vector<std::string> screens = transcript_screens();
    ASSERT_EQ(term.reads(), 3U);
    std::string shown_before;
    for (std::size_t pause = 0; pause < 3; ++pause) {
        shown_before += screens[pause];
        EXPECT_EQ(term.keyboard.screens_at_reads()[pause], shown_before) << "pause " << pause;
        shown_before += clear_mark;
    }
    EXPECT_EQ(term.screen.shown(), transcript);
    EXPECT_EQ(term.screen.pending(), "");
}

// Whatever the input, the same bytes reach the screen in the same order,
// the three clears included; only the waiting differs.
struct run_case {
    const char *name;
    std::string typed;
    std::size_t reads;
};

void PrintTo(const run_case &tested, std::ostream *os)
{
    *os << tested.name;
}

const run_case run_cases[] = {
    {"one_word_a_line", "1\n1\n1\n", 3},
    {"three_words_on_one_line", "1 1 1\n", 1},
    {"blank_lines_between", "\n1\n\n \n2\n3\n", 6},
    // Once input has ended, no pause reads again, and each still clears.
    {"input_ends_after_one_word", "1", 2},
    {"empty_input", "", 1},
    {"only_whitespace", "\n \t\n", 3},
};

class DemonstrationRun : public testing::TestWithParam<run_case> {};

TEST_P(DemonstrationRun, WritesTheWholeTranscript)
{
    terminal term(GetParam().typed);

    demonstrate_loops(term.in, term.out, term.clear);

    EXPECT_EQ(term.screen.shown(), transcript);
    EXPECT_EQ(term.clears, 3);
    EXPECT_EQ(term.pending_at_clear, "");
    EXPECT_EQ(term.reads(), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Typed, DemonstrationRun, testing::ValuesIn(run_cases),
                         testing::PrintToStringParamName());

// Each line reaches the screen as it ends; a heading goes out in one piece
// with the two newlines that open it.
TEST(Demonstration, FlushesEachLineAndEachHeadingWhole)
{
    terminal term("1\n1\n1\n");

    demonstrate_loops(term.in, term.out, term.clear);

    const std::vector<std::string> headings = {
        "\n\nPress 1 to see a loop that counts to 5.",
        "\n\nPress 1 to see a loop that counts by 2's.",
        "\n\nNow let's count backwards from 30 by 5's.\n",
    };
    std::vector<std::string> headings_seen;
    for (const std::string &piece : term.screen.flushed_pieces()) {
        if (piece.rfind("\n\n", 0) == 0) {
            headings_seen.push_back(piece);
        } else {
            EXPECT_EQ(piece.find('\n'), piece.size() - 1) << "not one whole line: " << piece;
        }
    }
    EXPECT_EQ(headings_seen, headings);
}

} // namespace
