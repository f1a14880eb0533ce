// Faults injected under the command: the SQLite VFS of tests/sqlite_faults.cpp
// fails the Nth read, write or sync of a run, for every N the run makes.
// After each the database is either as it was or holds the complete run,
// it is sound, and the exit code and the last message say which.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/sql_connection.hpp"
#include "tests/command_runner.hpp"
#include "tests/payroll_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUVAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DUVAK_SANITIZED 1
#endif
#endif
#ifndef DUVAK_SANITIZED
#define DUVAK_SANITIZED 0
#endif

namespace duvak::testing {
namespace {

// Every row of every table, the times of day masked: the database as a run
// leaves it.
std::string stored(const PayrollFile& db) {
  static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z");
  std::string out;
  for (const auto& table :
       db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out += table[0] + ":\n";
    std::vector<std::string> lines;
    for (const auto& row : db.rows("SELECT * FROM " + table[0])) {
      std::string line;
      for (const std::string& value : row) line += std::regex_replace(value, kTime, "T") + '|';
      lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out += line + '\n';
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
                ":verify_asan_link_order=0:detect_leaks=0");
  return env;
}

class FaultTest : public ::testing::Test {
 protected:
  PayrollFile original{false, "-original"};
  PayrollFile db{false};

  void SetUp() override {
    const Ran demo = duvak({"demo", original.path()});
    ASSERT_EQ(demo.code, 0) << demo.err;
    // Two loans, of two classes, one with late interest: a run of few
    // operations, each of which is failed in turn.
    original.exec(
        "DELETE FROM MSP WHERE N_PRESTAMO NOT IN ('1003', '2002');"
        " DELETE FROM LIB WHERE N_PRESTAMO NOT IN ('1003', '2002');"
        " DELETE FROM SALDOS WHERE N_PRESTAMO NOT IN ('1003', '2002'); VACUUM;");
  }
  void fresh_copy() {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      std::remove((db.path() + suffix).c_str());
    std::filesystem::copy_file(original.path(), db.path(),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// Each command that writes, from the database it finds: a failed operation
// leaves it as it was and says so, or the command completes.
TEST_F(FaultTest, EveryFailedReadWriteOrSyncLeavesTheDatabaseBeforeOrComplete) {
  const struct {
    const char* name;
    std::vector<std::string> first;  // run before, without faults
    std::vector<std::string> command;
    const char* done;  // in the last line of standard error, or of standard output, when done
    bool every_one_after;
  } cases[] = {
      {"settle",
       {},
       {"settle", "DB", "--period", "2024-01", "--format", "csv", "--jobs", "2"},
       "2 loans settled",
       true},
      {"replace",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"settle", "DB", "--period", "2024-01", "--replace", "--format", "csv", "--jobs", "2"},
       "replaced the results of run 1",
       false},
      {"close",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"close", "DB", "--period", "2024-01"},
       "closed",
       false},
  };
  const std::string count_file = db.path() + ".count";
  auto with_db = [this](std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DB") arg = db.path();
    }
    return args;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_copy();
    if (!c.first.empty()) {
      const Ran first = duvak(with_db(c.first));
      ASSERT_EQ(first.code, 0) << first.err;
    }
    const std::string start = db.path() + ".start";
    std::filesystem::copy_file(db.path(), start, std::filesystem::copy_options::overwrite_existing);
    auto from_start = [&] {
      for (const char* suffix : {"-wal", "-shm", "-journal"})
        std::remove((db.path() + suffix).c_str());
      std::filesystem::copy_file(start, db.path(),
                                 std::filesystem::copy_options::overwrite_existing);
    };
    const std::string before = stored(db);
    const std::vector<std::string> command = with_db(c.command);
    for (const std::string op : {"read", "write", "sync"}) {
      from_start();
      const Ran clean = duvak(command, "", fault_environment(op, 0, count_file));
      ASSERT_EQ(clean.code, 0) << clean.err;
      const std::string complete = stored(db);
      ASSERT_NE(complete, before);
      const long count = std::atol(slurp(count_file).c_str());
      ASSERT_GT(count, 0) << op;
      // One failure, and (where asked) a failure of every operation from it on.
      for (long at = 1; at <= (c.every_one_after ? 2 : 1) * count; ++at) {
        const bool keep = at > count;
        const long n = keep ? at - count : at;
        SCOPED_TRACE(op + " " + std::to_string(n) + " of " + std::to_string(count) +
                     (keep ? " and every one after" : ""));
        from_start();
        const Ran run = duvak(command, "", fault_environment(op, n, count_file, keep));
        EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
        const std::string now = stored(db);
        if (run.code == 0) {
          // Stored; where the checkpoint after the commit failed, only in the
          // log, and the last line says so.
          EXPECT_EQ(now, complete) << run.err;
          EXPECT_TRUE(contains(last_line(run.err), c.done) ||
                      contains(last_line(run.out), c.done) ||
                      contains(last_line(run.err), "was stored, but only in " + db.path() + "-wal"))
              << run.err;
        } else {
          EXPECT_EQ(run.code, 1) << run.err;
          EXPECT_EQ(now, before) << run.err;
          EXPECT_TRUE(contains(last_line(run.err), "nothing was written") ||
                      contains(last_line(run.err), "nothing was changed"))
              << run.err;
        }
      }
    }
    std::remove(start.c_str());
  }
  std::remove(count_file.c_str());
}

// A device with room for the write-ahead log but none for the database file
// to grow into: every write (or sync) of the main file fails, from the first
// on. Each command that writes commits into the log, and its checkpoint
// fails: the change is stored, the exit code says so, and the last line
// names the log to keep with the file. Opened with its log the database holds
// the whole change, while the file alone lacks it (where its writes failed);
// once the device works
// again, the next command copies the change in.
TEST_F(FaultTest, AChangeTheFileCannotTakeIsKeptInTheLogAndSaidSo) {
  const struct {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> command;
    const char* change;
  } cases[] = {
      {"settle", {}, {"settle", "DB", "--period", "2024-01", "--quiet"}, "the run"},
      {"replace",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"settle", "DB", "--period", "2024-01", "--replace", "--quiet"},
       "the run"},
      {"revert",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"revert", "DB", "--run", "1"},
       "the revert"},
      {"close",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"close", "DB", "--period", "2024-01"},
       "the close"},
  };
  const std::string count_file = db.path() + ".count";
  PayrollFile alone{false, "-alone"};
  auto with_db = [this](std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DB") arg = db.path();
    }
    return args;
  };
  // The database file copied without its log, as a person copying DB would.
  auto copied_alone = [&] {
    for (const char* suffix : {"-wal", "-shm"}) std::remove((alone.path() + suffix).c_str());
    std::filesystem::copy_file(db.path(), alone.path(),
                               std::filesystem::copy_options::overwrite_existing);
    return stored(alone);
  };
  for (const auto& c : cases) {
    for (const std::string op : {"write", "sync"}) {
      SCOPED_TRACE(std::string(c.name) + ", every " + op + " of the main file failing");
      fresh_copy();
      if (!c.first.empty()) {
        ASSERT_EQ(duvak(with_db(c.first)).code, 0);
      }
      const std::string before = stored(db);
      const std::string start = db.path() + ".start";
      std::filesystem::copy_file(db.path(), start,
                                 std::filesystem::copy_options::overwrite_existing);
      const Ran clean = duvak(with_db(c.command));
      ASSERT_EQ(clean.code, 0) << clean.err;
      const std::string complete = stored(db);
      ASSERT_NE(complete, before);
      for (const char* suffix : {"-wal", "-shm"}) std::remove((db.path() + suffix).c_str());
      std::filesystem::copy_file(start, db.path(),
                                 std::filesystem::copy_options::overwrite_existing);
      std::remove(start.c_str());

      std::vector<std::string> env = fault_environment(op, 1, count_file, true);
      env.push_back("DUVAK_FAULT_MAIN=1");
      const Ran run = duvak(with_db(c.command), "", env);
      EXPECT_EQ(run.code, 0) << run.err;
      const std::string& path = db.path();
      std::string warned = "duvak: warning: ";
      warned.append(c.change).append(" was stored, but only in ").append(path);
      warned.append("-wal: it could not be copied into ").append(path);
      warned.append(" (disk I/O error); keep ").append(path).append("-wal with ").append(path);
      warned.append(", since ").append(path).append(" alone lacks it; once there is room, any ");
      warned.append("duvak command on the database, or sqlite3 ").append(path);
      warned.append(" 'PRAGMA wal_checkpoint', copies it in");
      EXPECT_EQ(last_line(run.err), warned) << run.err;
      // A sync that failed wrote the pages all the same, not made durable.
      if (op == "write") {
        EXPECT_EQ(copied_alone(), before);
      }

      // The next command, on a device that works, copies the change in.
      const Ran next = duvak({"runs", path});
      EXPECT_EQ(next.code, 0) << next.err;
      std::error_code none;
      EXPECT_EQ(std::filesystem::exists(path + "-wal", none)
                    ? std::filesystem::file_size(path + "-wal")
                    : 0,
                0u);
      EXPECT_EQ(copied_alone(), complete);
      EXPECT_EQ(stored(db), complete);
    }
  }
  std::remove(count_file.c_str());
}

// A reader of another process that holds a snapshot from before the commit
// keeps the checkpoint from copying the log: the run is stored, and the
// warning names the log and says to wait for the other process; once it is
// done, the next command copies the run in.
TEST_F(FaultTest, AChangeAnotherProcessKeepsInTheLogIsSaidSo) {
  fresh_copy();
  const std::string path = db.path();
  std::string complete;
  {
    const std::unique_ptr<sql::Connection> reader = db.open();
    reader->begin_read();
    auto read = reader->prepare("SELECT COUNT(*) FROM MSP");
    ASSERT_TRUE(read->step());
    const Ran run = duvak({"settle", path, "--period", "2024-01", "--quiet"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::string warned = "duvak: warning: the run was stored, but only in ";
    warned.append(path).append("-wal: it could not be copied into ").append(path);
    warned.append(" (another process holds the database); keep ").append(path);
    warned.append("-wal with ").append(path).append(", since ").append(path);
    warned.append(" alone lacks it; once the other process is done, any duvak command on the ");
    warned.append("database, or sqlite3 ").append(path);
    warned.append(" 'PRAGMA wal_checkpoint', copies it in");
    EXPECT_EQ(last_line(run.err), warned) << run.err;
    read.reset();
    reader->rollback();
  }
  EXPECT_EQ(duvak({"runs", path}).code, 0);
  std::error_code none;
  EXPECT_EQ(
      std::filesystem::exists(path + "-wal", none) ? std::filesystem::file_size(path + "-wal") : 0,
      0u);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RUNS"), "1");
}

// A read cut short once (the page read as zeros), at every read of a command
// that reads: the engine takes the page for damage, yet the file is sound,
// and the command says it was a read that failed, never that the file is
// damaged or no database.
TEST_F(FaultTest, AReadCutShortIsToldAsTheReadErrorItIs) {
  fresh_copy();
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  const std::string count_file = db.path() + ".count";
  const std::string before = stored(db);
  int told = 0;
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"runs", db.path()},
           {"show", db.path(), "--run", "1"},
           {"settle", db.path(), "--period", "2024-01", "--replace", "--dry-run", "--quiet"}}) {
    SCOPED_TRACE(::testing::PrintToString(command));
    ASSERT_EQ(duvak(command, "", fault_environment("read", 0, count_file)).code, 0);
    const long count = std::atol(slurp(count_file).c_str());
    ASSERT_GT(count, 0);
    for (long at = 1; at <= count; ++at) {
      SCOPED_TRACE("read " + std::to_string(at) + " of " + std::to_string(count));
      std::vector<std::string> env = fault_environment("read", at, count_file);
      env.push_back("DUVAK_FAULT_SHORT=1");
      const Ran run = duvak(command, "", env);
      EXPECT_TRUE(run.code == 0 || run.code == 1) << run.err;
      EXPECT_FALSE(contains(run.err, "the database file is damaged")) << run.err;
      EXPECT_FALSE(contains(run.err, "the file is not a database")) << run.err;
      if (contains(run.err, "a read of the database failed (")) {
        ++told;
        EXPECT_TRUE(contains(last_line(run.err),
                             "), though the file checks sound: an I/O error, not a damaged file; "
                             "the command may be run again"))
            << run.err;
      }
      EXPECT_EQ(stored(db), before);
    }
  }
  EXPECT_GT(told, 0) << "no read cut short was taken for damage: the check proves nothing";
  std::remove(count_file.c_str());
}

// Each command that writes interrupted (SIGINT, SIGTERM twice, SIGHUP) or
// killed at every read, write and sync it makes, inside the commit too: the
// database is sound and either as it was or holds the complete change, and
// the exit code and last message say which. A signal before the commit
// point ends the command with nothing written; from it on the change is
// stored and says so.
TEST_F(FaultTest, ASignalAtEveryPointOfEveryWritingCommandTellsTheTruth) {
  const struct {
    const char* name;
    std::vector<std::string> first;  // run before, without faults
    std::vector<std::string> command;
    const char* stored;  // the last line of standard error when a signal came too late
  } cases[] = {
      {"settle",
       {},
       {"settle", "DB", "--period", "2024-01", "--format", "csv", "--jobs", "2"},
       "duvak: interrupted too late: the run was stored"},
      {"replace",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"settle", "DB", "--period", "2024-01", "--replace", "--format", "csv", "--jobs", "2"},
       "duvak: interrupted too late: the run was stored"},
      {"revert",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"revert", "DB", "--run", "1"},
       "duvak: interrupted too late: the revert was stored"},
      {"close",
       {"settle", "DB", "--period", "2024-01", "--quiet"},
       {"close", "DB", "--period", "2024-01"},
       "duvak: interrupted too late: the close was stored"},
  };
  // A read comes before the commit whatever it is: the signals sent twice
  // and the kills are sent at the writes and syncs, the commit's among them.
  const struct {
    const char* name;
    int signal;
    bool twice;
    bool at_reads;
  } signals[] = {{"SIGINT", SIGINT, false, true},
                 {"SIGTERM twice", SIGTERM, true, false},
                 {"SIGHUP", SIGHUP, false, false},
                 {"SIGKILL", SIGKILL, false, false}};
  const std::string count_file = db.path() + ".count";
  const std::string start = db.path() + ".start";
  auto with_db = [this](std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DB") arg = db.path();
    }
    return args;
  };
  auto from_start = [&] {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      std::remove((db.path() + suffix).c_str());
    std::filesystem::copy_file(start, db.path(), std::filesystem::copy_options::overwrite_existing);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_copy();
    if (!c.first.empty()) {
      const Ran first = duvak(with_db(c.first));
      ASSERT_EQ(first.code, 0) << first.err;
    }
    std::filesystem::copy_file(db.path(), start, std::filesystem::copy_options::overwrite_existing);
    const std::string before = stored(db);
    const std::vector<std::string> command = with_db(c.command);
    for (const std::string op : {"read", "write", "sync"}) {
      from_start();
      const Ran clean = duvak(command, "", fault_environment(op, 0, count_file));
      ASSERT_EQ(clean.code, 0) << clean.err;
      const std::string complete = stored(db);
      ASSERT_NE(complete, before);
      const long count = std::atol(slurp(count_file).c_str());
      for (const auto& s : signals) {
        if (op == "read" && !s.at_reads) continue;
        for (long at = 1; at <= count; ++at) {
          SCOPED_TRACE(std::string(s.name) + " at " + op + " " + std::to_string(at) + " of " +
                       std::to_string(count));
          from_start();
          std::vector<std::string> env = fault_environment(op, at, count_file);
          env.push_back("DUVAK_FAULT_SIGNAL=" + std::to_string(s.signal));
          if (s.twice) env.push_back("DUVAK_FAULT_TWICE=1");
          const Ran run = duvak(command, "", env);
          EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
          const std::string now = stored(db);
          if (s.signal == SIGKILL) {
            EXPECT_EQ(run.code, 128 + SIGKILL);
            EXPECT_TRUE(now == before || now == complete) << now;
          } else if (run.code == 0) {
            EXPECT_EQ(now, complete) << run.err;
            EXPECT_EQ(last_line(run.err), c.stored) << run.err;
          } else {
            EXPECT_EQ(run.code, 130) << run.err;
            EXPECT_EQ(now, before) << run.err;
            EXPECT_TRUE(contains(last_line(run.err), "nothing was")) << run.err;
            EXPECT_FALSE(contains(run.err, "too late")) << run.err;
          }
        }
      }
    }
  }
  std::remove(start.c_str());
  std::remove(count_file.c_str());
}

// schedule interrupted (SIGINT, SIGTERM, SIGHUP) at writes throughout its
// work, its scratch copy's among them: it ends saying that nothing was
// changed, the payroll is as it was, and no scratch file stays behind in the
// temporary folder.
TEST_F(FaultTest, AnInterruptedScheduleLeavesNoScratchCopyBehind) {
  fresh_copy();
  const std::string folder = db.path() + ".tmp";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string count_file = db.path() + ".count";
  const std::vector<std::string> command = {"schedule",  db.path(), "--loan",   "2002",
                                            "--periods", "3",       "--format", "csv"};
  std::vector<std::string> env = fault_environment("write", 0, count_file);
  env.push_back("TMPDIR=" + folder);
  const Ran clean = duvak(command, "", env);
  ASSERT_EQ(clean.code, 0) << clean.err;
  const long count = std::atol(slurp(count_file).c_str());
  ASSERT_GT(count, 0);
  const std::string before = stored(db);
  auto left = [&folder] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename());
    return names;
  };
  ASSERT_EQ(left(), std::vector<std::string>{});
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (long at = 1; at <= count; at += std::max(1L, count / 12)) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " at write " + std::to_string(at) + " of " +
                   std::to_string(count));
      std::vector<std::string> interrupted = fault_environment("write", at, count_file);
      interrupted.push_back("TMPDIR=" + folder);
      interrupted.push_back("DUVAK_FAULT_SIGNAL=" + std::to_string(signal));
      const Ran run = duvak(command, "", interrupted);
      EXPECT_EQ(run.code, 130) << run.err;
      EXPECT_EQ(last_line(run.err), "duvak: interrupted: the schedule ends; nothing was changed");
      EXPECT_EQ(left(), std::vector<std::string>{});
      EXPECT_EQ(stored(db), before);
    }
  }
  std::filesystem::remove_all(folder);
  std::remove(count_file.c_str());
}

// Threads that the system cannot start (too little address space for their
// stacks): the run ends before any loan is stored, and says what failed,
// that nothing was written, and what to do. Sanitizers reserve more address
// space than the limit leaves.
TEST(ThreadFaultTest, ThreadsThatCannotStartEndTheRunWithNothingWritten) {
#if DUVAK_SANITIZED
  GTEST_SKIP() << "the address space limit leaves no room for a sanitizer";
#else
  PayrollFile db(false);
  ASSERT_EQ(duvak({"demo", db.path(), "--loans", "200"}).code, 0);
  const std::string before = stored(db);
  const std::string err = db.path() + ".err";
  // Stacks of 64 MiB in 1 GB of address space: a few threads, not 100.
  const std::string command = "ulimit -s 65536 && ulimit -v 1000000 && exec " +
                              std::string(DUVAK_BINARY) + " settle '" + db.path() +
                              "' --period 2024-01 --jobs 100 --quiet >/dev/null 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(stored(db), before);
  static const std::regex kTold(
      "duvak: only [0-9]+ of the run's 100 settling threads could be started \\(Resource "
      "temporarily unavailable\\); the run ends and nothing was written; settle again with fewer "
      "--jobs\n");
  EXPECT_TRUE(std::regex_match(slurp(err), kTold)) << slurp(err);
  std::remove(err.c_str());
#endif
}

}  // namespace
}  // namespace duvak::testing
