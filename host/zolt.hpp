// The host's data library for C++ hosts: record buffers, globals, the result
// queue, the trace table and SQL access, as the procedure uses them.
//
// A host keeps one instance of every buffer, table, global and queue per
// thread and binds the calling thread's instance before it calls DUVAK
// (binding.hpp). The procedure reads and writes the buffers in place; it
// creates no record and owns none. This interface is a thin layer over the C
// one (host.h), compiled with the host: header only, so that a host built
// with any C++ compiler can use it. A method may throw: the adapter catches
// the exception and the call ends where it stands.
#pragma once

#include <string>
#include <string_view>

#include "records.hpp"

namespace duvak {

// The two tables the procedure reads with SQL.
enum class SqlTable { kLib = DUVAK_TABLE_LIB, kMndc = DUVAK_TABLE_MNDC };

// What a submitted statement left behind: `error` is empty when the statement
// was accepted; `driver_error` is the SQL driver's own text for the failure.
struct SqlOutcome {
  std::string error;
  std::string driver_error;
};

// The user's answer to a modal stop message.
enum class StopChoice {
  kEndProgram = DUVAK_STOP_END_PROGRAM,  // the host ends the run; the procedure returns at once
  kGoOn = DUVAK_STOP_GO_ON,              // the procedure continues after the message
};

class Zolt {
 public:
  virtual ~Zolt() = default;

  // Current record buffers, positioned by the host before the call. They stay
  // valid and at the same address for the whole call.
  virtual MspRecord& msp() = 0;
  virtual CmpRecord& cmp() = 0;
  virtual CprRecord& cpr() = 0;
  virtual TnmRecord& tnm() = 0;
  virtual MamRecord& mam() = 0;
  virtual LibRecord& lib() = 0;    // filled by next_row(SqlTable::kLib)
  virtual MndcRecord& mndc() = 0;  // filled by next_row(SqlTable::kMndc)
  virtual RruRecord& rru() = 0;    // set RRU:Texto here, then add_rru()
  virtual Globals& glo() = 0;

  // Rewrites the current loan record from the MSP buffer. The outcome is not
  // reported; a host that cannot store it records the failure itself.
  virtual void rewrite_msp() = 0;

  // Appends the RRU buffer to the trace table as a new row. Rows are only
  // appended, never read back. The outcome is not reported.
  virtual void add_rru() = 0;

  // Appends the GLO:TAB_N buffer (Concepto and Valor) to the result queue as
  // a new entry. Entries already in the queue are never read or changed.
  virtual void add_tab_n() = 0;

  // Submits an SQL statement on the table. Afterwards next_row delivers its
  // rows in the statement's order. A failed statement delivers no row.
  virtual SqlOutcome submit_sql(SqlTable table, std::string_view statement) = 0;

  // Fills the table's record buffer with the next row of the last statement
  // submitted on it. Returns false when no row is delivered: the end of the
  // rows, a failed statement, or no statement at all.
  virtual bool next_row(SqlTable table) = 0;

  // Puts the text on the system clipboard. Never read back.
  virtual void set_clipboard(std::string_view text) = 0;

  // Shows a modal stop message that lets the user end the program or go on.
  virtual StopChoice stop(std::string_view message) = 0;

  // Told at the end of every call with its status (host.h,
  // duvak_last_call_status): after DUVAK_FAILED the entries the call added to
  // the result queue are a part only and must be discarded. By default
  // nothing is done; an exception thrown here is ignored.
  virtual void call_ended(int status) { static_cast<void>(status); }
};

}  // namespace duvak
