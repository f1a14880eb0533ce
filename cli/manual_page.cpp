/*
 * Turns a CLI11 command definition into a roff manual page on a stream. write_manual_page emits
 * the sections in the order they are read, walking the visible commands twice: once for the
 * synopsis lines and once for their descriptions and options. Text to be printed goes through
 * roff(), while requests and font escapes are written raw around it, so escaping a finished piece
 * again would spoil it. The page's own texts are translated as they are written, so the language
 * has to be chosen before the call; the app's descriptions are taken as they stand.
 */
#include "cli/manual_page.hpp"

#include <string>
#include <vector>

#include "cli/language.hpp"

namespace duvak::cli {
namespace {

// Text for roff: backslashes and hyphens escaped, a line that would start
// with a control character protected.
std::string roff(std::string_view text) {
  // The text is taken to begin a line. ".5", a newline and "-x" become "\&.5", a newline and
  // "\-x". Where the text lands in mid-line after all, the \& does no harm, as it prints nothing.
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be printed as a typographic one; \- keeps options and commands fit to be
      // copied from the page.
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
  // Two passes over the same list, so that options keep their order of definition within each
  // half. An empty group is CLI11's way of hiding an option. The pointers belong to `app` and are
  // good only while it lives.
  std::vector<const CLI::Option*> shown;
  for (const bool positional : {true, false}) {
    for (const CLI::Option* opt : app.get_options()) {
      if (opt->get_group().empty() || opt->get_positional() != positional) continue;
      shown.push_back(opt);
    }
  }
  return shown;
}

// With a filter, get_subcommands goes through the commands as defined; without one it would return
// only those parsed from a command line, and nothing is parsed here. Commands with an empty group
// are hidden and left out.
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
    // A positional shows its name alone, without type or other marks.
    std::string opts = opt->get_positional() ? std::string() : format.make_option_opts(opt);
    // .TP takes the next input line as its tag, so the name and the value text have to stay on one
    // line, with the description on the line after.
    out << ".TP\n\\fB" << roff(name) << "\\fR";
    // One leading blank is dropped, because the literal before it already writes the separating
    // one.
    if (!opts.empty()) out << " \\fI" << roff(opts.substr(opts.front() == ' ' ? 1 : 0)) << "\\fR";
    out << "\n" << roff(opt->get_description()) << "\n";
  }
}

// What an option's value is called in the synopsis: its choices (a|b), N for
// a whole number, X for a real, TEXT otherwise; nothing for a flag.
std::string value_name(const CLI::Option& opt) {
  // An option whose value may be left out also has a minimum of 0, and so shows no value either.
  if (opt.get_expected_min() == 0) return "";
  const std::string type = opt.get_type_name();
  // For "TEXT:{a,b}" the braces are at 5 and 9, so the three characters from 6, "a,b", become
  // "a|b". Without an opening brace the second search starts at npos and finds nothing. Choices
  // are looked for before the number types, so "INT:{1,2}" gives "1|2" rather than N.
  const std::size_t open = type.find('{');
  const std::size_t close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    std::string choices = type.substr(open + 1, close - open - 1);
    for (char& c : choices) c = c == ',' ? '|' : c;
    return choices;
  }
  // rfind from position 0 is a test of the prefix, so whatever follows the type's name does not
  // matter.
  if (type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0) return "N";
  if (type.rfind("FLOAT", 0) == 0) return "X";
  return "TEXT";
}

// One command's line of the synopsis: its positionals, its required options,
// then the others in brackets, each repeated one followed by an ellipsis.
void write_synopsis(const std::string& name, const CLI::App& command, std::ostream& out) {
  // The lines written from here on are filled by roff into one paragraph, so each option can have
  // an input line of its own.
  out << ".B " << roff(name) << ' ' << roff(command.get_name()) << '\n';
  for (const CLI::Option* opt : shown_options(command)) {
    if (opt == command.get_help_ptr()) continue;
    if (opt->get_positional()) {
      out << ".I " << roff(opt->get_name(true)) << '\n';
      continue;
    }
    std::string word = "\\fB" + roff(opt->get_name()) + "\\fR";
    if (const std::string value = value_name(*opt); !value.empty()) {
      word += "\\ \\fI" + roff(value) + "\\fR";
    }
    // The brackets are closed before the ellipsis is added: an optional --loans with a whole
    // number reads [--loans N], and a repeated one would read [--loans N]...
    if (!opt->get_required()) word.insert(0, "[").append("]");
    // \& keeps roff from taking the ellipsis for a sentence's end.
    if (opt->get_expected_max() > 1) word += "...\\&";
    out << word << '\n';
  }
  // Without the break the next command would be filled onto the same line as this one.
  out << ".br\n";
}

// A section's title in the reader's language, quoted where it has a blank.
std::string section(const char* english) {
  // `english` is the key tr looks up, so callers pass it marked with N_ and untranslated. NAME
  // stays bare, while SEE ALSO is quoted to reach the request as a single argument.
  const std::string title = roff(tr(english));
  return title.find(' ') == std::string::npos ? title : "\"" + title + "\"";
}

// A tagged paragraph: the tag in bold, then its text.
void item(std::ostream& out, std::string_view tag, const std::string& text) {
  out << ".TP\n\\fB" << roff(tag) << "\\fR\n" << roff(text) << "\n";
}

// These entries are kept by hand, since the app's definition does not hold them; a change in the
// variables the command reads has to be made here too. The tags are names and stay untranslated.
void write_environment(std::ostream& out) {
  out << ".SH " << section(N_("ENVIRONMENT")) << "\n";
  item(out, "PGHOST, PGPORT, PGDATABASE, PGUSER, PGSERVICE",
       tr("what a PostgreSQL connection leaves out, read by libpq, as every other PG* variable; "
          "postgresql:// alone is the database they describe."));
  item(out, "PGPASSFILE, PGSERVICEFILE",
       tr("the password file (default ~/.pgpass) and the connection service file (default "
          "~/.pg_service.conf): where a password and a connection are best kept."));
  item(
      out, "PGPASSWORD",
      tr("a password, discouraged: on some systems other users can read a process's environment."));
  item(out, "LANGUAGE, LC_ALL, LC_MESSAGES, LANG",
       tr("the language of the texts a person reads (es or en) where --lang does not say it."));
  item(
      out, "TERM",
      tr("unset or dumb: the progress of a run is told in plain lines, not a bar redrawn in place."));
  item(out, "TMPDIR", tr("where schedule makes its scratch copy of the payroll (default /tmp)."));
  item(out, "DUVAK_LOCALEDIR",
       tr("the folder of the message catalogues, in place of the installed one."));
}

// As with the environment, only the heading and the descriptions are translated, not the file
// names.
void write_files(std::ostream& out) {
  out << ".SH " << section(N_("FILES")) << "\n";
  item(out, "DB", tr("a SQLite payroll database, in write-ahead mode."));
  item(
      out, "DB-wal, DB-shm",
      tr("its write-ahead log and the memory the log is shared through; a run not yet checkpointed "
         "into DB lives in DB-wal, which is copied and kept with DB."));
  item(out, "~/.pgpass, ~/.pg_service.conf",
       tr("PostgreSQL's password and connection service files."));
}

void write_examples(std::ostream& out) {
  out << ".SH " << section(N_("EXAMPLES")) << "\n";
  // N_ only marks a text for the catalogue; tr translates it in the loop below. The commands are
  // the same in every language.
  const struct {
    const char* what;
    const char* command;
  } examples[] = {
      {N_("A demo payroll, settled as a dry run, then stored and explained:"),
       "duvak demo pay.db\n"
       "duvak settle pay.db --period 2024-01 --dry-run\n"
       "duvak settle pay.db --period 2024-01 --format csv > 2024-01.csv\n"
       "duvak explain pay.db --run 1 --loan 1003"},
      {N_("The runs stored, and the month closed once its run is right (duvak revert undoes a "
          "run that is not):"),
       "duvak runs pay.db\nduvak close pay.db --period 2024-01"},
      {N_("A PostgreSQL database, the password in ~/.pgpass:"),
       "duvak settle 'host=db.example dbname=payroll user=payroll' --period 2024-01"},
  };
  for (const auto& e : examples) {
    // .nf stops roff from filling, so each command keeps its own line; .fi and .RE then restore
    // filling and the margin for what follows.
    out << ".PP\n"
        << roff(tr(e.what)) << "\n.PP\n.RS 4\n.nf\n"
        << roff(e.command) << "\n.fi\n.RE\n";
  }
}

// .BR sets its arguments in alternating bold and roman and joins them without a blank, so the
// first entry prints as duvak_host(3), with its comma.
void write_see_also(std::ostream& out) {
  out << ".SH " << section(N_("SEE ALSO")) << "\n"
      << ".BR duvak_host (3),\n.BR sqlite3 (1),\n.BR psql (1)\n";
}

}  // namespace

void write_manual_page(const CLI::App& app, std::string_view version, std::ostream& out) {
  const CLI::Formatter format;
  const std::string& name = app.get_name();
  std::string summary = app.get_description();
  // The NAME line already begins with the name: of "duvak: text" the first 5 + 2 characters go,
  // leaving "text". A description without that prefix is kept whole.
  if (summary.rfind(name + ": ", 0) == 0) summary.erase(0, name.size() + 2);
  std::string upper_name;
  // Only a to z are changed, by their ASCII distance of 32, whatever the locale; other bytes pass
  // as they are.
  for (const char c : name) upper_name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);

  // A page with more than ASCII says its encoding, for man's preconv.
  if (chosen_language() != Language::kEnglish) out << "'\\\" -*- coding: UTF-8 -*-\n";
  // The empty third argument holds the date's place; left out, the version would be taken for the
  // date.
  out << ".TH " << roff(upper_name) << " 1 \"\" \"" << roff(name) << ' ' << roff(version) << "\" \""
      << roff(tr("User Commands")) << "\"\n";
  // The name, " \- " and the summary form the one line from which whatis and apropos take their
  // entry.
  out << ".SH " << section(N_("NAME")) << "\n" << roff(name) << " \\- " << roff(summary) << "\n";
  // Left-aligned and unhyphenated, so that no option is split or spaced out.
  out << ".SH " << section(N_("SYNOPSIS")) << "\n.nh\n.ad l\n";
  for (const CLI::App* command : commands(app)) write_synopsis(name, *command, out);
  // Turns adjustment and hyphenation back on for the prose of the later sections.
  out << ".ad\n.hy\n";
  out << ".SH " << section(N_("DESCRIPTION")) << "\n"
      << roff(trf("{0} keeps a payroll database, a SQLite file or a PostgreSQL database, and "
                  "settles the loan deductions of its payroll periods: each loan's "
                  "installment, interest, charge and late-payment interest. A run stores "
                  "its entries, trace rows and rewritten loan records in one transaction; "
                  "it can be listed, shown, traced, explained, reverted, and closed with its "
                  "period. The commands below each take the database DB first.",
                  {name}))
      << "\n";
  // The program's own options include its help option, which is why the commands below can leave
  // theirs out.
  if (!shown_options(app).empty()) {
    out << ".SH " << section(N_("OPTIONS")) << "\n";
    write_options(app, format, true, out);
  }
  out << ".SH " << section(N_("COMMANDS")) << "\n";
  for (const CLI::App* command : commands(app)) {
    out << ".SS " << roff(command->get_name()) << "\n" << roff(command->get_description()) << "\n";
    write_options(*command, format, false, out);
  }
  // The footer is printed as the exit status section, so the app's footer should hold nothing
  // else; an empty one leaves out the heading too.
  const std::string footer = app.get_footer();
  if (!footer.empty()) out << ".SH " << section(N_("EXIT STATUS")) << "\n" << roff(footer) << "\n";
  write_environment(out);
  write_files(out);
  write_examples(out);
  write_see_also(out);
}

}  // namespace duvak::cli
