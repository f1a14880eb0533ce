/*
 * Turns untrusted bytes into text that keeps to one line and quotes words for a shell. The display
 * path walks the value left to right, taking printable ASCII directly and decoding the rest with
 * utf8proc. Text and width grow together at each step, so a caller can pad columns by the width
 * rather than the byte count.
 */
#include "cli/display_text.hpp"

#include <cstdint>
#include <cstdio>

#include <utf8proc.h>

namespace duvak::cli {
namespace {

// The formats used here yield ASCII of at most six characters, so the buffer suffices and the
// length is also the column count.
void escape(DisplayText& out, const char* format, unsigned value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, format, value);
  out.text.append(text, static_cast<std::size_t>(n));
  out.width += static_cast<std::size_t>(n);
}

}  // namespace

std::string shell_word(std::string_view value) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // Without the empty test an empty value would pass as plain and vanish from the command line; it
  // becomes '' instead.
  if (!value.empty() && value.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(value);
  }
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

DisplayText display_text(std::string_view value) {
  DisplayText out;
  out.text.reserve(value.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(value.data());
  std::size_t at = 0;
  while (at < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    if (c >= 0x20 && c < 0x7f) {  // the common case first: printable ASCII
      if (c == '\\') {
        out.text += "\\\\";
        out.width += 2;
      } else {
        out.text += static_cast<char>(c);
        out.width += 1;
      }
      ++at;
      continue;
    }
    utf8proc_int32_t code = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(value.size() - at), &code);
    if (length <= 0) {  // not UTF-8: the byte as it is
      escape(out, "\\x%02x", c);
      // Skips a single byte so that decoding resumes at the next one: byte c3 followed by A gives
      // \xc3A.
      ++at;
      continue;
    }
    const utf8proc_category_t category = utf8proc_category(code);
    if (code == '\t') {
      out.text += "\\t";
      out.width += 2;
    } else if (code == '\n') {
      out.text += "\\n";
      out.width += 2;
    } else if (code == '\r') {
      out.text += "\\r";
      // Printable ASCII was taken above, so what remains here is control characters and DEL
      // (\x7f).
      out.width += 2;
    } else if (code < 0x80) {
      escape(out, "\\x%02x", static_cast<unsigned>(code));
    } else if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL ||
               category == UTF8PROC_CATEGORY_ZP) {
      escape(out, "\\u%04x", static_cast<unsigned>(code));
    } else {
      out.text.append(value.substr(at, static_cast<std::size_t>(length)));
      out.width += static_cast<std::size_t>(utf8proc_charwidth(code));
    }
    at += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace duvak::cli
