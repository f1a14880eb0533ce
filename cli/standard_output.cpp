#include "cli/standard_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <system_error>

namespace duvak::cli {
namespace {

// Standard output's descriptor behind a buffer; the first error of a write
// is kept, and every write after it fails too.
class CheckedOutput final : public std::streambuf {
 public:
  CheckedOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

  // errno of the write that failed, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count <= 0) return 0;
    if (count <= epptr() - pptr()) {
      std::memcpy(pptr(), text, static_cast<std::size_t>(count));
      pbump(static_cast<int>(count));
      return count;
    }
    // Longer than the room left: what is buffered, then the text as it is.
    if (!drain() || !write_all(text, static_cast<std::size_t>(count))) return 0;
    return count;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    const bool written = write_all(pbase(), size);
    setp(buffer_, buffer_ + sizeof buffer_);
    return written;
  }

  bool write_all(const char* text, std::size_t size) {
    if (error_ != 0) return false;
    while (size > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, text, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      text += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  char buffer_[1 << 16];
  int error_ = 0;
};

// Never destroyed: std::cout is flushed through it as the program exits,
// after every static object of the program's own has gone.
CheckedOutput& checked_output() {
  static auto* const output = new CheckedOutput;
  return *output;
}

}  // namespace

void use_checked_output() {
  // Once unsynchronised, the standard streams keep the buffer given them.
  std::ios::sync_with_stdio(false);
  std::signal(SIGPIPE, SIG_IGN);
  std::cout.rdbuf(&checked_output());
}

std::optional<std::string> output_failure() {
  std::cout.flush();
  if (checked_output().error() != 0) {
    return std::generic_category().message(checked_output().error());
  }
  if (!std::cout) return std::string("the output failed");
  return std::nullopt;
}

}  // namespace duvak::cli
