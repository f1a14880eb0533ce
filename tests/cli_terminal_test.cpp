// duvak settle on a real terminal, as a person sees it: a pseudo-terminal
// of a tmux server of the test's own, its screen read back, and the bytes
// the program wrote to it kept beside.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// A tmux server on a socket of its own, with one window running `script`.
class Terminal {
 public:
  Terminal(const std::string& name, int columns, const std::string& script) {
    base_ = ::testing::TempDir() + "duvak-tty-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(base_ + ".sh") << script;
    std::remove((base_ + ".raw").c_str());
    ok_ = tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y 40 'sh " +
               base_ + ".sh'") &&
          tmux("pipe-pane -t t -o 'cat >> " + base_ + ".raw'");
  }
  ~Terminal() {
    tmux("kill-server");
    for (const char* suffix : {".sh", ".raw", ".screen", ".sock"})
      std::remove((base_ + suffix).c_str());
  }
  bool ok() const { return ok_; }

  // Runs a tmux command on the server; its output to `out`.
  bool tmux(const std::string& args, const std::string& out = "/dev/null") const {
    return std::system(
               ("tmux -S " + base_ + ".sock " + args + " > " + out + " 2>/dev/null").c_str()) == 0;
  }
  void type(const std::string& keys) const { tmux("send-keys -t t '" + keys + "' Enter"); }
  void resize(int columns) const { tmux("resize-window -t t -x " + std::to_string(columns)); }

  // The screen as it shows now, a line each (a line the terminal wrapped
  // joined again), trailing blanks removed.
  std::vector<std::string> screen() const {
    tmux("capture-pane -t t -p -J", base_ + ".screen");
    std::vector<std::string> lines;
    std::istringstream text(slurp(base_ + ".screen"));
    for (std::string line; std::getline(text, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  std::string screen_text() const {
    std::string text;
    for (const std::string& line : screen()) text += line + '\n';
    return text;
  }
  // Waits until the screen shows `text` `times` times.
  bool wait_for(const std::string& text, int times = 1) const {
    for (int i = 0; i < 1000; ++i) {  // 20 s at most
      const std::string shown = screen_text();
      int seen = 0;
      for (std::size_t at = shown.find(text); at != std::string::npos;
           at = shown.find(text, at + 1)) {
        ++seen;
      }
      if (seen >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // What the program wrote to the terminal, escapes and all.
  std::string written() const { return slurp(base_ + ".raw"); }

 private:
  std::string base_;
  bool ok_ = false;
};

// The bars drawn in the bytes written: each text after a carriage return
// and an erase-line that starts with '['.
std::vector<std::string> bars(const std::string& written) {
  std::vector<std::string> out;
  const std::string erase = "\r\x1b[K";
  for (std::size_t at = written.find(erase); at != std::string::npos;
       at = written.find(erase, at + 1)) {
    const std::size_t start = at + erase.size();
    const std::size_t end = written.find_first_of("\r\n", start);
    const std::string text = written.substr(start, end == std::string::npos ? end : end - start);
    if (!text.empty() && text[0] == '[') out.push_back(text);
  }
  return out;
}

// A payroll of two loans, each with a stop message: the run asks twice.
class TerminalTest : public ::testing::Test {
 protected:
  PayrollFile db{false};

  void SetUp() override {
    ASSERT_EQ(duvak({"init", db.path()}).code, 0);
    db.add_small_payroll();
    db.exec("UPDATE CMP SET TIPINT_IM = 'Moneda'; DROP TABLE MNDC;");
  }
  // The script of the window: it waits for a key, then settles with TERM.
  std::string script(const std::string& term, const std::string& lang = "") const {
    return "read go\nTERM=" + term + lang + " " + DUVAK_BINARY + " settle " + db.path() +
           " --period P1 --on-stop ask --dry-run --jobs 1\necho \"exit $?\"\nread end\n";
  }
  // Every line on the screen starts with duvak:, or is a line of the table
  // or of its head (in English or Spanish); none is a bar, or holds one.
  static void expect_clean_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_EQ(line.find('['), std::string::npos);
      EXPECT_EQ(line.find('#'), std::string::npos);
      const bool own = line.empty() || line.rfind("duvak: ", 0) == 0 || line.rfind('L', 0) == 0 ||
                       line.rfind("Total", 0) == 0 || line.rfind("Period ", 0) == 0 ||
                       line.rfind("Préstamo ", 0) == 0 || line.rfind("Periodo ", 0) == 0 ||
                       line.rfind("exit ", 0) == 0 || line.find_first_not_of('-') == line.npos;
      EXPECT_TRUE(own);
    }
  }
};

TEST_F(TerminalTest, TheBarFitsTheTerminalAndGivesWayToTheQuestion) {
  for (const int columns : {100, 40}) {
    SCOPED_TRACE(columns);
    Terminal term("bar-" + std::to_string(columns), columns, script("screen"));
    ASSERT_TRUE(term.ok());
    term.type("");
    ASSERT_TRUE(term.wait_for("go on (g)?")) << term.screen_text();
    std::vector<std::string> lines = term.screen();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "duvak: end the run, writing nothing (e), or go on (g)?");
    expect_clean_lines(lines);
    EXPECT_TRUE(term.screen_text().find("duvak: loan L1: ") != std::string::npos)
        << term.screen_text();

    // Narrower while it waits: the question still waits, and the bar drawn
    // after the answer fits the new width.
    const std::size_t asked_at = term.written().size();
    const int narrower = 30;
    term.resize(narrower);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    term.type("g");
    ASSERT_TRUE(term.wait_for("go on (g)?", 2)) << term.screen_text();
    term.type("g");
    // The rates statements failed: stored, with exit code 9.
    ASSERT_TRUE(term.wait_for("exit 9")) << term.screen_text();

    // What came after the resize (the terminal reflowed what came before).
    lines = term.screen();
    std::size_t second = 0;
    while (second < lines.size() && lines[second].rfind("duvak: loan L2: ", 0) != 0) ++second;
    ASSERT_LT(second, lines.size()) << term.screen_text();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(second));
    expect_clean_lines(lines);
    EXPECT_TRUE(term.screen_text().find("Loan   Employee  Concept") != std::string::npos)
        << term.screen_text();
    bool summary = false;
    for (const std::string& line : lines) {
      summary = summary || line.rfind(
                               "duvak: dry run: 2 loans settled, 0 skipped, 4 entries, 2 "
                               "warnings (2 stop messages gone past) in ",
                               0) == 0;
    }
    EXPECT_TRUE(summary) << term.screen_text();

    const std::string written = term.written();
    const std::vector<std::string> before = bars(written.substr(0, asked_at));
    const std::vector<std::string> after = bars(written.substr(asked_at));
    EXPECT_FALSE(before.empty()) << written;
    EXPECT_FALSE(after.empty()) << written;
    for (const std::string& bar : before)
      EXPECT_LT(bar.size(), static_cast<std::size_t>(columns)) << bar;
    for (const std::string& bar : after)
      EXPECT_LT(bar.size(), static_cast<std::size_t>(narrower)) << bar;
  }
}

TEST_F(TerminalTest, ADumbTerminalGetsPlainLines) {
  Terminal term("dumb", 60, script("dumb"));
  ASSERT_TRUE(term.ok());
  term.type("");
  ASSERT_TRUE(term.wait_for("go on (g)?")) << term.screen_text();
  term.type("g");
  ASSERT_TRUE(term.wait_for("go on (g)?", 2)) << term.screen_text();
  term.type("g");
  ASSERT_TRUE(term.wait_for("exit 9")) << term.screen_text();
  const std::string written = term.written();
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_NE(written.find("\nduvak: 1/2 loans\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nduvak: 2/2 loans\r\n"), std::string::npos) << written;
  expect_clean_lines(term.screen());
}

// The same in Spanish: the bar counts préstamos, the question takes its
// answers in Spanish (s: seguir, t: terminar), the summary is Spanish.
TEST_F(TerminalTest, TheBarAndTheQuestionInSpanish) {
  const std::string spanish = " LANGUAGE= LC_ALL= LC_MESSAGES= DUVAK_LOCALEDIR= LANG=es_CO.UTF-8";
  {
    Terminal term("es-bar", 80, script("screen", spanish));
    ASSERT_TRUE(term.ok());
    term.type("");
    const std::string question = "duvak: ¿terminar la corrida sin escribir nada (t) o seguir (s)?";
    ASSERT_TRUE(term.wait_for("o seguir (s)?")) << term.screen_text();
    std::vector<std::string> lines = term.screen();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), question);
    expect_clean_lines(lines);
    EXPECT_TRUE(term.screen_text().find("duvak: préstamo L1: ") != std::string::npos)
        << term.screen_text();
    term.type("s");
    ASSERT_TRUE(term.wait_for("o seguir (s)?", 2)) << term.screen_text();
    term.type("seguir");
    ASSERT_TRUE(term.wait_for("exit 9")) << term.screen_text();
    lines = term.screen();
    expect_clean_lines(lines);
    bool summary = false;
    for (const std::string& line : lines) {
      summary = summary || line.rfind(
                               "duvak: prueba: 2 préstamos liquidados, 0 omitidos, 4 movimientos, "
                               "2 avisos (2 mensajes de parada pasados por alto) en ",
                               0) == 0;
    }
    EXPECT_TRUE(summary) << term.screen_text();
    const std::vector<std::string> drawn = bars(term.written());
    ASSERT_FALSE(drawn.empty()) << term.written();
    for (const std::string& bar : drawn) {
      EXPECT_NE(bar.find("/2 préstamos"), std::string::npos) << bar;
      EXPECT_LT(bar.size(), 80U) << bar;
    }
  }
  {
    // t ends the run, and nothing is written.
    Terminal term("es-end", 80, script("dumb", spanish));
    ASSERT_TRUE(term.ok());
    term.type("");
    ASSERT_TRUE(term.wait_for("o seguir (s)?")) << term.screen_text();
    term.type("t");
    ASSERT_TRUE(term.wait_for("exit 7")) << term.screen_text();
    EXPECT_NE(term.screen_text().find(
                  "duvak: la corrida terminó en el mensaje de parada del préstamo L1: "),
              std::string::npos)
        << term.screen_text();
    EXPECT_EQ(term.written().find('\x1b'), std::string::npos) << term.written();
  }
}

}  // namespace
}  // namespace duvak::testing
