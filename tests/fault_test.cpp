// Faults injected under the command: the SQLite VFS of tests/sqlite_faults.cpp
// fails the Nth read, write or sync of a run, for every N the run makes.
// After each the database is either as it was or holds the complete run,
// it is sound, and the exit code and the last message say which.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// The tables a run writes, RUNS without its start time.
std::string stored(const PayrollFile& db) {
  std::string out;
  for (const char* query :
       {"SELECT * FROM TAB_N ORDER BY 1, 2", "SELECT * FROM RRU ORDER BY Id",
        "SELECT * FROM MSP ORDER BY N_PRESTAMO",
        "SELECT Id, Periodo, Mode, Loans, Skipped, Entries, First_RRU, Last_RRU FROM RUNS"}) {
    for (const auto& row : db.rows(query)) {
      for (const std::string& value : row) out += value + '|';
      out += '\n';
    }
  }
  return out;
}

std::string last_line(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// The environment of a run under the faulty VFS. Under AddressSanitizer the
// preloaded library comes before the sanitizer's runtime, which is fine for
// a library that allocates nothing of its own.
std::vector<std::string> fault_environment(const std::string& op, long at,
                                           const std::string& count_file, bool keep = false) {
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + DUVAK_FAULT_LIBRARY,
                                  "DUVAK_FAULT_OP=" + op, "DUVAK_FAULT_AT=" + std::to_string(at),
                                  "DUVAK_FAULT_COUNT=" + count_file};
  if (keep) env.push_back("DUVAK_FAULT_KEEP=1");
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0");
  return env;
}

class FaultTest : public ::testing::Test {
 protected:
  PayrollFile original{false, "-original"};
  PayrollFile db{false};

  void SetUp() override {
    const Ran demo = duvak({"demo", original.path()});
    ASSERT_EQ(demo.code, 0) << demo.err;
  }
  void fresh_copy() {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      std::remove((db.path() + suffix).c_str());
    std::filesystem::copy_file(original.path(), db.path(),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(FaultTest, EveryFailedReadWriteOrSyncOfASettleLeavesTheDatabaseBeforeOrComplete) {
  const std::vector<std::string> settle = {"settle",   db.path(), "--period", "2024-01",
                                           "--format", "csv",     "--jobs",   "2"};
  const std::string count_file = db.path() + ".count";
  fresh_copy();
  const std::string before = stored(db);
  for (const std::string op : {"read", "write", "sync"}) {
    fresh_copy();
    const Ran clean = duvak(settle, "", fault_environment(op, 0, count_file));
    ASSERT_EQ(clean.code, 0) << clean.err;
    const std::string complete = stored(db);
    ASSERT_NE(complete, before);
    const long count = std::atol(slurp(count_file).c_str());
    ASSERT_GT(count, 0) << op;
    // One failure, and a failure of every operation from it on.
    for (long at = 1; at <= 2 * count; ++at) {
      const bool keep = at > count;
      const long n = keep ? at - count : at;
      SCOPED_TRACE(op + " " + std::to_string(n) + " of " + std::to_string(count) +
                   (keep ? " and every one after" : ""));
      fresh_copy();
      const Ran run = duvak(settle, "", fault_environment(op, n, count_file, keep));
      EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
      const std::string now = stored(db);
      if (run.code == 0) {
        EXPECT_EQ(now, complete) << run.err;
        EXPECT_TRUE(contains(last_line(run.err), "7 loans settled")) << run.err;
      } else {
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(now, before) << run.err;
        EXPECT_TRUE(contains(last_line(run.err), "nothing was written")) << run.err;
      }
    }
  }
  std::remove(count_file.c_str());
}

}  // namespace
}  // namespace duvak::testing
