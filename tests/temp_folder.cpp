// Every test process works in a temporary folder of its own, made before
// the tests start and removed, with whatever its tests left in it, when the
// process ends: TEST_TMPDIR (::testing::TempDir()) and TMPDIR (the
// commands' scratch copies, std::filesystem::temp_directory_path()) name it,
// for the tests and for the commands they run. Nothing of a run of the suite
// stays in the system's temporary folder.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/duvak-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    // The user a test runs the command as (nobody) passes through it to the
    // folder the test makes for it.
    chmod(pattern.c_str(), 0711);
    path_ = pattern;
    owner_ = getpid();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before main, on the one thread
    setenv("TEST_TMPDIR", path_.c_str(), 1);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before main, on the one thread
    setenv("TMPDIR", path_.c_str(), 1);
  }
  // Only by the process that made it, not by a child that exits.
  ~TempFolder() {
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

 private:
  std::string path_;
  pid_t owner_ = 0;
};

const TempFolder g_folder;

}  // namespace
#endif
