// The floor of a settlement: the ledger and rates statements a run submitted,
// replayed through the SQLite C API on the same database with nothing else.
//
//   settle_floor DB PERIOD [--prepare-each] < statements.json
//
// Standard input is the `duvak settle --format json` output of the run. Each
// statement of its "sql" arrays is stepped, the ledger's rows to the end, the
// rates' rows up to the first one past the payroll month, as the procedure
// reads them, and every column of every row is read. Statements that differ
// only in their string literals share one statement, prepared once with a
// parameter for each literal, whose literals are bound: what a host costs
// that prepares each statement shape once and reads every row it steps. The
// shapes are found before the clock starts. With --prepare-each every
// statement is prepared as written and finalized after its rows (the floor
// of a host that prepares every statement it is given). Prints the
// statements, shapes, rows and seconds of the replay.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/run_statements.hpp"
#include "sql/sql_tokens.hpp"
#include "sql/sqlite_connection.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "settle_floor: " << message << '\n';
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the tool runs on one thread
}

// A statement of the run as the replay runs it: the prepared statement of its
// shape and the literals to bind, or its own text where it has no shape.
struct Replayed {
  sqlite3_stmt* shaped = nullptr;
  std::vector<std::string> literals;
  const std::string* text = nullptr;
  bool rates = false;
};

// The month of an ISO date's text as year * 12 + month.
int month_of(const char* f) {
  const auto d = [f](int i) { return f[i] - '0'; };
  return (d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3)) * 12 + d(5) * 10 + d(6);
}

// Reads the rows of a stepped statement as the procedure reads them: a
// ledger statement to its end, a rates statement up to its first row past
// the payroll month. Returns the rows read; `sink` takes their values, so
// that none is left unread.
std::size_t read_rows(sqlite3_stmt* s, bool rates, int payroll_month, double& sink) {
  const int columns = sqlite3_column_count(s);
  std::size_t rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
        sink += sqlite3_column_bytes(s, c);
      } else {
        sink += sqlite3_column_double(s, c);
      }
    }
    if (rates) {
      // FECHA is the second column of MNDC: YYYY-MM-DD, its digits read as
      // they stand (the floor's own reading costs next to nothing).
      const char* f = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      if (f != nullptr && sqlite3_column_bytes(s, 1) >= 7 && month_of(f) >= payroll_month) {
        break;
      }
    }
  }
  return rows;
}

std::size_t replay(sqlite3* db, const Replayed& r, int payroll_month, double& sink) {
  if (r.shaped != nullptr) {
    sqlite3_stmt* s = r.shaped;
    sqlite3_reset(s);
    for (std::size_t i = 0; i < r.literals.size(); ++i) {
      const std::string& literal = r.literals[i];
      sqlite3_bind_text(s, static_cast<int>(i + 1), literal.data(),
                        static_cast<int>(literal.size()), SQLITE_STATIC);
    }
    return read_rows(s, r.rates, payroll_month, sink);
  }
  sqlite3_stmt* s = nullptr;
  const std::string& text = *r.text;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK)
    return 0;
  const std::size_t rows = read_rows(s, r.rates, payroll_month, sink);
  sqlite3_finalize(s);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const bool prepare_each = argc == 4 && std::string_view(argv[3]) == "--prepare-each";
  if (argc != 3 && !prepare_each) die("usage: settle_floor DB PERIOD [--prepare-each] < run.json");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    die(std::string("cannot open ") + argv[1]);
  }

  // The payroll month as year * 12 + month.
  sqlite3_stmt* period = nullptr;
  sqlite3_prepare_v2(db, "SELECT Ano, Mes FROM CPR WHERE Periodo = ?", -1, &period, nullptr);
  sqlite3_bind_text(period, 1, argv[2], -1, SQLITE_TRANSIENT);
  if (sqlite3_step(period) != SQLITE_ROW) die(std::string("no period ") + argv[2]);
  const int payroll_month = sqlite3_column_int(period, 0) * 12 + sqlite3_column_int(period, 1);
  sqlite3_finalize(period);

  const std::vector<std::string> statements = duvak::bench::read_statements(std::cin);

  // Each statement's shape prepared once, before the clock starts.
  std::unordered_map<std::string, sqlite3_stmt*> shapes;
  std::vector<Replayed> replayed(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    Replayed& r = replayed[i];
    r.text = &statements[i];
    r.rates = statements[i].find(" MNDC ") != std::string::npos;
    if (prepare_each) continue;
    std::optional<duvak::sql::LiteralShape> shape =
        duvak::sql::literal_shape(statements[i], duvak::sql::kSqliteDialect);
    if (!shape) continue;
    sqlite3_stmt*& prepared = shapes[shape->text];
    if (prepared == nullptr &&
        sqlite3_prepare_v2(db, shape->text.c_str(), static_cast<int>(shape->text.size()), &prepared,
                           nullptr) != SQLITE_OK) {
      die("cannot prepare " + shape->text);
    }
    r.shaped = prepared;
    r.literals = std::move(shape->literals);
  }

  const auto began = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  double sink = 0;
  for (const Replayed& r : replayed) rows += replay(db, r, payroll_month, sink);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("statements %zu shapes %zu rows %zu seconds %.3f (%g)\n", statements.size(),
              shapes.size(), rows, seconds, sink > 0 ? 1.0 : 0.0);
  for (auto& [text, prepared] : shapes) sqlite3_finalize(prepared);
  sqlite3_close(db);
  return 0;
}
