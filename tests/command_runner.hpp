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

}  // namespace duvak::testing
