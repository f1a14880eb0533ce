#include "cli/writing_command.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_error.hpp"
#include "cli/database.hpp"
#include "cli/exit_codes.hpp"
#include "cli/lifecycle_advice.hpp"
#include "refhost/period.hpp"
#include "refhost/row_reader.hpp"
#include "settle/lifecycle.hpp"
#include "settle/settle.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// A commit whose answer was lost: a connection of its own asks whether it
// was made. Made, the command is done; not made, or where that cannot be
// told, the command fails and says which.
int lost_commit(const Writing& writing, const sql::SqlError& e) {
  std::optional<bool> made;
  try {
    const std::unique_ptr<sql::Connection> fresh =
        connect(writing.database, sql::OpenMode::kExisting);
    made = writing.made(*fresh, e);
  } catch (const std::exception&) {
  }
  const std::string error = "database error: " + std::string(e.what());
  if (made && *made) {
    say(error);
    say(writing.told(e, true));
    return kOk;
  }
  throw CommandError(kFailure, error + "; " + writing.told(e, made));
}

}  // namespace

int run_writing(Writing& writing, const std::function<int()>& body) {
  const auto ending = [&writing](const std::string& text) { return text + "; " + writing.nothing; };
  catch_interrupts(writing.words);
  try {
    const int code = body();
    if (interrupted_too_late())
      say("interrupted too late: " + writing.words.change + " was stored");
    return code;
  } catch (const Cancelled&) {
    throw CommandError(kInterrupted,
                       writing.words.change + " was interrupted; " + writing.words.left);
  } catch (const CommandError& e) {
    if (e.code() != kFailure) throw;
    throw CommandError(kFailure, ending(e.what()));
  } catch (const sql::Busy& e) {
    throw CommandError(
        kBusy,
        ending(std::string("these loans are locked by another process or run (") + e.what() + ")"));
  } catch (const sql::SqlError& e) {
    if (e.failure() == sql::Failure::kCommitUnknown && writing.made) return lost_commit(writing, e);
    if (e.failure() == sql::Failure::kDamaged || e.failure() == sql::Failure::kReadOnly ||
        e.failure() == sql::Failure::kNotADatabase) {
      throw CommandError(kFailure, ending(database_failure(writing.database, e).what()));
    }
    throw CommandError(kFailure, ending("database error: " + std::string(e.what())));
  } catch (const UnknownPeriod& e) {
    throw CommandError(kUnknownKey, std::string(e.what()) + "; the periods are: " +
                                        (e.known().empty() ? "none" : joined(e.known())));
  } catch (const UnknownLoans& e) {
    throw CommandError(kUnknownKey, e.what());
  } catch (const LoansBusy& e) {
    throw CommandError(kBusy, e.what());
  } catch (const AlreadySettled& e) {
    throw CommandError(kAlreadySettled, advised(e));
  } catch (const RunNotCurrent& e) {
    throw CommandError(kRunNotCurrent, advised(e));
  } catch (const PeriodIncomplete& e) {
    throw CommandError(kPeriodIncomplete, advised(e));
  } catch (const OutputFailed& e) {
    throw CommandError(kOutputFailed,
                       ending(std::string("the report could not be written (") + e.what() + ")"));
  } catch (const ThreadsNotStarted& e) {
    throw CommandError(kFailure, ending(e.what()) + "; settle again with fewer --jobs");
  } catch (const BadPeriod& e) {
    throw CommandError(kBadPeriod, ending(e.what()));
  } catch (const BadData& e) {
    throw CommandError(kFailure, ending(e.what()));
  }
}

}  // namespace duvak::cli
