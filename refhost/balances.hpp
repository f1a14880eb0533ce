// The balances the utility library gives (O_SLDMSP), from SALDOS.
//
// The balance of a loan and concept is the SALDOS row whose options equal
// the call's (an omitted option matches NULL); else the row of the loan and
// concept whose three options are all NULL; else MSP.Valor less MSP.ACUM_PAG
// of the loan; 0 for a loan that does not exist. The SALDOS rows of a loan
// are read once per call, on its first balance; for the loan being settled
// MSP.Valor and MSP.ACUM_PAG are the values read when its record was
// positioned (the procedure never changes them in the table).
//
// The SALDOS rows of several loans can be read ahead in one statement
// (read_ahead), where a statement is a round trip to a server; a loan read
// ahead takes its rows from there on its first balance, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/row_reader.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

class Balances {
 public:
  // The rows come from `rows` when given: a statement with the columns
  // Concepto, Opc1, Opc2, Opc3 and Saldo, the loan its parameter 1.
  explicit Balances(sql::Connection& db, const std::optional<std::string>& rows = std::nullopt);
  ~Balances();
  Balances(const Balances&) = delete;
  Balances& operator=(const Balances&) = delete;

  // A new call: no SALDOS rows read, no loan positioned.
  void forget();
  // The loan being settled, with MSP.Valor and MSP.ACUM_PAG as positioned.
  void positioned(std::string_view loan, double valor, double acum_pag);

  // The balance of the loan and concept. Throws BadData and sql::SqlError.
  double balance(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                 std::uint8_t option2, std::optional<std::uint8_t> option3);

  // Reads the SALDOS rows of the loans in one statement, in place of what
  // was read ahead before; a loan without rows is kept as one. Throws
  // sql::SqlError, and then nothing is kept.
  void read_ahead(std::span<const std::string> loans);
  // Forgets what was read ahead.
  void forget_read_ahead();

  // Leaves no query standing on a row between loans.
  void reset_queries();

 private:
  struct Row;
  // The SALDOS rows of one loan, read on its first balance of the call.
  struct LoanRows {
    std::string loan;
    std::vector<Row> rows;
  };
  const std::vector<Row>& rows_of(std::string_view loan);
  // The read-ahead statement for this many loans, prepared on first use.
  sql::Statement& ahead_statement(std::size_t loans);

  sql::Connection& db_;

  std::unique_ptr<sql::Statement> loan_balances_;  // the SALDOS rows of a loan
  std::unique_ptr<sql::Statement> loan_balance_;   // MSP.Valor and MSP.ACUM_PAG of a loan
  std::unique_ptr<LoanRows> read_;                 // none until the call asks for a balance
  // The read-ahead statements by their number of loans.
  std::map<std::size_t, std::unique_ptr<sql::Statement>> ahead_statements_;
  std::map<std::string, std::vector<Row>, std::less<>> ahead_;  // the rows read ahead, by loan
  std::optional<std::string> positioned_loan_;                  // none: not positioned on a loan
  double positioned_valor_ = 0;
  double positioned_acum_pag_ = 0;
};

}  // namespace duvak
