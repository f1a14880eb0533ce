// How the command speaks on standard error, and the error that ends it with
// one of its exit codes.
#pragma once

#include <iostream>
#include <stdexcept>
#include <string>

#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/layer_texts.hpp"

namespace duvak::cli {

// An error that ends the command with its exit code; its text is said.
class CommandError : public std::runtime_error {
 public:
  CommandError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// One line on standard error, after the command's name, in the reader's
// language where it is a text of the layers below. What the text holds
// of the data (a loan number, an id, a path) is escaped as the table escapes
// it, so that no value can move the cursor, break the line or command the
// terminal.
inline void say(const std::string& text) {
  std::cerr << "duvak: " << display_text(in_reader_language(text)).text << '\n';
}

}  // namespace duvak::cli
