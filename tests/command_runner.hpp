// Runs the built `duvak` command as a person would, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace duvak::testing {

// What a run of the command gave.
struct Ran {
  int code = -1;    // exit code, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the command with the arguments, standard input read from `input`,
// with the environment's variables and `environment` ("NAME=value") beside
// them.
Ran duvak(const std::vector<std::string>& args, const std::string& input = "",
          const std::vector<std::string>& environment = {});

// Runs the command with its standard output on the descriptor `out`;
// Ran::out stays empty.
Ran duvak_writing_to(const std::vector<std::string>& args, int out);

// The same as a user who may not write what the user running the tests
// made read-only: run as nobody when the tests run as root.
Ran duvak_unprivileged(const std::vector<std::string>& args);

bool contains(const std::string& text, const std::string& part);

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::string& path);

// The variables that choose the language, every one set empty (as if unset),
// then `set`.
std::vector<std::string> language(const std::vector<std::string>& set = {});

// Makes in `folder` a catalog of a pseudo-language from the message template
// `pot`: every text is its English one marked ⟦…⟧, so that a text that does
// not come from the catalog shows unmarked. The folder is DUVAK_LOCALEDIR for
// it; false when it could not be made.
bool make_pseudo_catalog(const std::string& folder, const std::string& pot);

// The words (two letters or more) outside every ⟦…⟧ of a pseudo-language
// text: English that no catalog text gave.
std::vector<std::string> unmarked_words(std::string text);

}  // namespace duvak::testing
