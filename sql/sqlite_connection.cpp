#include "sql/sqlite_connection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace duvak::sql {

namespace {

// What a primary result code says failed. SQLITE_ERROR is the engine's
// answer to a statement it cannot run (a syntax error, no such table or
// column, a function's error); the others that reject a statement name the
// statement's own fault. Everything else is the engine's.
Failure failure_of(int code) {
  // The low byte is the primary code, so an extended code lands in the same case: 2067 (a unique
  // constraint) & 0xff is 19, SQLITE_CONSTRAINT.
  switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_AUTH:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return Failure::kStatement;
    case SQLITE_READONLY:
      return Failure::kReadOnly;
    case SQLITE_CORRUPT:
      return Failure::kDamaged;
    case SQLITE_NOTADB:
      return Failure::kNotADatabase;
    default:
      return Failure::kEngine;
  }
}

[[noreturn]] void throw_code(int code, std::string driver) {
  if ((code & 0xff) == SQLITE_BUSY) throw Busy(sqlite3_errstr(code), std::move(driver));
  throw SqlError(sqlite3_errstr(code), std::move(driver), failure_of(code));
}

// The message belongs to the handle's most recent call, so this must run before another call on
// the same connection replaces it.
[[noreturn]] void fail(sqlite3* db, int code) {
  throw_code(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

int length_of(std::string_view text) {
  // SQLite takes lengths as int and reads a negative one as "up to the first zero byte", so a size
  // that does not fit must be stopped before the cast.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw SqlError("string or blob too big", "a text longer than the engine accepts",
                   Failure::kStatement);
  }
  return static_cast<int>(text.size());
}

// INTEGER PRIMARY KEY makes the column an alias of SQLite's rowid, the number last_insert_id
// returns. The leading space of key_ordered lets it follow a table definition's closing
// parenthesis directly.
constexpr ColumnTypes kTypes{.text = "TEXT",
                             .date = "TEXT",
                             .real = "REAL",
                             .integer = "INTEGER",
                             .big_integer = "INTEGER",
                             .row_id = "INTEGER PRIMARY KEY",
                             .key_ordered = " WITHOUT ROWID"};

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind_null(int index) override { check(sqlite3_bind_null(stmt_, index)); }
  void bind_integer(int index, std::int64_t value) override {
    check(sqlite3_bind_int64(stmt_, index, value));
  }
  void bind_real(int index, double value) override {
    check(sqlite3_bind_double(stmt_, index, value));
  }
  void bind_text(int index, std::string_view value) override {
    check(sqlite3_bind_text(stmt_, index, value.data(), length_of(value), SQLITE_TRANSIENT));
  }
  void bind_kept_text(int index, std::string_view value) override {
    check(sqlite3_bind_text(stmt_, index, value.data(), length_of(value), SQLITE_STATIC));
  }

  bool step() override {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Ends the failed run so the statement can be used again. The reset reports the step's error
    // once more, so fail still reads the right message.
    sqlite3_reset(stmt_);
    fail(db_, code);
  }

  // The result is ignored because it only repeats an error that step has already thrown. Bound
  // values survive a reset.
  void reset() override { sqlite3_reset(stmt_); }
  bool read_only() const { return sqlite3_stmt_readonly(stmt_) != 0; }

  int column_count() override { return sqlite3_column_count(stmt_); }
  std::string column_name(int column) override {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? name : "";
  }
  ValueType column_type(int column) const override {
    return type_of(sqlite3_column_type(stmt_, column));
  }
  // The column's value asked for once: the engine's checks of a column call
  // (the statement, the index, its memory) cost more than reading the value.
  ValueType column_type_text(int column, std::string_view& text) const override {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const ValueType type = type_of(sqlite3_value_type(value));
    if (type == ValueType::kText) {
      const unsigned char* chars = sqlite3_value_text(value);
      text = chars == nullptr
                 ? std::string_view()
                 : std::string_view(reinterpret_cast<const char*>(chars),
                                    static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    return type;
  }
  ValueType column_type_real(int column, double& real) const override {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const ValueType type = type_of(sqlite3_value_type(value));
    if (type == ValueType::kReal) real = sqlite3_value_double(value);
    return type;
  }
  static ValueType type_of(int code) {
    switch (code) {
      case SQLITE_INTEGER:
        return ValueType::kInteger;
      case SQLITE_FLOAT:
        return ValueType::kReal;
      case SQLITE_TEXT:
        return ValueType::kText;
      case SQLITE_BLOB:
        return ValueType::kBlob;
      default:
        return ValueType::kNull;
    }
  }
  std::int64_t column_integer(int column) const override {
    return sqlite3_column_int64(stmt_, column);
  }
  double column_real(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string_view column_text(int column) const override {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  void check(int code) {
    if (code != SQLITE_OK) fail(db_, code);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

constexpr std::array<const char*, 4> kFileSuffixes = {"", "-journal", "-wal", "-shm"};

// The names of the scratch copies alive, for remove_scratch_files_now(): a
// slot's name is whole while the slot is kHeld, and a slot is taken and
// given back without a lock, so that a signal handler may read them.
enum SlotState : int { kFree, kTaking, kHeld };
constexpr std::size_t kNameRoom = 4096;
struct ScratchSlot {
  std::atomic<int> state{kFree};
  std::array<char, kNameRoom> name{};
};
constinit std::array<ScratchSlot, 16> g_scratch_slots{};

// Takes a slot for the name: its index, or -1 when none is free or the name
// (with a suffix) does not fit.
int hold_scratch_name(const std::string& name) {
  if (name.size() + 16 > kNameRoom) return -1;
  for (std::size_t i = 0; i < g_scratch_slots.size(); ++i) {
    ScratchSlot& slot = g_scratch_slots[i];
    int free = kFree;
    if (!slot.state.compare_exchange_strong(free, kTaking)) continue;
    std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
    slot.state.store(kHeld);
    return static_cast<int>(i);
  }
  return -1;
}

// A copy of the database in a file of the temporary folder (TMPDIR, else
// /tmp), removed with its journal files when the copy goes, or by
// remove_scratch_files_now() when a signal ends the process first.
class SqliteScratchCopy final : public ScratchCopy {
 public:
  explicit SqliteScratchCopy(std::string path)
      : path_(std::move(path)), slot_(hold_scratch_name(path_)) {}
  ~SqliteScratchCopy() override {
    std::error_code ignored;
    for (const char* suffix : kFileSuffixes) std::filesystem::remove(path_ + suffix, ignored);
    if (slot_ >= 0) g_scratch_slots[static_cast<std::size_t>(slot_)].state.store(kFree);
  }
  SqliteScratchCopy(const SqliteScratchCopy&) = delete;
  SqliteScratchCopy& operator=(const SqliteScratchCopy&) = delete;

  std::unique_ptr<Connection> connect() override { return open_sqlite(path_, OpenMode::kExisting); }

  // An empty file of a name of its own, which the copy is made into.
  static std::string new_file() {
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    std::string pattern = folder + "/duvak-schedule-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      throw SqlError("cannot make a scratch copy",
                     "cannot make a file in " + folder + " (" +
                         std::error_code(errno, std::generic_category()).message() + ")");
    }
    ::close(fd);
    return pattern;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_;  // in g_scratch_slots; -1: none
};

// While a write transaction lasts, and through its commit with the
// checkpoint that copies the log into the database file, asks the kernel
// every twentieth of a second to start writing out the pages written to the
// log and to the file since. A large run's pages then reach the disk while
// the run (or the copy) goes on, and the syncs of the commit and of the
// checkpoint find little left to wait for. Only a hint: it waits for
// nothing and changes nothing that the engine writes; what makes a commit
// durable is still the engine's own sync. Where the system has no such
// hint, nothing is done.
//
// The log is opened for the hint and closed after. The database file is
// not: closing any descriptor of it would drop the locks that the engine's
// connections of this process hold on it. The hint takes one of the
// engine's own descriptors of the file instead (found in /proc/self/fd by
// the file's device and inode) and never closes it. Should the engine close
// that one and the number be given to another file between the check and
// the hint, that file gets a hint it did not need, and nothing else.
class Writeback {
 public:
  static constexpr std::chrono::milliseconds kInterval{50};

  explicit Writeback(sqlite3* db) {
#if defined(__linux__)
    const char* main = sqlite3_db_filename(db, "main");
    if (main == nullptr || *main == '\0') return;  // a database of memory alone
    struct stat file {};
    if (::stat(main, &file) != 0) return;
    device_ = file.st_dev;
    inode_ = file.st_ino;
    log_ = sqlite3_filename_wal(main);
    try {
      thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    } catch (const std::system_error&) {
      // No thread: the transaction goes on without the hints.
    }
#else
    (void)db;
#endif
  }
  // Stops the hints, and waits for the thread (std::jthread).
  ~Writeback() = default;
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

 private:
#if defined(__linux__)
  void run(const std::stop_token& stop) {
    int log = -1;   // opened here; the log may be made only after the transaction began
    int file = -1;  // the engine's
    std::mutex mutex;
    std::condition_variable_any tick;
    std::unique_lock lock(mutex);
    while (!tick.wait_for(lock, stop, kInterval, [&stop] { return stop.stop_requested(); })) {
      if (log < 0) log = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
      if (log >= 0) ::sync_file_range(log, 0, 0, SYNC_FILE_RANGE_WRITE);
      if (!is_the_file(file)) file = engine_descriptor();
      if (file >= 0) ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (log >= 0) ::close(log);
  }

  bool is_the_file(int fd) const {
    struct stat held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && held.st_dev == device_ && held.st_ino == inode_;
  }

  // A descriptor of the database file that the process holds open, or -1.
  int engine_descriptor() const {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      int fd = -1;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
      if (error == std::errc() && end == name.data() + name.size() && fd != ::dirfd(folder) &&
          is_the_file(fd)) {
        found = fd;
        break;
      }
    }
    ::closedir(folder);
    return found;
  }

  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string log_;
#endif
  std::jthread thread_;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    writeback_.reset();
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  std::unique_ptr<Statement> prepare(std::string_view statement) override {
    return prepare_one(statement);
  }

  std::unique_ptr<Statement> prepare_query(std::string_view statement) override {
    std::unique_ptr<SqliteStatement> prepared = prepare_one(statement);
    // The statement is compiled but not yet stepped, so a refused one has changed nothing; the
    // unique_ptr finalizes it.
    if (!prepared->read_only()) throw NotAQuery();
    return prepared;
  }

  std::optional<LiteralShape> literal_shape(std::string_view statement) const override {
    // The qualified name reaches the free function; a bare literal_shape would find this member
    // instead.
    return sql::literal_shape(statement, kSqliteDialect);
  }

  // The write transaction, taken at once, already holds every row.
  void lock_rows(std::string_view, std::string_view, const std::vector<std::string>&) override {}

  const Dialect& dialect() const override { return kSqliteDialect; }
  const ColumnTypes& column_types() const override { return kTypes; }
  // Writers never overlap: a transaction's row ids follow each other.
  bool concurrent_writers() const override { return false; }
  std::string_view create_view() const override { return "CREATE VIEW IF NOT EXISTS"; }
  std::string rounded(std::string_view expression, int places) const override {
    return "ROUND(" + std::string(expression) + ", " + std::to_string(places) + ")";
  }

  void execute(std::string_view script) override {
    // sqlite3_exec needs a zero-terminated text, which a view does not promise. It stops at the
    // first failing statement, and without an enclosing transaction the earlier ones stay in
    // effect.
    const std::string text(script);
    char* message = nullptr;
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
      // The message is copied before its buffer is freed.
      const std::string driver = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw_code(code, driver);
    }
  }

  // Each index is read for at most about a thousand rows, and the rest
  // estimated, so that the cost does not grow with the table. The
  // statistics are the indexes', whatever the columns.
  void analyze(std::string_view table, std::string_view) override {
    execute("PRAGMA analysis_limit = 1000; ANALYZE " + std::string(table) +
            "; PRAGMA analysis_limit = 0");
  }

  void begin_write() override {
    execute("BEGIN IMMEDIATE");
    writeback_ = std::make_unique<Writeback>(db_);
  }
  void begin_read() override { execute("BEGIN DEFERRED"); }
  void commit() override {
    // The hints go on through the checkpoint that the commit may make.
    const std::unique_ptr<Writeback> writeback = std::move(writeback_);
    execute("COMMIT");
  }
  void rollback() override {
    const std::unique_ptr<Writeback> writeback = std::move(writeback_);
    if (sqlite3_get_autocommit(db_) == 0) execute("ROLLBACK");
  }

  // Write-ahead logging: the writer's pages go to the log, readers keep their
  // snapshot, and a run that never commits leaves the database as it was.
  void allow_concurrent_readers() override {
    auto mode = prepare("PRAGMA journal_mode = WAL");
    const std::string got = mode->step() ? std::string(mode->column_text(0)) : std::string();
    if (got != "wal") {
      throw SqlError("cannot share the database",
                     "the journal mode stays '" + got +
                         "'; readers of their own need a database file with "
                         "write-ahead logging");
    }
  }

  std::int64_t last_insert_id() override { return sqlite3_last_insert_rowid(db_); }

  // The database copied whole into an empty file, as a read-only connection
  // can too.
  std::unique_ptr<ScratchCopy> scratch_copy() override {
    auto copy = std::make_unique<SqliteScratchCopy>(SqliteScratchCopy::new_file());
    auto vacuum = prepare("VACUUM INTO ?");
    vacuum->bind_text(1, copy->path());
    vacuum->step();
    return copy;
  }

  std::vector<std::string> table_names() override {
    // A bare _ in LIKE matches any character, so without the escape a table named sqlites would be
    // left out as well.
    auto statement = prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
        " ORDER BY name");
    std::vector<std::string> names;
    while (statement->step()) names.emplace_back(statement->column_text(0));
    return names;
  }

 private:
  std::unique_ptr<SqliteStatement> prepare_one(std::string_view statement) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v2(db_, statement.data(), length_of(statement), &stmt, &tail);
    if (code != SQLITE_OK) fail(db_, code);
    // Blank text or a lone comment compiles without error but yields no statement.
    if (stmt == nullptr) {
      throw SqlError("empty statement", "the text holds no SQL statement", Failure::kStatement);
    }
    // Ownership is taken before the tail is checked, so the throw below finalizes the statement.
    auto prepared = std::make_unique<SqliteStatement>(db_, stmt);
    // The tail starts just past the first statement: for "SELECT 1; SELECT 2" used is 9, and the
    // rest, " SELECT 2", is refused.
    const std::size_t used = static_cast<std::size_t>(tail - statement.data());
    if (!only_separators(statement.substr(used), kSqliteDialect)) {
      throw SqlError("statement refused", "the text holds more than one statement",
                     Failure::kStatement);
    }
    return prepared;
  }

  sqlite3* db_;
  std::unique_ptr<Writeback> writeback_;  // while a write transaction lasts
};

}  // namespace

void remove_scratch_files_now() noexcept {
  for (ScratchSlot& slot : g_scratch_slots) {
    if (slot.state.load() != kHeld) continue;
    std::array<char, kNameRoom> file{};
    const std::size_t length = std::strlen(slot.name.data());
    for (const char* suffix : kFileSuffixes) {
      std::memcpy(file.data(), slot.name.data(), length);
      std::memcpy(file.data() + length, suffix, std::strlen(suffix) + 1);
      unlink(file.data());
    }
  }
}

std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode) {
  // The engine's count of memory in use takes one lock for the whole process
  // at every allocation, which threads on connections of their own would
  // queue for. And each connection takes the first 2 MiB of its page cache
  // (at most its cache's size) in one allocation, instead of a page at a
  // time: a thread's page by page grew its allocator's heap in steps, each
  // one a change of the process's mappings that stalled every other
  // thread's page faults. Only possible before the engine's first use;
  // ignored after.
  static std::once_flag configured;
  std::call_once(configured, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, -2048);
  });
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::kCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::kExisting:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case OpenMode::kImmutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      break;
  }
  std::string name = path;
  if (mode == OpenMode::kImmutable) {
    // A URI of the file: the characters that a URI's path cannot hold as
    // they are, escaped.
    name = "file:";
    for (const char c : path) {
      if (c == '%' || c == '?' || c == '#') {
        static const char kHex[] = "0123456789ABCDEF";
        name += '%';
        name += kHex[static_cast<unsigned char>(c) >> 4];
        name += kHex[static_cast<unsigned char>(c) & 15];
      } else {
        name += c;
      }
    }
    name += "?immutable=1";
  }
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    const std::string driver = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    throw_code(code, driver);
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, 5000);
  return std::make_unique<SqliteConnection>(db);
}

}  // namespace duvak::sql
