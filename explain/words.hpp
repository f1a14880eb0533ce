// The words of the accounts in the reader's language. The accounts are
// written in English; each text a person reads goes through `tr` (or `trn`
// where a count chooses the form), and each number through `number`, so that
// the command can give them its message catalog. Placeholders are numbered,
// {0}, {1}, …, so that a translation may put them in its own order (`fill`).
// English is the texts themselves: nothing is looked up.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace duvak::explain {

class Words {
 public:
  Words() = default;
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  virtual ~Words() = default;

  // The text in the reader's language.
  virtual std::string text(const char* english) const = 0;
  // The form of the text for the count `n`, by the language's plural rules.
  virtual std::string plural(const char* singular, const char* plural, unsigned long n) const = 0;
  // A number as the reader writes it, from its plain form ("-2620000.50",
  // "0.0008"): in Spanish with the thousands grouped and a decimal comma.
  virtual std::string number(const std::string& plain) const = 0;
};

// The accounts' own words: the English texts, numbers as they are.
const Words& english_words();

// The pattern with each {i} replaced by the i-th value; a brace not followed
// by a digit and '}' stays as it is, and so does a placeholder with no value.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace duvak::explain
