// A connection that forwards every call to a real one and fails where the
// test asks: the run under test cannot tell it from the real one until it
// fails, and then it fails as the engine would, with an sql::SqlError.
//
//   Fault fault;
//   fault.at = Fault::At::kStep;
//   fault.statement = "SELECT * FROM MSP";
//   fault.bound = "L2";
//   auto faults = std::make_shared<Faults>();
//   faults->add(fault);
//   settle(with_faults(db.open(), faults), with_faults(db.opener(), faults), ...);
//
// A failing call does not reach the real connection; every other call does,
// the calls after a failure too. A test can make the connections answer
// remote_engine() as it likes (answer_remote_engine), so that the host reads
// ahead as it does on a server.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_connection.hpp"

namespace duvak::testing {

// One place where a connection fails, and with what.
struct Fault {
  enum class At {
    kOpen,        // opening a connection (with_faults of an opener)
    kPrepare,     // preparing a statement
    kStep,        // a step of a statement: its first row, a later one, or its one run
    kReset,       // resetting a statement
    kBeginRead,   // beginning a read transaction
    kBeginWrite,  // beginning a write transaction
    kCommit,
    kRollback,
  };
  At at = At::kStep;
  // kPrepare, kStep, kReset: only statements whose text begins so; empty:
  // every statement.
  std::string statement;
  // kStep, kReset: only while a text parameter of the statement is bound to
  // this; empty: whatever is bound.
  std::string bound;
  // kStep: the step that fails, counted from 1 since the statement was
  // prepared or last reset; 0: any step.
  int step = 0;
  // How many of the calls it matches go through before it fails.
  int after = 0;
  // How many times it fails then; 0: every time it is met.
  int times = 1;
  // The failure: SqlError(error, driver_error, failure); by default one of
  // the engine, kStatement for a statement the engine rejects.
  std::string error = "disk I/O error";
  std::string driver_error = "injected";
  sql::Failure failure = sql::Failure::kEngine;
};

// The faults of a test, shared by every connection that carries them, on
// any thread.
class Faults {
 public:
  void add(Fault fault);
  // How many times the faults have failed a call, all together.
  std::size_t failed() const;

  // What the connections answer to remote_engine() from now on; the real
  // connection's answer until this is called.
  void answer_remote_engine(bool answer);
  std::optional<bool> remote_engine() const;

  // Throws the first fault that matches the call and still fails, if any.
  void check(Fault::At at, std::string_view statement = {},
             const std::vector<std::string>& bound = {}, int step = 0);

 private:
  struct Entry {
    Fault fault;
    int met = 0;  // the calls it matched
    int failed = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;         // guarded by mutex_
  std::size_t failed_ = 0;             // guarded by mutex_
  std::optional<bool> remote_engine_;  // guarded by mutex_
};

// `real`, failing where `faults` say.
std::unique_ptr<sql::Connection> with_faults(std::unique_ptr<sql::Connection> real,
                                             std::shared_ptr<Faults> faults);

// Opens what `open` opens, each connection failing where `faults` say.
std::function<std::unique_ptr<sql::Connection>()> with_faults(
    std::function<std::unique_ptr<sql::Connection>()> open, std::shared_ptr<Faults> faults);

}  // namespace duvak::testing
