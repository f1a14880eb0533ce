#include "tests/command_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace duvak::testing {
namespace {

constexpr uid_t kNobody = 65534;

// The command under test: the build's, or the one DUVAK_TEST_COMMAND names
// (the check that runs the unprivileged tests with the command in a folder
// that only its owner may enter).
std::string command_path() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread of the test starts
  const char* named = std::getenv("DUVAK_TEST_COMMAND");
  return named != nullptr && *named != '\0' ? named : DUVAK_BINARY;
}

// Whether a user other than the owner may reach and read the file: every
// folder on its way may be entered by others and the file read by them.
bool others_may_read(const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 || (status.st_mode & S_IROTH) == 0) return false;
  for (std::filesystem::path folder = file.parent_path();; folder = folder.parent_path()) {
    if (stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path() || folder.empty()) return true;
  }
}

// The shared libraries the program loads, as the dynamic linker finds them
// for it now.
std::vector<std::filesystem::path> libraries_of(const std::string& program) {
  std::vector<std::filesystem::path> found;
  FILE* listing = popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
  if (listing == nullptr) return found;
  char line[4096];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    const std::string_view text(line);
    const std::size_t arrow = text.find("=> /");
    if (arrow == std::string_view::npos) continue;
    const std::string_view rest = text.substr(arrow + 3);
    found.emplace_back(std::string(rest.substr(0, rest.find(" ("))));
  }
  pclose(listing);
  return found;
}

// A copy of the command in a folder of its own that every user may enter, for
// the child that drops to nobody: the checkout, and so the build, may lie in
// a folder that only its owner may enter. The shared libraries of the build
// that nobody could not read are copied beside it, and the child finds them
// there. Made once, removed when the tests end.
class PublicCopy {
 public:
  PublicCopy() {
    std::string folder = std::filesystem::temp_directory_path().string() + "/duvak-nobody-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || chmod(folder.c_str(), 0755) != 0) return;
    folder_ = folder;
    const std::string command = command_path();
    for (const std::filesystem::path& library : libraries_of(command)) {
      if (others_may_read(library)) continue;
      const std::filesystem::path copy = folder_ / library.filename();
      if (!copied(library, copy, 0644)) return;
      libraries_ = "LD_LIBRARY_PATH=" + folder_.string();
    }
    const std::filesystem::path copy = folder_ / "duvak";
    if (copied(command, copy, 0755)) path_ = copy;
  }
  ~PublicCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PublicCopy(const PublicCopy&) = delete;
  PublicCopy& operator=(const PublicCopy&) = delete;

  // The copy of the command; empty when it could not be made.
  const std::string& path() const { return path_; }
  // The variable that makes the child load the copied libraries, or empty.
  const std::string& libraries() const { return libraries_; }

 private:
  static bool copied(const std::filesystem::path& from, const std::filesystem::path& to,
                     mode_t mode) {
    std::error_code error;
    std::filesystem::copy_file(from, to, error);
    return !error && chmod(to.c_str(), mode) == 0;
  }

  std::filesystem::path folder_;
  std::string path_;
  std::string libraries_;
};

// Every test that runs the command as nobody belongs to a test suite whose
// name begins with "Unprivileged", so that the check from a private folder
// finds them all by that name.
void expect_unprivileged_suite() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  const std::string_view suite = test->test_suite_name();
  EXPECT_EQ(suite.substr(0, 12), "Unprivileged")
      << "a test that runs the command as nobody belongs to an Unprivileged... test suite, "
         "which the check from a private folder runs";
}

Ran run_command(const std::vector<std::string>& args, const std::string& input,
                const std::vector<std::string>& environment, bool unprivileged, int out_fd = -1) {
  const std::string base = ::testing::TempDir() + "duvak-cli-" + std::to_string(getpid());
  const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
  std::ofstream(in_path, std::ios::binary) << input;

  // The command speaks English unless the test chooses its language.
  std::vector<std::string> variables = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="};
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::string command = command_path();
  const bool drop = unprivileged && geteuid() == 0;
  if (drop) {
    static const PublicCopy copy;
    if (copy.path().empty()) {
      ADD_FAILURE() << "cannot copy " << command << " where nobody may run it";
      return {};
    }
    command = copy.path();
    if (!copy.libraries().empty()) variables.push_back(copy.libraries());
  }
  std::vector<std::string> argv_text = {command};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the child after fork, on its one thread
    for (std::string& variable : variables) putenv(variable.data());
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out_fd >= 0 ? out_fd : out, 1);
    dup2(err, 2);
    if (drop) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Ran run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  for (const std::string& p : {in_path, out_path, err_path}) std::remove(p.c_str());
  return run;
}

}  // namespace

Ran duvak(const std::vector<std::string>& args, const std::string& input,
          const std::vector<std::string>& environment) {
  return run_command(args, input, environment, false);
}

Ran duvak_writing_to(const std::vector<std::string>& args, int out) {
  return run_command(args, "", {}, false, out);
}

Ran duvak_unprivileged(const std::vector<std::string>& args) {
  expect_unprivileged_suite();
  return run_command(args, "", {}, true);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> language(const std::vector<std::string>& set) {
  std::vector<std::string> all = {
      "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=", "DUVAK_LOCALEDIR="};
  all.insert(all.end(), set.begin(), set.end());
  return all;
}

bool make_pseudo_catalog(const std::string& folder, const std::string& pot) {
  const std::string command =
      "mkdir -p '" + folder + "/es/LC_MESSAGES' && msgen --no-wrap '" + pot +
      "' | sed -E -e '/^#, fuzzy/d'"
      " -e 's/nplurals=INTEGER; plural=EXPRESSION;/nplurals=2; plural=(n != 1);/'"
      " -e 's/^(msgstr(\\[[0-9]\\])?) \"(.+)\"$/\\1 \"⟦\\3⟧\"/'"
      " | msgfmt -o '" +
      folder + "/es/LC_MESSAGES/duvak.mo' -";
  // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): the test's own command
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> unmarked_words(std::string text) {
  const std::string open = "⟦", close = "⟧";
  for (std::size_t end = text.find(close); end != std::string::npos; end = text.find(close)) {
    const std::size_t start = text.rfind(open, end);
    if (start == std::string::npos) break;
    text.erase(start, end + close.size() - start);
  }
  std::vector<std::string> words;
  const std::regex word("[A-Za-z]{2,}|⟦|⟧");
  for (auto w = std::sregex_iterator(text.begin(), text.end(), word); w != std::sregex_iterator();
       ++w)
    words.push_back(w->str());
  return words;
}

}  // namespace duvak::testing
