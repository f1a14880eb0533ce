// duvak_manual_page FILE: writes the manual page of duvak, made from the
// texts of its --help, to FILE. Run by the build.
#include <exception>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/manual_page.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: duvak_manual_page FILE\n";
    return 2;
  }
  try {
    CLI::App app;
    duvak::cli::define_command_line(app, duvak::cli::kCommands);
    std::ofstream out(argv[1], std::ios::binary);
    duvak::cli::write_manual_page(app, duvak::cli::kVersion, out);
    out.close();
    if (!out) {
      std::cerr << "duvak_manual_page: cannot write " << argv[1] << '\n';
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "duvak_manual_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
