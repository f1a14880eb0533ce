// Writing the console's pages: every value from the database or the request
// escaped where it is shown, and the texts in the reader's language.
#pragma once

#include <string>
#include <string_view>

#include "explain/words.hpp"
#include "support/text.hpp"

namespace duvak::web {

// The text as one value of a URL's query: everything but letters, digits
// and -._~ percent-encoded.
std::string query_value(std::string_view text);

// The language of a page: English or Spanish, with their words.
struct Tongue {
  const char* code;  // "en" or "es", the page's lang
  const explain::Words* words;
};

// The texts of one page in its reader's language.
class Page {
 public:
  explicit Page(Tongue tongue) : tongue_(tongue) {}
  const char* code() const { return tongue_.code; }
  // The text in the reader's language, escaped for HTML.
  std::string tr(const char* english) const { return escaped(tongue_.words->text(english)); }
  std::string trn(const char* singular, const char* plural, unsigned long n) const {
    return escaped(tongue_.words->plural(singular, plural, n));
  }
  // A number as the reader writes it.
  std::string num(const std::string& plain) const { return escaped(tongue_.words->number(plain)); }

 private:
  Tongue tongue_;
};

}  // namespace duvak::web
