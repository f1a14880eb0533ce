// The account of the call's entries: each with what it is, by the concepts
// of the loan's class.
#include <string>

#include "explain/account.hpp"
#include "explain/words.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// What an entry of the concept is, by the concepts of the loan's class; empty
// when the records are not known or the class names no such concept.
std::string concept_meaning(const CallContext* records, const std::string& code) {
  if (records == nullptr) return "";
  const auto is = [&](const ConceptCode& c) {
    return !is_blank(text_of(c)) && trim_right(text_of(c)) == trim_right(code);
  };
  if (is(records->cmp.Cpto_K)) return "capital";
  if (is(records->cmp.Cpto_I)) return "interest";
  if (is(records->cmp.Cpto_Cargo)) return "periodic charge";
  if (is(records->cmp.Cpto_iM)) return "late-payment interest";
  return "";
}

// The meaning of an entry as the reader reads it; the meaning itself is a
// name for programs and stays English.
std::string meaning_words(const Account& a, const std::string& meaning) {
  if (meaning == "capital") return a.tr("capital");
  if (meaning == "interest") return a.tr("interest");
  if (meaning == "periodic charge") return a.tr("periodic charge");
  if (meaning == "late-payment interest") return a.tr("late-payment interest");
  return meaning;
}

}  // namespace

std::vector<EntryMeaning> entry_meanings(const Account& a) {
  std::vector<EntryMeaning> out;
  for (const ResultRow& e : a.call.entries)
    out.push_back({e.concept_code, e.amount, concept_meaning(a.records, e.concept_code)});
  return out;
}

Part entries_account(const Account& a, const std::vector<EntryMeaning>& entries) {
  Part part{"entries", a.tr("Entries"), {}, {}};
  if (entries.empty())
    part.sentences.push_back(a.tr("No entry: nothing is deducted for this loan this period."));
  for (const EntryMeaning& e : entries) {
    part.sentences.push_back(
        e.meaning.empty() ? e.concept_code + ": " + a.money(e.amount)
                          : fill(a.tr("{0} ({1}): {2}"),
                                 {e.concept_code, meaning_words(a, e.meaning), a.money(e.amount)}));
    add_figure(part, e.concept_code, e.amount);
  }
  return part;
}

}  // namespace duvak::explain
