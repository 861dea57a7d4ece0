#include "loop_demo.hpp"

#include <istream>
#include <ostream>
#include <string>

void console_pause(std::istream &in, std::ostream &out, std::string &answer,
                   const clear_screen_action &clear_screen)
{
    // Reading flushes `out` first when `in` is tied to it, so a prompt that
    // has no line end is on the screen while the user types.  Any word ends
    // the pause.
    in >> answer;

    // Once input has ended there is no read, and so no flush through the
    // tie: flush here, so that the prompt reaches the screen before the
    // screen is cleared and not after.
    out.flush();
    clear_screen();

    // Drop the one character after the word, whatever it is: as a rule the
    // newline that ended the line, but the space in "1 2".  It arrived with
    // the word, so this never waits.
    in.ignore();
}

void demonstrate_loops(std::istream &in, std::ostream &out, const clear_screen_action &clear_screen)
{
    out << "Let's square some numbers...." << std::endl;
    for (int i = 0; i < 10; ++i) {
        out << i << " squared is " << i * i << std::endl;
    }

    out << "\n\nPress 1 to see a loop that counts to 5.";
    std::string answer;
    console_pause(in, out, answer, clear_screen);
    for (int i = 1; i <= 5; ++i) {
        out << i << std::endl;
    }

    out << "\n\nPress 1 to see a loop that counts by 2's.";
    console_pause(in, out, answer, clear_screen);
    for (int i = 0; i <= 20; i += 2) {
        out << i << std::endl;
    }

    out << "\n\nNow let's count backwards from 30 by 5's." << std::endl;
    console_pause(in, out, answer, clear_screen);
    for (int i = 30; i >= 0; i -= 5) {
        out << i << std::endl;
    }
}
