/*
 * Starts the tested binary in a child process with files as its standard streams, then gathers its
 * exit status and output into a Ran. The three public runners differ only in what they pass to
 * run_command, which blocks until the child has ended. The output files are read back after that,
 * and then removed along with the input file.
 */
#include "tests/command_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace duvak::testing {
namespace {

Ran run_command(const std::vector<std::string>& args, const std::string& input,
                const std::vector<std::string>& environment, bool unprivileged, int out_fd = -1) {
  // Named by process id, so test processes running at once keep apart; runs within one process
  // reuse the names and must not overlap.
  const std::string base = ::testing::TempDir() + "duvak-cli-" + std::to_string(getpid());
  const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
  std::ofstream(in_path, std::ios::binary) << input;

  std::vector<std::string> argv_text = {DUVAK_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // putenv keeps the pointer it is given instead of copying the text, so these writable strings
  // must live until execv.
  std::vector<std::string> variables = environment;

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
    // The streams are already open here, because nobody could not open files of mode 0600 that
    // root owns. setuid comes last: once root is given up, the group calls would fail.
    if (unprivileged && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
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

}  // namespace duvak::testing
