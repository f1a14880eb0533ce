// The exit codes of the duvak command.
#pragma once

namespace duvak::cli {

enum ExitCode : int {
  kOk = 0,
  kFailure = 1,             // the database failed, or an error inside the program
  kUsage = 2,               // the command line is wrong
  kSkippedLoans = 3,        // the run was committed, but some loans were skipped for bad data
  kNoSuchFile = 4,          // the database file does not exist
  kNotPayrollDatabase = 5,  // the file is not a payroll database
  kUnknownKey = 6,          // no such period, loan or run, or no trace rows of it
  kEndedAtStop = 7,         // the user ended the run at a stop message; nothing was written
  kInterrupted = 130,       // interrupted (SIGINT, SIGTERM, SIGHUP); nothing was written
  kBusy = 8,                // the loans were locked by another process or run; nothing was written
  // The run was stored, but the engine rejected some of the procedure's
  // statements (the loans are named on standard error).
  kFailedStatements = 9,
  kOutputFailed = 10,  // the output could not be written (a settle's report: nothing was written)
  // Some of the loans already have a current or closed result for the period
  // (settle without --replace, or a replace of a closed one); nothing was written.
  kAlreadySettled = 11,
  kRunNotCurrent = 12,     // the run is replaced, reverted or closed; nothing was changed
  kPeriodIncomplete = 13,  // close: loans skipped or not settled (--force closes what there is)
  kBadPeriod = 14,         // the period's own rows are bad data; no loan was settled
};

}  // namespace duvak::cli
