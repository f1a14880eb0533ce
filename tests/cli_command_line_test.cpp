// The command line as people type it: each line's exit code and the first
// line it prints, the help of every command, and the manual page made from
// the same texts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// Text with no newline comes back whole, since find then gives npos, and empty text gives an empty
// line.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The run's time, which changes from run to run, as "T".
std::string timeless(const std::string& line) {
  return std::regex_replace(line, std::regex(" (in|en) [0-9]+[.,][0-9]+ s$"), " $1 T s");
}

// The words of a pseudo-language line that no catalog text gave, less those
// that are the command line's own: the program's name, the commands, the
// options and the values typed.
std::vector<std::string> unmarked_english(std::string text, const std::vector<std::string>& args) {
  text = std::regex_replace(text, std::regex("--[a-z-]+"), "");
  for (const std::string& arg : args) {
    for (std::size_t at = arg.empty() ? std::string::npos : text.find(arg); at != std::string::npos;
         at = text.find(arg)) {
      text.erase(at, arg.size());
    }
  }
  std::vector<std::string> words;
  static const std::set<std::string> own = {"duvak",    "init",   "demo",   "settle", "runs",
                                            "show",     "trace",  "revert", "close",  "explain",
                                            "schedule", "report", "serve",  "version"};
  for (const std::string& word : unmarked_words(text)) {
    if (own.count(word) == 0) words.push_back(word);
  }
  return words;
}

TEST(CommandLineTest, EachLineItsExitCodeAndFirstLine) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  const std::string& d = db.path();
  const std::string version = "duvak " DUVAK_TEST_VERSION;
  const std::string commands =
      "the commands are: init, demo, settle, runs, show, trace, revert, close, explain, schedule, "
      "report, serve, version";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out;  // the first line of standard output
    std::string err;  // the first line of standard error, its time as T
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"version"}, 0, version, ""},
      {{}, 2, "", "duvak: a command is required; " + commands + " (see duvak --help)"},
      {{"bogus"}, 2, "", "duvak: unknown command 'bogus'; " + commands},
      {{"bogus", "--help"}, 2, "", "duvak: unknown command 'bogus'; " + commands},
      {{"--bogus"}, 2, "", "duvak: there is no option --bogus (see duvak --help)"},
      {{"settle"}, 2, "", "duvak: DB is required (see duvak settle --help)"},
      {{"settle", d}, 2, "", "duvak: --period is required (see duvak settle --help)"},
      // An option the command does not have is told first, before what is
      // then missing, and by its name.
      {{"settle", d, "--perio", "2024-01"},
       2,
       "",
       "duvak: settle has no option --perio; did you mean --period? (see duvak settle --help)"},
      {{"settle", "--bogus"},
       2,
       "",
       "duvak: settle has no option --bogus (see duvak settle --help)"},
      {{"settle", d, "--period=2024-01", "-x", "--perio=2"},
       2,
       "",
       "duvak: settle has no options -x, --perio (see duvak settle --help)"},
      {{"runs", d, "--run", "1"}, 2, "", "duvak: runs has no option --run (see duvak runs --help)"},
      {{"runs", d, "--lang", "fr"},
       2,
       "",
       "duvak: --lang takes one of es, en; not 'fr' (see duvak runs --help)"},
      {{"version", "--lang", "en"}, 0, version, ""},
      {{"settle", d, "extra", "--period", "2024-01"},
       2,
       "",
       "duvak: settle takes no further argument: extra (see duvak settle --help)"},
      {{"settle", d, "--period", "2024-01", "--period", "2024-02"},
       2,
       "",
       "duvak: --period is given 2 times; it takes one value (see duvak settle --help)"},
      {{"show", d, "--run", "x"},
       2,
       "",
       "duvak: --run takes a whole number, not 'x' (see duvak show --help)"},
      {{"demo", d, "--seed", "4"}, 2, "", "duvak: --seed requires --loans (see duvak demo --help)"},
      {{"settle", d, "--period", "2024-01", "--format", "xml"},
       2,
       "",
       "duvak: --format takes one of table, csv, csv-exact, json, jsonl; not 'xml' (see duvak settle "
       "--help)"},
      {{"settle", d, "--period", "2024-01", "--jobs", "0"},
       2,
       "",
       "duvak: --jobs: 0 is not between 1 and 1024 (see duvak settle --help)"},
      // --loan takes one value: what follows is the database, or no loan.
      {{"settle", "--loan", "1001", d, "--period", "2024-01", "--dry-run"},
       0,
       "Loan   Employee  Concept     Amount",
       "duvak: dry run: 1 loan settled, 0 skipped, 3 entries, 0 warnings in T s"},
      {{"settle", d, "--loan", "1001", "2002", "--period", "2024-01"},
       2,
       "",
       "duvak: settle takes no further argument: 2002 (see duvak settle --help)"},
      {{"settle", d, "--period", "2024-01", "--loan", "1001,3001", "--loan", "2002", "--format",
        "csv", "--dry-run"},
       0,
       "loan,employee,concept,amount",
       "duvak: dry run: 3 loans settled, 0 skipped, 8 entries, 0 warnings in T s"},
      {{"settle", d, "--period", "2024-01", "--loan", "9999"}, 6, "", "duvak: no such loan: 9999"},
      {{"settle", d, "--period", "2024-01", "--format", "jsonl", "--loan", "3002", "--quiet"},
       0,
       R"({"loan":"3002","employee":"E-0102","entries":[{"concept":"K300","amount":75000.0}],)"
       R"("msp":{"N_PRESTAMO":"3002",)",
       ""},
      {{"settle", d, "--period", "2024-01", "--loan", "3001", "--format", "csv"},
       0,
       "loan,employee,concept,amount",
       "duvak: 1 loan settled, 0 skipped, 1 entry, 0 warnings in T s"},
      {{"trace", d, "--last"}, 0, "", ""},
      {{"trace", "--loan", "1001", d}, 6, "", "duvak: no run settled loan 1001"},
      {{"show", d, "--loan", "1001", "--run"},
       2,
       "",
       "duvak: --run needs a value (see duvak show --help)"},
  };
  const std::string pseudo_catalog =
      ::testing::TempDir() + "duvak-pseudo-lines-" + std::to_string(getpid());
  ASSERT_TRUE(make_pseudo_catalog(pseudo_catalog, DUVAK_CATALOG_TEMPLATE));
  PayrollFile pseudo_db(false, "pseudo");
  ASSERT_EQ(duvak({"demo", pseudo_db.path()}).code, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran run = duvak(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.out.size() > 60) {  // a long first line: its start
      EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    } else {
      EXPECT_EQ(first_line(run.out), c.out);
    }
    EXPECT_EQ(timeless(first_line(run.err)), c.err);

    // Every text of it comes from the catalog: in a pseudo-language that
    // marks each, no English is left unmarked.
    // (On a database of its own, which goes through the same lines.)
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) arg = arg == d ? pseudo_db.path() : arg;
    const Ran pseudo =
        duvak(args, "", language({"LANG=es_CO.UTF-8", "DUVAK_LOCALEDIR=" + pseudo_catalog}));
    EXPECT_EQ(pseudo.code, c.code) << pseudo.err;
    EXPECT_EQ(unmarked_english(first_line(pseudo.err), args), std::vector<std::string>{})
        << pseudo.err;
  }
  std::filesystem::remove_all(pseudo_catalog);
}

// The same lines in Spanish, as LANG or --lang ask for it: exit codes as in
// English, the first line in the payroll's words, numbers as Spanish writes
// them.
TEST(CommandLineTest, EachLineItsExitCodeAndFirstLineInSpanish) {
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path()}).code, 0);
  const std::string& d = db.path();
  const std::string commands =
      "los comandos son: init, demo, settle, runs, show, trace, revert, close, explain, schedule, "
      "report, serve, version";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // the first line of standard error, its time as T
  } cases[] = {
      {{}, 2, "duvak: falta el comando; " + commands + " (vea duvak --help)"},
      {{"bogus"}, 2, "duvak: comando desconocido 'bogus'; " + commands},
      {{"--bogus"}, 2, "duvak: no existe la opción --bogus (vea duvak --help)"},
      {{"settle"}, 2, "duvak: falta DB (vea duvak settle --help)"},
      {{"settle", d, "--perio", "2024-01"},
       2,
       "duvak: settle no tiene la opción --perio; ¿quiso decir --period? (vea duvak settle --help)"},
      {{"settle", d, "--period=2024-01", "-x", "--perio=2"},
       2,
       "duvak: settle no tiene las opciones -x, --perio (vea duvak settle --help)"},
      {{"settle", d, "extra", "--period", "2024-01"},
       2,
       "duvak: settle no admite más argumentos: extra (vea duvak settle --help)"},
      {{"settle", d, "--period", "2024-01", "--period", "2024-02"},
       2,
       "duvak: --period se da 2 veces; admite un valor (vea duvak settle --help)"},
      {{"show", d, "--run", "x"},
       2,
       "duvak: --run admite un número entero, no 'x' (vea duvak show --help)"},
      {{"demo", d, "--seed", "4"}, 2, "duvak: --seed requiere --loans (vea duvak demo --help)"},
      {{"settle", d, "--period", "2024-01", "--jobs", "0"},
       2,
       "duvak: --jobs: 0 no está entre 1 y 1024 (vea duvak settle --help)"},
      {{"settle", d, "--period", "2024-09"},
       6,
       "duvak: no existe el periodo de nómina '2024-09'; los periodos son: 2024-01, 2024-02, "
       "2024-03, 2024-03-Q1"},
      {{"settle", d, "--period", "2024-01", "--loan", "9999"},
       6,
       "duvak: no existe el préstamo: 9999"},
      {{"settle", d, "--period", "2024-01", "--dry-run"},
       0,
       "duvak: prueba: 7 préstamos liquidados, 0 omitidos, 19 movimientos, 0 avisos en T s"},
      {{"settle", d, "--period", "2024-01", "--loan", "3001", "--format", "csv"},
       0,
       "duvak: 1 préstamo liquidado, 0 omitidos, 1 movimiento, 0 avisos en T s"},
      {{"settle", d, "--period", "2024-01", "--loan", "3001"},
       11,
       "duvak: el periodo 2024-01 ya tiene un resultado vigente para 1 préstamo de esta corrida "
       "(corrida 1); no se escribió nada. settle --replace lo reemplaza; revert --run 1 lo deshace"},
      {{"close", d, "--period", "2024-01"},
       13,
       "duvak: el periodo 2024-01 no se puede cerrar: 6 préstamos de la nómina sin resultado (1001 "
       "sin liquidar; 1002 sin liquidar; 1003 sin liquidar; 2001 sin liquidar; 2002 sin liquidar; "
       "3002 sin liquidar). Liquídelos, o cierre con --force para cerrar el 1 préstamo con "
       "resultado; no se cambió nada"},
      {{"revert", d, "--run", "7"}, 6, "duvak: no existe la corrida: 7"},
      {{"trace", "--loan", "1001", d}, 6, "duvak: ninguna corrida liquidó el préstamo 1001"},
      {{"settle", d + ".missing", "--period", "2024-01"},
       4,
       "duvak: no existe el archivo: " + d + ".missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran run = duvak(c.args, "", language({"LANG=es_CO.UTF-8"}));
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(timeless(first_line(run.err)), c.err);
  }
  // --lang over the environment, either way; what the run prints for
  // programs is the same in both.
  const std::vector<std::string> csv = {"show", d, "--run", "1", "--format", "csv"};
  const Ran english =
      duvak({"revert", d, "--run", "1", "--lang", "en"}, "", language({"LANG=es_CO.UTF-8"}));
  EXPECT_EQ(english.out, "run 1 reverted: 1 loan no longer current, 0 records put back\n");
  const Ran spanish = duvak({"runs", d, "--lang", "es"}, "", language({"LANG=C"}));
  EXPECT_EQ(first_line(spanish.out),
            "Corrida  Periodo  Inicio                   Modo  Liquidados  Omitidos  Movimientos  "
            "Estado");
  EXPECT_EQ(duvak(csv, "", language({"LANG=es_CO.UTF-8"})).out, duvak(csv, "", language()).out);
  // libpq speaks Spanish too, and quotes otherwise («…»): a secret it quotes
  // is hidden all the same.
  for (const std::string argument : {"password=x s3cret", "host=db password=abc s3cret"}) {
    const Ran refused = duvak({"runs", argument}, "", language({"LANG=es_CO.UTF-8"}));
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_TRUE(contains(refused.err, "no es una conexión PostgreSQL legible: ")) << refused.err;
    EXPECT_FALSE(contains(refused.err, "s3cret")) << refused.err;
  }
  // Times day first, as the trace writes dates, in the table and in a
  // refusal.
  EXPECT_TRUE(std::regex_search(
      spanish.out,
      std::regex("\n      1  2024-01  [0-3][0-9]\\.[01][0-9]\\.20[0-9][0-9] [0-9:]{8} UTC  ")))
      << spanish.out;
  const Ran again = duvak({"revert", d, "--run", "1"}, "", language({"LANG=es_CO.UTF-8"}));
  EXPECT_TRUE(std::regex_match(
      again.err,
      std::regex("duvak: la corrida 1 está revertida \\([0-3][0-9]\\.[01][0-9]\\.20[0-9]{2} "
                 "[0-9:]{8} UTC\\); no se cambió nada\n")))
      << again.err;
  // The table is for people: its heads, totals and count in Spanish, the
  // amounts with Colombian separators, its columns as wide as the texts.
  const Ran table = duvak({"settle", d, "--period", "2024-01", "--loan", "1001", "--dry-run"}, "",
                          language({"LANG=es_CO.UTF-8"}));
  EXPECT_EQ(table.out,
            "Préstamo  Empleado  Concepto       Valor\n"
            "----------------------------------------\n"
            "1001      E-0101    I100      144.000,00\n"
            "1001      E-0101    K100      119.860,00\n"
            "1001      E-0101    S100       11.520,00\n"
            "\n"
            "Total               I100      144.000,00\n"
            "Total               K100      119.860,00\n"
            "Total               S100       11.520,00\n"
            "\n"
            "Periodo 2024-01: 1 préstamo liquidado, 0 omitidos, 3 movimientos\n");
}

// The options of each command as its --help lists them.
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> names;
  // Exactly two spaces must come before the option, so text indented deeper is passed over. From "
  // -h,--help" the second group takes "--help"; an option with only a short name is not collected.
  static const std::regex option("^  (-[A-Za-z],)?(--[a-z-]+)");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, option)) names.insert(m[2]);
  }
  return names;
}

TEST(CommandLineTest, HelpNamesTheProgramAndTheManualPageHasWhatHelpSays) {
  const std::string page = slurp(DUVAK_MANUAL_PAGE);
  ASSERT_FALSE(page.empty()) << DUVAK_MANUAL_PAGE;
  // The sections of a well-kept page, and a description that is more than
  // the name's line again.
  for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH COMMANDS\n",
                              ".SH \"EXIT STATUS\"\n", ".SH ENVIRONMENT\n", ".SH FILES\n",
                              ".SH EXAMPLES\n", ".SH \"SEE ALSO\"\n"}) {
    EXPECT_TRUE(page.find(section) != std::string::npos) << section;
  }
  for (const char* variable : {"PGPASSFILE", "LC_ALL", "TERM", "DUVAK_LOCALEDIR", "TMPDIR"}) {
    EXPECT_TRUE(page.find(variable) != std::string::npos) << variable;
  }
  // The page as man shows it, and groff's warnings about it: none.
  const std::string shown_path = ::testing::TempDir() + "duvak-manual-page.txt";
  const std::string warnings_path = shown_path + ".warnings";
  ASSERT_EQ(std::system(("groff -man -Tascii -ww -rHY=0 -rLL=300n -P-c -P-b -P-u " DUVAK_MANUAL_PAGE
                         " > " +
                         shown_path + " 2> " + warnings_path)
                            .c_str()),
            0);
  const std::string shown = slurp(shown_path);
  EXPECT_EQ(slurp(warnings_path), "");
  std::remove(shown_path.c_str());
  std::remove(warnings_path.c_str());
  EXPECT_TRUE(contains(shown, "duvak - settles the loan deductions of a payroll period")) << shown;
  EXPECT_TRUE(contains(shown, "EXIT STATUS")) << shown;
  // The synopsis names each command's options, the required ones bare, a
  // repeated one followed by an ellipsis.
  for (const char* synopsis :
       {"\n       duvak revert DB --run N [--lang es|en]\n",
        "\n       duvak close DB --period TEXT [--force] [--lang es|en]\n",
        "\n       duvak trace DB [--last] [--run N] [--loan TEXT]... [--lang es|en]\n",
        "\n       duvak settle DB --period TEXT [--loan TEXT]... [--mode TEXT] [--numero N]",
        "[--format table|csv|csv-exact|json|jsonl]", "[--on-stop ask|continue|end]"}) {
    EXPECT_TRUE(contains(shown, synopsis)) << synopsis << '\n' << shown;
  }
  EXPECT_TRUE(contains(shown, "duvak_host(3)")) << shown;
  EXPECT_TRUE(contains(shown, "duvak " DUVAK_TEST_VERSION)) << shown;

  const Ran top = duvak({"--help"});
  EXPECT_EQ(top.code, 0);
  EXPECT_TRUE(contains(top.out, "\nUsage: duvak [OPTIONS] SUBCOMMAND\n")) << top.out;
  for (const std::string command :
       {"init", "demo", "settle", "runs", "show", "trace", "revert", "close", "version"}) {
    SCOPED_TRACE(command);
    const Ran help = duvak({command, "--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_TRUE(contains(help.out, "\nUsage: duvak " + command + " ")) << help.out;
    // The description, each option and its text, in the page.
    const std::string description = first_line(help.out);
    EXPECT_TRUE(contains(shown, description.substr(0, 40))) << description;
    for (const std::string& option : help_options(help.out)) {
      EXPECT_TRUE(contains(shown, option)) << option;
    }
  }
  EXPECT_TRUE(contains(shown, "may be repeated, or a comma list")) << shown;
}

// The help and the manual page in Spanish: the same options, the texts in
// the payroll's words, a page that groff reads without a warning; English
// where the reader asks for it over a Spanish locale.
TEST(CommandLineTest, TheHelpAndTheManualPageInSpanish) {
  const std::string page = slurp(DUVAK_SPANISH_MANUAL_PAGE);
  ASSERT_FALSE(page.empty()) << DUVAK_SPANISH_MANUAL_PAGE;
  for (const char* section : {".SH NOMBRE\n", ".SH SINOPSIS\n", ".SH DESCRIPCIÓN\n",
                              ".SH COMANDOS\n", ".SH \"ESTADO DE SALIDA\"\n", ".SH ENTORNO\n",
                              ".SH ARCHIVOS\n", ".SH EJEMPLOS\n", ".SH \"VÉASE TAMBIÉN\"\n"}) {
    EXPECT_TRUE(contains(page, section)) << section;
  }
  const std::string shown_path = ::testing::TempDir() + "duvak-manual-page-es.txt";
  const std::string warnings_path = shown_path + ".warnings";
  ASSERT_EQ(std::system(("preconv " DUVAK_SPANISH_MANUAL_PAGE
                         " | groff -man -Tutf8 -ww -rHY=0 -rLL=300n -P-c -P-b -P-u > " +
                         shown_path + " 2> " + warnings_path)
                            .c_str()),
            0);
  const std::string shown = slurp(shown_path);
  EXPECT_EQ(slurp(warnings_path), "");
  std::remove(shown_path.c_str());
  std::remove(warnings_path.c_str());
  EXPECT_TRUE(
      contains(shown, "duvak - liquida los descuentos de préstamos de un periodo de nómina"))
      << shown;
  EXPECT_TRUE(contains(shown, "\n       duvak revert DB --run N [--lang es|en]\n")) << shown;

  for (const std::string command : {"init", "demo", "settle", "runs", "show", "trace", "revert",
                                    "close", "explain", "schedule", "report", "version"}) {
    SCOPED_TRACE(command);
    const Ran help = duvak({command, "--help"}, "", language({"LANG=es_CO.UTF-8"}));
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_TRUE(contains(help.out, "\nUso: duvak " + command + " ")) << help.out;
    EXPECT_TRUE(contains(help.out, "\nOpciones:\n")) << help.out;
    const std::string description = first_line(help.out);
    EXPECT_TRUE(contains(shown, description.substr(0, 30))) << description;
    const Ran english =
        duvak({command, "--help", "--lang", "en"}, "", language({"LANG=es_CO.UTF-8"}));
    EXPECT_EQ(english.out, duvak({command, "--help"}, "", language()).out);
    EXPECT_EQ(help_options(help.out), help_options(english.out));
  }
  const Ran top = duvak({"--help"}, "", language({"LANGUAGE=es"}));
  EXPECT_TRUE(contains(top.out, "\nUso: duvak [OPCIONES] COMANDO\n")) << top.out;
  EXPECT_TRUE(contains(top.out, "Códigos de salida: 0 hecho;")) << top.out;
}

}  // namespace
}  // namespace duvak::testing
