// The mark that each stand-in for the command that clears the screen writes
// in its place, so that the output shows where the screen would have been
// cleared, and that transcript.txt holds there: written here alone.  The
// stand-in clear (a shell script) and transcript.py take it from the line
// below, as it stands.
#ifndef LOOP_DEMO_CLEAR_MARK_HPP
#define LOOP_DEMO_CLEAR_MARK_HPP

#include <string_view>

inline constexpr std::string_view clear_mark = "[clear]";

#endif
