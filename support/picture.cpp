/*
 * Formats a number by a picture: the letter n, an optional 0 for zero fill, a total width and
 * optional decimals. The picture is parsed first, then the value is rounded, written as plain
 * digits and padded on the left. A malformed picture gives an empty text, and a value that does
 * not fit gives a row of #.
 */
#include "support/picture.hpp"

#include <cmath>

#include "support/decimal.hpp"

namespace duvak {
namespace {

struct Picture {
  bool zero_fill = false;
  int width = 0;
  int decimals = 0;
};

bool read_count(std::string_view& text, int& out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  int value = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = value * 10 + (text.front() - '0');
    // Checked at each digit, so a long run of digits is refused before the int can overflow.
    if (value > 64) return false;
    text.remove_prefix(1);
  }
  out = value;
  return true;
}

bool parse(std::string_view text, Picture& picture) {
  if (text.empty() || (text.front() != 'n' && text.front() != 'N')) return false;
  text.remove_prefix(1);
  // The zero is only looked at, not removed; read_count takes it as part of the width, so n08.2
  // means width 8.
  picture.zero_fill = !text.empty() && text.front() == '0';
  if (!read_count(text, picture.width) || picture.width == 0) return false;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (!read_count(text, picture.decimals) || picture.decimals > 17) return false;
  }
  return text.empty();
}

// Plain digits of a non-negative value with exactly `decimals` fraction digits.
std::string digits_of(double magnitude, int decimals) {
  std::string text = real_text(round_decimal(magnitude, decimals));
  std::size_t point = text.find('.');
  if (decimals == 0) return point == std::string::npos ? text : text.substr(0, point);
  if (point == std::string::npos) {
    text += '.';
    point = text.size() - 1;
  }
  const std::size_t have = text.size() - point - 1;
  // real_text drops trailing zeros, so they are put back: 2.5 at two decimals becomes 2.50.
  text.append(static_cast<std::size_t>(decimals) - have, '0');
  return text;
}

}  // namespace

std::string picture_text(double value, std::string_view picture_spec) {
  Picture picture;
  if (!parse(picture_spec, picture)) return std::string();
  const std::size_t width = static_cast<std::size_t>(picture.width);
  if (!std::isfinite(value)) return std::string(width, '#');
  const double rounded = round_decimal(value, picture.decimals);
  // The sign comes from the rounded value, so -0.004 at two decimals shows no minus.
  const bool negative = rounded < 0;
  std::string digits = digits_of(std::fabs(rounded), picture.decimals);
  const std::size_t used = digits.size() + (negative ? 1 : 0);
  if (used > width) return std::string(width, '#');
  const std::size_t fill = width - used;
  std::string out;
  out.reserve(width);
  if (!picture.zero_fill) out.append(fill, ' ');
  // Blanks go before the minus and zeros after it: -1.5 gives "  -1.5" in n6.1 and "-001.5" in
  // n06.1.
  if (negative) out += '-';
  if (picture.zero_fill) out.append(fill, '0');
  out += digits;
  return out;
}

double through_picture(double value, std::string_view picture) {
  // An empty text or a row of # reads back as 0.
  return text_number(picture_text(value, picture));
}

}  // namespace duvak
