/*
 * Trims, compares and formats texts byte by byte, without using the locale. The trimming functions
 * return views into the caller's characters, so those must outlive the result; the functions that
 * build a text return a string of their own. Both code tests trim the text first and differ only
 * in whether letter case counts.
 */
#include "support/text.hpp"

namespace duvak {
namespace {

// Bytes outside a to z, accented letters included, pass through unchanged.
char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view trim_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view characters) {
  const std::size_t first = text.find_first_not_of(characters);
  // Without this exit, substr would throw std::out_of_range for a start of npos.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_letter(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_letter(a[i]) != upper_letter(b[i])) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Each input character is replaced once and the output is never rescanned, so the ampersand
      // of an entity is not escaped again.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  // Zero takes the plural.
  return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

int compare_padded(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The missing tail reads as blanks: "AB" equals "AB  ", while "A" followed by a tab (9) sorts
    // below "A" (32).
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool is_code(std::string_view text, std::string_view code) {
  // Only the text is trimmed, so a code ending in a blank never matches.
  return equal_ignoring_case(trim_right(text), code);
}

bool is_code_as_stored(std::string_view text, std::string_view code) {
  return trim_right(text) == code;
}

}  // namespace duvak
