// The report is part of the run: a write run whose report cannot be written
// stores nothing and says so, a dry run stops at the first failed write.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

class OutputTest : public ::testing::Test {
 protected:
  PayrollFile db{false};
  void SetUp() override {
    const Ran demo = duvak({"demo", db.path()});
    ASSERT_EQ(demo.code, 0) << demo.err;
  }
  // Settles with standard output on `out`: nothing stored, and said why.
  void fails_writing_to(int out, const std::string& why) {
    const std::string before = db.dump();
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--dry-run"}, {"--format", "json"}}) {
      SCOPED_TRACE(::testing::PrintToString(extra));
      std::vector<std::string> args = {"settle", db.path(), "--period", "2024-01"};
      args.insert(args.end(), extra.begin(), extra.end());
      const Ran run = duvak_writing_to(args, out);
      EXPECT_EQ(run.code, 10) << run.err;
      EXPECT_TRUE(contains(run.err, "duvak: the report could not be written (" + why +
                                        "); the run ends and nothing was written\n"))
          << run.err;
      EXPECT_EQ(db.dump(), before);
    }
  }
};

TEST_F(OutputTest, AClosedPipeStoresNothing) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  fails_writing_to(ends[1], "Broken pipe");
  close(ends[1]);
}

TEST_F(OutputTest, AFullDeviceStoresNothing) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full on this machine";
  fails_writing_to(full, "No space left on device");
  close(full);
}

// A file on a filesystem too small for the report: it fills up part way.
TEST_F(OutputTest, AFullFilesystemStoresNothing) {
  const std::string dir = ::testing::TempDir() + "duvak-small-fs-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  if (mount("duvak-test", dir.c_str(), "tmpfs", 0, "size=8k") != 0) {
    std::filesystem::remove(dir);
    GTEST_SKIP() << "cannot mount a small filesystem here (needs root): not tested";
  }
  const std::string report = dir + "/report.json";
  const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  const std::string before = db.dump();
  const Ran run =
      duvak_writing_to({"settle", db.path(), "--period", "2024-01", "--format", "json"}, out);
  close(out);
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_TRUE(contains(run.err, "(No space left on device); the run ends and nothing was written"))
      << run.err;
  EXPECT_EQ(db.dump(), before);
  umount(dir.c_str());
  std::filesystem::remove(dir);
}

// Every command that prints, with its output where it cannot be written: it
// ends with exit code 10 and says why as its last line, and what it read is
// as it was.
TEST_F(OutputTest, EveryCommandThatPrintsSaysItsOutputCouldNotBeWritten) {
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int full = open("/dev/full", O_WRONLY);
  const std::vector<std::pair<int, std::string>> outputs = {{ends[1], "Broken pipe"},
                                                            {full, "No space left on device"}};
  const std::string before = db.dump();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"runs", "DB"},
           {"runs", "DB", "--format", "json"},
           {"show", "DB", "--run", "1"},
           {"show", "DB", "--run", "1", "--format", "csv"},
           {"trace", "DB", "--last"},
           {"trace", "DB", "--run", "1", "--loan", "3001"},
           {"explain", "DB", "--run", "1", "--loan", "1003"},
           {"explain", "DB", "--period", "2024-01", "--loan", "1003", "--format", "json"},
           {"schedule", "DB", "--loan", "1003"},
           {"report", "DB", "--run", "1"},
           {"version"},
           {"--help"},
           {"show", "--help"}}) {
    for (const auto& [out, why] : outputs) {
      if (out < 0) continue;  // no /dev/full on this machine
      SCOPED_TRACE(::testing::PrintToString(args) + " " + why);
      std::vector<std::string> on_db = args;
      if (on_db.size() > 1 && on_db[1] == "DB") on_db[1] = db.path();
      const Ran run = duvak_writing_to(on_db, out);
      EXPECT_EQ(run.code, 10) << run.err;
      const std::string last = "duvak: the output could not be written (" + why + ")\n";
      EXPECT_TRUE(run.err.size() >= last.size() &&
                  run.err.compare(run.err.size() - last.size(), last.size(), last) == 0)
          << run.err;
    }
  }
  EXPECT_EQ(db.dump(), before);
  close(ends[1]);
  if (full >= 0) close(full);
}

}  // namespace
}  // namespace duvak::testing
