// The English words and the placeholders of a translated text.
#include "explain/words.hpp"

#include <cstddef>
#include <vector>

namespace duvak::explain {
namespace {

// Hands English texts, plural forms and numbers back unchanged through one shared object without
// state, and expands numbered placeholders in a single left-to-right pass over the pattern.
class EnglishWords final : public Words {
 public:
  std::string text(const char* english) const override { return english; }
  std::string plural(const char* singular, const char* plural, unsigned long n) const override {
    return n == 1 ? singular : plural;
  }
  std::string number(const std::string& plain) const override { return plain; }
};

}  // namespace

const Words& english_words() {
  static const EnglishWords words;
  return words;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> given(values);
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // The bound i + 2 keeps both lookaheads inside the pattern. Exactly one digit is accepted, so
    // {10} is copied as it stands.
    if (c == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' &&
        pattern[i + 2] == '}') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '0');
      if (index < given.size()) {
        // Values are appended and not scanned again: a value that contains {0} appears literally.
        out += given[index];
        i += 3;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace duvak::explain
