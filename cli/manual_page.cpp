/*
 * Walks the parsed definition of a command line and writes it out as roff, one section after
 * another, without running any command. The names, descriptions and footer pass through one
 * escaping function, while the roff requests around them are written raw, so new text must be
 * escaped too. Options and commands with an empty group are left out, as in --help.
 */
#include "cli/manual_page.hpp"

#include <string>
#include <vector>

namespace duvak::cli {
namespace {

// Text for roff: backslashes and hyphens escaped, a line that would start
// with a control character protected.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // The start of the text counts as a line start, since it often follows a newline. \& prints
    // nothing but keeps roff from reading ".5" as a request; the character itself is still added
    // below.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// The options a --help lists: those in a group, the positionals first.
std::vector<const CLI::Option*> shown_options(const CLI::App& app) {
  std::vector<const CLI::Option*> shown;
  // Two passes put the positionals first and keep the order of definition within each kind. The
  // synopsis relies on this.
  for (const bool positional : {true, false}) {
    for (const CLI::Option* opt : app.get_options()) {
      if (opt->get_group().empty() || opt->get_positional() != positional) continue;
      shown.push_back(opt);
    }
  }
  return shown;
}

std::vector<const CLI::App*> commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

// The options of `app`; a command's -h,--help is said once, at the top.
void write_options(const CLI::App& app, const CLI::Formatter& format, bool with_help,
                   std::ostream& out) {
  for (const CLI::Option* opt : shown_options(app)) {
    if (!with_help && opt == app.get_help_ptr()) continue;
    const std::string name =
        opt->get_positional() ? opt->get_name(true) : format.make_option_name(opt, false);
    std::string opts = opt->get_positional() ? std::string() : format.make_option_opts(opt);
    out << ".TP\n\\fB" << roff(name) << "\\fR";
    // The formatter's text may begin with a blank, which is dropped so that the italics start at
    // the first visible character.
    if (!opts.empty()) out << " \\fI" << roff(opts.substr(opts.front() == ' ' ? 1 : 0)) << "\\fR";
    out << "\n" << roff(opt->get_description()) << "\n";
  }
}

}  // namespace

void write_manual_page(const CLI::App& app, std::string_view version, std::ostream& out) {
  const CLI::Formatter format;
  const std::string& name = app.get_name();
  std::string summary = app.get_description();
  // The NAME line adds the name itself, so a leading "duvak: " (5 + 2 characters) is cut to avoid
  // saying it twice.
  if (summary.rfind(name + ": ", 0) == 0) summary.erase(0, name.size() + 2);
  std::string upper_name;
  // Only a to z change, whatever the locale: 'd' (100) becomes 'D' (68).
  for (const char c : name) upper_name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);

  out << ".TH " << roff(upper_name) << " 1 \"\" \"" << roff(name) << ' ' << roff(version)
      << "\" \"User Commands\"\n";
  out << ".SH NAME\n" << roff(name) << " \\- " << roff(summary) << "\n";
  out << ".SH SYNOPSIS\n";
  for (const CLI::App* command : commands(app)) {
    out << ".B " << roff(name) << ' ' << roff(command->get_name()) << '\n';
    for (const CLI::Option* opt : shown_options(*command)) {
      // Positionals come first, so the first option that is not one ends the list, and a single
      // [OPTIONS] stands for the rest.
      if (!opt->get_positional()) {
        out << "[\\fIOPTIONS\\fR]\n";
        break;
      }
      out << ".I " << roff(opt->get_name(true)) << '\n';
    }
    out << ".br\n";
  }
  out << ".SH DESCRIPTION\n" << roff(summary) << "\n";
  if (!shown_options(app).empty()) {
    out << ".SH OPTIONS\n";
    write_options(app, format, true, out);
  }
  out << ".SH COMMANDS\n";
  for (const CLI::App* command : commands(app)) {
    out << ".SS " << roff(command->get_name()) << "\n" << roff(command->get_description()) << "\n";
    write_options(*command, format, false, out);
  }
  const std::string footer = app.get_footer();
  if (!footer.empty()) out << ".SH \"EXIT STATUS\"\n" << roff(footer) << "\n";
}

}  // namespace duvak::cli
