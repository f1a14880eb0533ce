// Texts as a terminal shows them, for output laid out in columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duvak::cli {

// A value made safe to show on one line, and the columns it takes.
struct DisplayText {
  std::string text;
  std::size_t width = 0;
};

// The value with every character that would move the cursor or that a
// terminal would read as a command written as an escape: tab, newline and
// carriage return as \t, \n and \r, other control characters and the line and
// paragraph separators as \xHH or \uHHHH, a byte that is not part of UTF-8
// text as \xHH, and the backslash itself as \\ so that no escape can be taken
// for the value's own text. Its width counts a wide (East Asian) character as
// two columns and a combining mark as none.
DisplayText display_text(std::string_view value);

// The value as one word of a POSIX shell's command line, for a command the
// program suggests: as it is when it holds only letters, digits and
// _@%+=:,./- (and is not empty), else between single quotes, a single quote
// in it written '\''.
std::string shell_word(std::string_view value);

}  // namespace duvak::cli
