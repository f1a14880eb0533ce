// The floor of a settlement on PostgreSQL: the ledger and rates statements a
// run submitted, replayed through libpq with nothing else.
//
//   settle_floor_pg CONNINFO CONNECTIONS [--distinct] < run.json
//
// Standard input is the `duvak settle --format json` output of the run: each
// statement of its "sql" arrays is sent as a client sends a statement it has
// not prepared (PQexecParams, text results) and all its rows are fetched, on
// CONNECTIONS connections at once, each a read-only repeatable-read
// transaction running its share of the statements in order. With --distinct
// each different text is sent once: what a run costs whose repeated
// statements are answered from memory. Prints the statements, rows and
// seconds of the replay, connecting left out.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_statements.hpp"

namespace {

constexpr const char* kBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

[[noreturn]] void die(const std::string& message) {
  std::cerr << "settle_floor_pg: " << message << '\n';
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): called before any thread starts
}

bool run(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

// One connection's share of the replay: the rows it read, the bytes of their
// values (so that none is left unread) and whether its connection held.
struct Share {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t rows = 0;
  std::size_t bytes = 0;
  bool failed = false;
};

// Sends the statements of the share in order, reading every row; a statement
// that fails ends its transaction, and a new one goes on.
void replay(PGconn* conn, const std::vector<std::string>& statements, Share& share) {
  for (std::size_t i = share.begin; i < share.end && !share.failed; ++i) {
    PGresult* r =
        PQexecParams(conn, statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      const int n = PQntuples(r);
      const int columns = PQnfields(r);
      for (int row = 0; row < n; ++row) {
        for (int c = 0; c < columns; ++c)
          share.bytes += static_cast<std::size_t>(PQgetlength(r, row, c));
      }
      share.rows += static_cast<std::size_t>(n);
    } else {
      share.failed = !run(conn, "ROLLBACK") || !run(conn, kBegin);
    }
    PQclear(r);
  }
}

}  // namespace

int main(int argc, char** argv) try {
  const bool distinct = argc == 4 && std::string(argv[3]) == "--distinct";
  if (argc < 3 || (argc == 4 && !distinct) || argc > 4)
    die("usage: settle_floor_pg CONNINFO CONNECTIONS [--distinct] < run.json");
  const int connections = std::atoi(argv[2]);
  if (connections < 1) die("CONNECTIONS must be 1 or more");

  std::vector<std::string> statements = duvak::bench::read_statements(std::cin);
  if (distinct) {
    std::set<std::string> seen;
    std::erase_if(statements, [&](const std::string& s) { return !seen.insert(s).second; });
  }

  std::vector<PGconn*> conns;
  for (int i = 0; i < connections; ++i) {
    PGconn* conn = PQconnectdb(argv[1]);
    if (PQstatus(conn) != CONNECTION_OK) die(PQerrorMessage(conn));
    if (!run(conn, kBegin)) die(PQerrorMessage(conn));
    conns.push_back(conn);
  }

  std::vector<Share> shares(conns.size());
  const std::size_t each = (statements.size() + conns.size() - 1) / conns.size();
  for (std::size_t t = 0; t < shares.size(); ++t) {
    shares[t].begin = std::min(statements.size(), t * each);
    shares[t].end = std::min(statements.size(), (t + 1) * each);
  }
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < conns.size(); ++t)
    threads.emplace_back([&, t] { replay(conns[t], statements, shares[t]); });
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::size_t rows = 0;
  std::size_t bytes = 0;
  for (const Share& share : shares) {
    if (share.failed) die("a connection failed during the replay");
    rows += share.rows;
    bytes += share.bytes;
  }
  std::printf("statements %zu rows %zu seconds %.3f (%zu bytes)\n", statements.size(), rows,
              seconds, bytes);
  for (PGconn* conn : conns) PQfinish(conn);
  return 0;
} catch (const std::exception& e) {
  die(e.what());
}
