// Where the command writes a document it makes whole (a report page, a
// chart): standard output, or a file named on the command line.
#pragma once

#include <string>
#include <string_view>

namespace duvak::cli {

// Writes `text` to `path`, or to standard output when `path` is "-" (a file
// of that name is "./-"). A regular file, or a name that is free, gets the
// text whole or keeps what it held: the text goes to a temporary file of a
// unique name in the same folder, created afresh (never through a link
// planted at its name) and renamed over `path` once it is complete, with the
// permissions of the file it replaces (a new one's as the umask leaves
// them). A FIFO or a character device (a terminal, /dev/null) is written
// through and stays what it is. Anything else is refused: a symbolic link
// (name the file it points to), a folder, a block device, a socket. Throws
// CommandError (kOutputFailed) naming `what` ("the report") and the path,
// and why, when the text cannot be written; nothing is left behind. A
// failure to write standard output is told as any other of its
// (standard_output.hpp).
void write_output(const std::string& path, std::string_view text, std::string_view what);

}  // namespace duvak::cli
