// The manual page of a command, made from the texts of its --help.
#pragma once

#include <ostream>
#include <string_view>

#include <CLI/CLI.hpp>

namespace duvak::cli {

// Writes the manual page (section 1, roff) of `app` and its commands: the
// name and the description of the program, a synopsis line per command, each
// command's description with its arguments and options as --help shows them,
// and the footer as the exit status. `version` goes in the page's footer;
// no date, so that the page is the same whenever it is made.
void write_manual_page(const CLI::App& app, std::string_view version, std::ostream& out);

}  // namespace duvak::cli
