#include "cli/writing_command.hpp"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_error.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/lifecycle_advice.hpp"
#include "refhost/period.hpp"
#include "refhost/row_reader.hpp"
#include "settle/lifecycle.hpp"
#include "settle/run_state.hpp"
#include "settle/settle.hpp"
#include "sql/connection_string.hpp"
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
  const std::string error = trf("database error: {0}", {in_reader_language(e.what())});
  if (made && *made) {
    say(error);
    say(writing.told(e, true));
    return kOk;
  }
  throw CommandError(kFailure, trf("{0}; {1}", {error, writing.told(e, made)}));
}

// Why the change that a SQLite file's write-ahead log holds could not all
// be copied into the file itself, and whether another process kept it from
// it (else a write of the file failed).
struct CheckpointLeft {
  std::string why;
  bool held = false;
};

// Nothing when the whole log was copied, or when the file keeps no log.
std::optional<CheckpointLeft> checkpoint_left(const std::string& database) {
  try {
    const std::unique_ptr<sql::Connection> db = open_database(database, sql::OpenMode::kExisting);
    // TRUNCATE waits for readers and writers, copies every frame of the log
    // and empties it; its answer is whether it was kept from it, the
    // frames in the log and those copied (-1 for a file that keeps no log).
    const std::unique_ptr<sql::Statement> checkpoint =
        db->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint->step()) return CheckpointLeft{tr("the engine gave no answer")};
    if (checkpoint->column_integer(0) != 0)
      return CheckpointLeft{tr("another process holds the database"), true};
    const std::int64_t frames = checkpoint->column_integer(1);
    const std::int64_t copied = checkpoint->column_integer(2);
    if (frames != copied) {
      return CheckpointLeft{trf("{0} of the log's {1} pages were copied",
                                {std::to_string(copied), std::to_string(frames)})};
    }
    return std::nullopt;
  } catch (const sql::SqlError& e) {
    return CheckpointLeft{e.error()};
  } catch (const std::exception& e) {
    return CheckpointLeft{e.what()};
  }
}

// A change committed to a SQLite file in write-ahead mode lives in DB-wal
// until a checkpoint copies it into DB. Once every connection of the command
// is closed, after a commit, the checkpoint is made and its answer checked:
// where it cannot finish (no room for DB to grow, another process holding
// the file) the change is stored still, and the person is told which file to
// keep with DB and how to finish it.
void finish_checkpoint(const Writing& writing) {
  if (run_state().load() != kCommitting || !opened_by_mode(writing.database)) return;
  const std::optional<CheckpointLeft> left = checkpoint_left(writing.database);
  if (!left) return;
  const std::string word = shell_word(writing.database);
  const std::initializer_list<std::string_view> values = {writing.words.change, writing.database,
                                                          left->why, word};
  if (left->held) {
    say(
        trf("warning: {0} was stored, but only in {1}-wal: it could not be copied into {1} ({2}); "
            "keep {1}-wal with {1}, since {1} alone lacks it; once the other process is done, "
            "any duvak command on the database, or sqlite3 {3} 'PRAGMA wal_checkpoint', copies "
            "it in",
            values));
    return;
  }
  say(
      trf("warning: {0} was stored, but only in {1}-wal: it could not be copied into {1} ({2}); "
          "keep {1}-wal with {1}, since {1} alone lacks it; once there is room, any duvak "
          "command on the database, or sqlite3 {3} 'PRAGMA wal_checkpoint', copies it in",
          values));
}

// A period whose own rows are bad data, as the command tells it: it cannot
// be settled, or closed.
std::string period_refused(const Writing& writing, const BadPeriod& e) {
  if (!writing.closes_period) return in_reader_language(e.what());
  return trf("period {0} cannot be closed: {1}",
             {e.period(), in_reader_language(e.error().what())});
}

}  // namespace

Writing::Writing()
    : words{tr("the run"), tr("writes nothing"), tr("nothing was written")},
      nothing(tr("nothing was changed")) {}

int run_writing(Writing& writing, const std::function<int()>& body) {
  const auto ending = [&writing](const std::string& text) {
    return trf("{0}; {1}", {text, writing.nothing});
  };
  catch_interrupts(writing.words);
  try {
    const int code = body();
    finish_checkpoint(writing);
    if (interrupted_too_late())
      say(trf("interrupted too late: {0} was stored", {writing.words.change}));
    return code;
  } catch (const Cancelled&) {
    throw CommandError(kInterrupted,
                       trf("{0} was interrupted; {1}", {writing.words.change, writing.words.left}));
  } catch (const CommandError& e) {
    if (e.code() != kFailure) throw;
    throw CommandError(kFailure, ending(e.what()));
  } catch (const sql::Busy& e) {
    throw CommandError(
        kBusy, ending(trf("these loans are locked by another process or run ({0})", {e.what()})));
  } catch (const sql::SqlError& e) {
    if (e.failure() == sql::Failure::kCommitUnknown && writing.made) return lost_commit(writing, e);
    if (e.failure() == sql::Failure::kDamaged || e.failure() == sql::Failure::kReadOnly ||
        e.failure() == sql::Failure::kNotADatabase) {
      throw CommandError(kFailure, ending(database_failure(writing.database, e).what()));
    }
    throw CommandError(kFailure,
                       ending(trf("database error: {0}", {in_reader_language(e.what())})));
  } catch (const UnknownPeriod& e) {
    throw CommandError(kUnknownKey, trf("{0}; the periods are: {1}",
                                        {in_reader_language(e.what()),
                                         e.known().empty() ? tr("none") : joined(e.known())}));
  } catch (const UnknownLoans& e) {
    throw CommandError(kUnknownKey, in_reader_language(e.what()));
  } catch (const LoansBusy& e) {
    throw CommandError(kBusy, in_reader_language(e.what()));
  } catch (const AlreadySettled& e) {
    throw CommandError(kAlreadySettled, advised(e));
  } catch (const RunNotCurrent& e) {
    throw CommandError(kRunNotCurrent, advised(e));
  } catch (const PeriodIncomplete& e) {
    throw CommandError(kPeriodIncomplete, advised(e));
  } catch (const OutputFailed& e) {
    throw CommandError(kOutputFailed,
                       ending(trf("the report could not be written ({0})", {e.what()})));
  } catch (const ThreadsNotStarted& e) {
    throw CommandError(kFailure, trf("{0}; settle again with fewer --jobs",
                                     {ending(in_reader_language(e.what()))}));
  } catch (const BadPeriod& e) {
    throw CommandError(kBadPeriod, ending(period_refused(writing, e)));
  } catch (const BadData& e) {
    throw CommandError(kFailure, ending(in_reader_language(e.what())));
  }
}

}  // namespace duvak::cli
