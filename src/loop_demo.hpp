// The loop demonstration: a fixed script of four counting loops, and the
// pause that stands between them.
//
// main() runs the script on the process's standard streams and the
// platform's clear-screen command; the tests run it on streams and a clear
// action of their own.

#ifndef LOOP_DEMO_LOOP_DEMO_HPP
#define LOOP_DEMO_LOOP_DEMO_HPP

#include <functional>
#include <iosfwd>
#include <string>

// Clears the console screen.
using clear_screen_action = std::function<void()>;

// Waits until a word has been typed on `in`, clears the screen, then drops
// the one character that followed the word.  The word replaces the contents
// of `answer`; the program never looks at it.  Once `in` has ended or
// failed, the pause no longer waits, but it still clears the screen.
// Everything written to `out` is flushed before the screen is cleared.
void console_pause(std::istream &in, std::ostream &out, std::string &answer,
                   const clear_screen_action &clear_screen);

// Writes a table of the squares of 0 to 9 to `out`, then counts from 1 to 5,
// from 0 to 20 in steps of 2 and from 30 down to 0 in steps of 5, with a
// console_pause on `in` before each count.  Each line is flushed as it ends,
// and a heading with the two newlines that open it, in one piece; a prompt,
// which has no line end, is flushed by the pause that follows it.  Nothing
// is left unflushed on return.
void demonstrate_loops(std::istream &in, std::ostream &out,
                       const clear_screen_action &clear_screen);

#endif
