#include "sql/postgres_pipeline.hpp"

namespace duvak::sql {

PGresult* PgQuery::exec(PGconn* conn) const {
  return name.empty()
             ? PQexecParams(conn, text.c_str(), count, nullptr, values, nullptr, nullptr, 0)
             : PQexecPrepared(conn, name.c_str(), count, values, nullptr, nullptr, 0);
}

bool PgQuery::send(PGconn* conn) const {
  return (name.empty()
              ? PQsendQueryParams(conn, text.c_str(), count, nullptr, values, nullptr, nullptr, 0)
              : PQsendQueryPrepared(conn, name.c_str(), count, values, nullptr, nullptr, 0)) == 1;
}

// The server runs it while the caller goes on.
void PgPipeline::send(const PgQuery& statement) {
  enter();
  if (!statement.send(conn_) || PQflush(conn_) != 0) {
    sync();
    errors_.fail(nullptr);
  }
  if (++sent_ >= kMostSent) sync();
}

void PgPipeline::send_prepare(const std::string& name, const std::string& text, int count) {
  enter();
  if (PQsendPrepare(conn_, name.c_str(), text.c_str(), count, nullptr) != 1) {
    sync();
    errors_.fail(nullptr);
  }
}

void PgPipeline::enter() {
  if (open_) return;
  if (PQenterPipelineMode(conn_) != 1) errors_.fail(nullptr);
  open_ = true;
}

void PgPipeline::sync() {
  if (!open_) return;
  open_ = false;
  sent_ = 0;
  PgResult failure;
  const bool synced = PQpipelineSync(conn_) == 1 && drain(nullptr, 0, failure);
  leave(synced, failure.get());
}

// `count` and `at` look alike to clang-tidy; the one call names them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void PgPipeline::exchange(const PgQuery& query, const char* const* steps, std::size_t count,
                          std::size_t at, PgResult* results) {
  if (PQenterPipelineMode(conn_) != 1) errors_.fail(nullptr);
  bool sent = true;
  for (std::size_t i = 0; i < count && sent; ++i) {
    sent = i == at
               ? query.send(conn_)
               : PQsendQueryParams(conn_, steps[i], 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
  }
  PgResult failure;
  const bool synced = sent && PQpipelineSync(conn_) == 1 && drain(results, count, failure);
  leave(synced, nullptr);
}

// libpq's message is taken before the pipeline is left: leaving it while
// results are still awaited (the connection lost) adds a complaint of its
// own, which says nothing of what happened.
void PgPipeline::leave(bool synced, const PGresult* failure) {
  const std::string message = synced ? std::string() : PQerrorMessage(conn_);
  PQexitPipelineMode(conn_);
  if (failure != nullptr) errors_.fail(failure);
  if (!synced) errors_.fail_connection(message.c_str());
}

// Each statement's results are followed by a null; the sync ends them all.
bool PgPipeline::drain(PgResult* by_statement, std::size_t count, PgResult& failure) {
  std::size_t statement = 0;
  while (true) {
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) {
      if (PQstatus(conn_) == CONNECTION_BAD) return false;
      ++statement;
      continue;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_PIPELINE_SYNC) {
      PQclear(result);
      return true;
    }
    if (statement < count && !by_statement[statement]) {
      by_statement[statement].reset(result);
    } else if (status == PGRES_FATAL_ERROR && !failure) {
      failure.reset(result);
    } else {
      PQclear(result);
    }
  }
}

}  // namespace duvak::sql
