// A SQLite VFS that wraps the default one and fails the Nth read, write or
// sync, for the fault tests of the command. Preloaded into the command
// (LD_PRELOAD), it makes itself the default VFS before main runs, so that
// every file the engine opens goes through it: the database, its write-ahead
// log and its journal.
//
//   DUVAK_FAULT_OP     read, write or sync: the operations counted
//   DUVAK_FAULT_AT     the operation that fails, from 1 (none: only count)
//   DUVAK_FAULT_KEEP   when set, every operation of the kind after the Nth
//                      fails too, as on a disk that is gone
//   DUVAK_FAULT_COUNT  a file that receives, at exit, how many operations of
//                      the kind were made
//   DUVAK_FAULT_SIGNAL a signal number: the Nth operation does not fail, but
//                      the process sends itself the signal just before it
//                      (a run killed or interrupted at that point)
//   DUVAK_FAULT_TWICE  with a signal: sent twice
//   DUVAK_FAULT_SHORT  a failed read returns fewer bytes than asked (the rest
//                      zeros), as a read cut short by a device error does
//   DUVAK_FAULT_MAIN   when set, only the operations on the main database file
//                      are counted and failed, never those on its write-ahead
//                      log or journal: a device that has room for the log but
//                      not for the database file to grow into
//
// A failed read or write reports an I/O error and does nothing; a failed sync
// reports an I/O error after the data was written but not made durable.
#include <sqlite3.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { kRead, kWrite, kSync };

// Constant-initialized, since install() may run before the dynamic
// initializers of this file.
struct Config {
  Op op = Op::kRead;
  long at = 0;
  bool keep = false;
  const char* count_file = nullptr;
  int signal = 0;
  bool twice = false;
  bool short_read = false;
  bool main_only = false;
};

constinit Config g_config;
constinit std::atomic<long> g_count{0};
constinit sqlite3_vfs* g_real = nullptr;

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;  // lies right after this struct
  bool main;           // the main database file
};

// True when this operation of the kind, on the file, is to fail.
bool fails(sqlite3_file* file, Op op) {
  if (op != g_config.op) return false;
  if (g_config.main_only && !reinterpret_cast<FaultFile*>(file)->main) return false;
  const long n = ++g_count;
  if (g_config.signal != 0) {
    if (n == g_config.at) {
      raise(g_config.signal);
      if (g_config.twice) raise(g_config.signal);
    }
    return false;
  }
  return g_config.at > 0 && (n == g_config.at || (g_config.keep && n > g_config.at));
}

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int x_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int x_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (fails(f, Op::kRead)) {
    if (!g_config.short_read) return SQLITE_IOERR_READ;
    std::memset(buffer, 0, static_cast<std::size_t>(amount));
    return SQLITE_IOERR_SHORT_READ;
  }
  return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
}
int x_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (fails(f, Op::kWrite)) return SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (fails(f, Op::kSync)) return SQLITE_IOERR_FSYNC;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int x_lock(sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); }
int x_unlock(sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); }
int x_check_reserved_lock(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}
int x_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  // No memory-mapped pages: every read goes through x_read.
  *out = nullptr;
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    3,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* wrapper = reinterpret_cast<FaultFile*>(file);
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  wrapper->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const int code = g_real->xOpen(g_real, name, wrapper->real, flags, out_flags);
  wrapper->base.pMethods = wrapper->real->pMethods != nullptr ? &kMethods : nullptr;
  return code;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return g_real->xDelete(g_real, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real->xFullPathname(g_real, name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void x_dl_error(sqlite3_vfs*, int size, char* out) { g_real->xDlError(g_real, size, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_real->xDlSym(g_real, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int x_randomness(sqlite3_vfs*, int size, char* out) {
  return g_real->xRandomness(g_real, size, out);
}
int x_sleep(sqlite3_vfs*, int micros) { return g_real->xSleep(g_real, micros); }
int x_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int x_get_last_error(sqlite3_vfs*, int size, char* out) {
  return g_real->xGetLastError(g_real, size, out);
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_real->xCurrentTimeInt64(g_real, out);
}

constinit sqlite3_vfs g_vfs{};

void write_count() {
  if (g_config.count_file == nullptr) return;
  if (FILE* out = std::fopen(g_config.count_file, "w")) {
    std::fprintf(out, "%ld\n", g_count.load());
    std::fclose(out);
  }
}

__attribute__((constructor)) void install() {
  const char* op = std::getenv("DUVAK_FAULT_OP");
  if (op == nullptr) return;
  g_config.op = std::strcmp(op, "write") == 0  ? Op::kWrite
                : std::strcmp(op, "sync") == 0 ? Op::kSync
                                               : Op::kRead;
  if (const char* at = std::getenv("DUVAK_FAULT_AT")) g_config.at = std::atol(at);
  g_config.keep = std::getenv("DUVAK_FAULT_KEEP") != nullptr;
  g_config.count_file = std::getenv("DUVAK_FAULT_COUNT");
  if (const char* signal = std::getenv("DUVAK_FAULT_SIGNAL")) g_config.signal = std::atoi(signal);
  g_config.twice = std::getenv("DUVAK_FAULT_TWICE") != nullptr;
  g_config.short_read = std::getenv("DUVAK_FAULT_SHORT") != nullptr;
  g_config.main_only = std::getenv("DUVAK_FAULT_MAIN") != nullptr;
  g_real = sqlite3_vfs_find(nullptr);
  if (g_real == nullptr) return;
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "duvak-faults";
  g_vfs.xOpen = x_open;
  g_vfs.xDelete = x_delete;
  g_vfs.xAccess = x_access;
  g_vfs.xFullPathname = x_full_pathname;
  g_vfs.xDlOpen = x_dl_open;
  g_vfs.xDlError = x_dl_error;
  g_vfs.xDlSym = x_dl_sym;
  g_vfs.xDlClose = x_dl_close;
  g_vfs.xRandomness = x_randomness;
  g_vfs.xSleep = x_sleep;
  g_vfs.xCurrentTime = x_current_time;
  g_vfs.xGetLastError = x_get_last_error;
  g_vfs.xCurrentTimeInt64 = x_current_time_int64;
  sqlite3_vfs_register(&g_vfs, 1);
  std::atexit(write_count);
}

}  // namespace
