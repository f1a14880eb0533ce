// Statements sent to the PostgreSQL server without waiting for their
// results, and the one way their results are collected.
//
// libpq's pipeline mode: statements are sent one after another and the
// server runs them in order while the client goes on; a sync marks the end
// of those sent, and the results come back in order, each followed by a
// null, then the sync's own. A statement that fails makes the server skip
// every later one up to the sync. Two uses: the statements of a run that
// return no rows (send, collected by sync() when the connection is next
// needed, or once kMostSent wait), and a query sent together with the
// steps around it in one round trip (round_trip).
#pragma once

#include <libpq-fe.h>

#include <array>
#include <cstddef>
#include <string>

#include "sql/postgres_errors.hpp"

namespace duvak::sql {

// A statement as it is sent: by the name of the server's prepared statement
// when it has one, else as its text, with its parameters' values.
struct PgQuery {
  const std::string& text;
  const std::string& name;
  int count;
  const char* const* values;
  bool calls_functions;

  // Runs it and waits for its result.
  PGresult* exec(PGconn* conn) const;
  // Sends it among others; false when it could not be sent.
  bool send(PGconn* conn) const;
};

class PgPipeline {
 public:
  PgPipeline(PGconn* conn, const PgErrors& errors) : conn_(conn), errors_(errors) {}

  // True while statements sent wait to be collected.
  bool open() const { return open_; }

  // Sends a statement that returns no rows without waiting for its result.
  void send(const PgQuery& statement);
  // Prepares a statement on the server among those sent.
  void send_prepare(const std::string& name, const std::string& text, int count);

  // Collects the results of the statements sent, in order, and leaves the
  // pipeline; throws the first failure among them (those after it were not
  // run), or the connection's when it was lost.
  void sync();

  // Sends the steps and the query (in the place of the step at `at`, which
  // is null) together, in one round trip, the pipeline being closed; hands
  // back each step's result (the query's at `at`), unchecked. Throws the
  // connection's failure when the round trip did not end.
  template <std::size_t kSteps>
  std::array<PgResult, kSteps> round_trip(const PgQuery& query,
                                          const std::array<const char*, kSteps>& steps,
                                          std::size_t at) {
    std::array<PgResult, kSteps> results;
    exchange(query, steps.data(), kSteps, at, results.data());
    return results;
  }

 private:
  void enter();
  // Leaves the pipeline mode; throws the first failure of the statements
  // sent, or the connection's when the sync did not come.
  void leave(bool synced, const PGresult* failure);
  void exchange(const PgQuery& query, const char* const* steps, std::size_t count, std::size_t at,
                PgResult* results);
  // Reads results up to the sync: the first of each of the first `count`
  // statements into `by_statement`, the first failure of any into
  // `failure`. False when the connection was lost before the sync came.
  bool drain(PgResult* by_statement, std::size_t count, PgResult& failure);

  // Statements sent whose results may wait, at most: they are a few bytes
  // each, far from filling the socket's buffer while the server writes them.
  static constexpr int kMostSent = 64;

  PGconn* conn_;
  const PgErrors& errors_;
  bool open_ = false;
  int sent_ = 0;  // statements sent since the pipeline opened
};

}  // namespace duvak::sql
