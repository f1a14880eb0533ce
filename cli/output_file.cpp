#include "cli/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/command_error.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"

namespace duvak::cli {
namespace {

std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// A file descriptor, closed when it goes unless close() was asked first.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it; false (errno set) when closing reports an error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all of `text`; false (errno set) at the first write that fails.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class Output {
 public:
  Output(const std::string& path, std::string_view what) : path_(path), what_(what) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw CommandError(kOutputFailed, trf("cannot write {0} to {1}: {2}", {what_, path_, why}));
  }

  // The permissions a new file gets: read and write for all, less the umask.
  static mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }

  // Into a temporary file beside the path, renamed over it when complete.
  void replace(std::string_view text, mode_t mode) const {
    const std::filesystem::path target(path_);
    if (target.filename().empty()) fail(tr("it names a folder"));
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // Created with O_EXCL: a name that is taken, a link included, is never
    // opened, and another name is tried.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail(trf("cannot create a file in its folder ({0})", {reason(errno)}));
    const auto give_up = [&](int error) {
      ::unlink(temporary.c_str());
      fail(reason(error));
    };
    if (::fchmod(fd.get(), mode) != 0) give_up(errno);
    if (!write_all(fd.get(), text)) give_up(errno);
    if (::fsync(fd.get()) != 0) give_up(errno);
    if (!fd.close()) give_up(errno);
    if (::rename(temporary.c_str(), path_.c_str()) != 0) give_up(errno);
  }

  // Into the FIFO or device as it is; false when what the path names is no
  // longer one by the time it is opened.
  bool write_through(std::string_view text) const {
    Descriptor fd(::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ELOOP) fail(tr("it is a symbolic link; name the file it points to"));
      fail(reason(errno));
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) fail(reason(errno));
    if (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode)) return false;
    if (!write_all(fd.get(), text) || !fd.close()) fail(reason(errno));
    return true;
  }

  void write(std::string_view text) const {
    struct stat found {};
    if (::lstat(path_.c_str(), &found) != 0) {
      if (errno != ENOENT) fail(reason(errno));
      replace(text, new_file_mode());
      return;
    }
    if (S_ISREG(found.st_mode)) {
      replace(text, found.st_mode & 07777);
      return;
    }
    if (S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode)) {
      if (!write_through(text)) replace(text, new_file_mode());
      return;
    }
    if (S_ISLNK(found.st_mode)) fail(tr("it is a symbolic link; name the file it points to"));
    if (S_ISDIR(found.st_mode)) fail(tr("it is a folder"));
    if (S_ISBLK(found.st_mode)) fail(tr("it is a block device"));
    fail(tr("it is neither a file nor a FIFO nor a character device"));
  }

 private:
  std::string path_;
  std::string what_;
};

}  // namespace

void write_output(const std::string& path, std::string_view text, std::string_view what) {
  if (path == "-") {
    // A failure is told as any other of standard output's.
    std::cout << text << std::flush;
    return;
  }
  Output(path, what).write(text);
}

}  // namespace duvak::cli
