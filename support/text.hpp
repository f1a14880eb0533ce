// Texts of the host runtime and the comparisons the procedure makes on them.
//
// Two kinds of text field exist. A FixedText<N> holds exactly N characters,
// blank-filled on the right; a longer value assigned to it keeps its first N.
// A CText<N> is NUL-terminated with capacity N: it holds at most N - 1
// characters, and a longer value assigned to it keeps its first N - 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duvak {

template <std::size_t N>
class FixedText {
  static_assert(N > 0);

 public:
  FixedText() { chars_.fill(' '); }
  FixedText(std::string_view value) { assign(value); }  // texts assign implicitly

  FixedText& operator=(std::string_view value) {
    assign(value);
    return *this;
  }

  void assign(std::string_view value) {
    const std::size_t n = std::min(value.size(), N);
    std::copy_n(value.data(), n, chars_.data());
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
  }

  // All N characters, trailing blanks included.
  std::string_view view() const { return std::string_view(chars_.data(), N); }
  operator std::string_view() const { return view(); }
  static constexpr std::size_t size() { return N; }

 private:
  std::array<char, N> chars_;
};

// Selects the CText constructor that sets the terminator only.
struct TerminatorOnly {};

template <std::size_t Capacity>
class CText {
  static_assert(Capacity > 0);

 public:
  CText() : chars_{} {}
  CText(std::string_view value) : chars_{} { assign(value); }  // texts assign implicitly
  // The empty text with only its terminator written, for a large buffer
  // that is assigned and read in place but never copied: the characters
  // after the terminator are left unset, so it need not be cleared first.
  explicit CText(TerminatorOnly) { chars_[0] = '\0'; }

  CText& operator=(std::string_view value) {
    assign(value);
    return *this;
  }

  // Keeps at most Capacity - 1 characters; a NUL inside the value ends it.
  void assign(std::string_view value) {
    std::size_t n = std::min(value.size(), Capacity - 1);
    n = std::min(n, value.substr(0, n).find('\0'));
    std::copy_n(value.data(), n, chars_.data());
    chars_[n] = '\0';
    size_ = n;
  }

  // The characters up to the terminator.
  std::string_view view() const { return std::string_view(chars_.data(), size_); }
  operator std::string_view() const { return view(); }
  const char* c_str() const { return chars_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return Capacity; }

  friend bool operator==(const CText& a, const CText& b) { return a.view() == b.view(); }

 private:
  std::array<char, Capacity> chars_;
  std::size_t size_ = 0;
};

// The text without its trailing blanks.
std::string_view trim_right(std::string_view text);

// The text without the characters of the set at either end (blanks unless
// told); the empty text when it holds nothing else.
std::string_view trim(std::string_view text, std::string_view characters = " ");

// The text with the letters a to z made upper case; other characters stay.
std::string upper(std::string_view text);

// Equal once the letters a to z of both are upper case; other characters
// compare as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The items in order with the separator between them.
std::string joined(const std::vector<std::string>& items, std::string_view separator = ", ");

// The text as XML or HTML text or an attribute's value: & < > " ' escaped.
std::string escaped(std::string_view text);

// The text between single quotes, as messages show a value: 'text'.
std::string single_quoted(std::string_view text);

// A number of things, named in the singular for one: "1 loan", "2 loans".
std::string counted(std::size_t n, std::string_view one, std::string_view many);

// Compares two texts as if the shorter were filled with blanks on the right,
// character by character as unsigned values: negative, zero or positive.
int compare_padded(std::string_view a, std::string_view b);

// True when the text does not compare greater than the empty text: empty, all
// blanks, or (since it compares below a blank) starting with a control
// character after its blanks.
inline bool is_blank(std::string_view text) {
  return compare_padded(text, std::string_view()) <= 0;
}

// The text, trailing blanks removed and upper-cased, equals the code: the test
// the steps make with one-letter switches ("S", "P", "C", "G").
bool is_code(std::string_view text, std::string_view code);

// The text, trailing blanks removed but letters as stored, equals the code.
bool is_code_as_stored(std::string_view text, std::string_view code);

}  // namespace duvak
