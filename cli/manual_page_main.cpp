// duvak_manual_page [--lang es] FILE: writes the manual page of duvak, made
// from the texts of its --help, to FILE; with --lang es the Spanish page,
// from the catalog beside the program (or DUVAK_LOCALEDIR). Run by the build.
#include <exception>
#include <fstream>
#include <iostream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/language.hpp"
#include "cli/manual_page.hpp"

int main(int argc, char** argv) {
  const bool spanish =
      argc == 4 && std::string_view(argv[1]) == "--lang" && std::string_view(argv[2]) == "es";
  if (argc != 2 && !spanish) {
    std::cerr << "usage: duvak_manual_page [--lang es] FILE\n";
    return 2;
  }
  const char* file = argv[argc - 1];
  if (spanish) duvak::cli::choose_language(duvak::cli::Language::kSpanish);
  try {
    CLI::App app;
    duvak::cli::define_command_line(app, duvak::cli::kCommands);
    std::ofstream out(file, std::ios::binary);
    duvak::cli::write_manual_page(app, duvak::cli::kVersion, out);
    out.close();
    if (!out) {
      std::cerr << "duvak_manual_page: cannot write " << file << '\n';
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "duvak_manual_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
