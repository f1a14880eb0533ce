// The floor of a settlement: the ledger and rates statements a run submitted,
// replayed through the SQLite C API on the same database with nothing else.
//
//   settle_floor DB PERIOD < statements.json
//
// Standard input is the `duvak settle --format json` output of the run: each
// statement of its "sql" arrays is prepared and stepped, the ledger's rows to
// the end, the rates' rows up to the first one past the payroll month, as the
// procedure reads them. Prints the statements, rows and seconds of the replay.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/run_statements.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "settle_floor: " << message << '\n';
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the tool runs on one thread
}

// Steps one statement as the procedure reads it: a ledger statement to its
// end, a rates statement up to its first row past the payroll month. Returns
// the rows read; `sink` takes their values, so that none is left unread.
std::size_t replay(sqlite3* db, const std::string& text, int payroll_month, double& sink) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK)
    return 0;
  const bool rates = text.find(" MNDC ") != std::string::npos;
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
      // FECHA is the second column of MNDC: YYYY-MM-DD.
      const char* fecha = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      if (fecha != nullptr && std::atoi(fecha) * 12 + std::atoi(fecha + 5) >= payroll_month) break;
    }
  }
  sqlite3_finalize(s);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: settle_floor DB PERIOD < run.json");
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

  const auto began = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  double sink = 0;
  for (const std::string& text : statements) rows += replay(db, text, payroll_month, sink);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("statements %zu rows %zu seconds %.3f (%g)\n", statements.size(), rows, seconds,
              sink > 0 ? 1.0 : 0.0);
  sqlite3_close(db);
  return 0;
}
