// What a loan's payments ledger (LIB) comes to, as the procedure's ledger
// scan counts it, read by the host's own statement: for the accounts and the
// projection that tell why the ledger capped a capital part.
#pragma once

#include "host/records.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// The sum over the LIB rows of the loan's employee and number (MSP.EMPLEADO,
// MSP.N_PRESTAMO), in date order, of
// LIB.Valor − LIB.Excluido for each row with a LIB.Marca that is not all
// blanks and a LIB.Valor above 0 (a NULL value or excluded part counts as 0).
// Throws sql::SqlError.
double ledger_payments(sql::Connection& db, const MspRecord& loan);

}  // namespace duvak
