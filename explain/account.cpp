// What every account shares: amounts in words, the call's entries.
#include "explain/account.hpp"

#include "support/amount.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {

std::string Account::money(double value) const {
  return words.number(decimals < 0 ? real_text(value) : amount_text(value, decimals));
}

const ResultRow* Account::entry(const ConceptCode& code) const {
  if (is_blank(text_of(code))) return nullptr;
  for (const ResultRow& e : call.entries) {
    if (e.concept_code == trim_right(text_of(code))) return &e;
  }
  return nullptr;
}

void add_figure(Part& part, std::string name, double value) {
  part.figures.push_back({std::move(name), value});
}

std::string quoted(std::string_view text) { return "'" + std::string(trim_right(text)) + "'"; }

}  // namespace duvak::explain
