/*
 * Words two notices for the reader: why a step in a run's life was refused and what can be done
 * about it, and which fields of a loan's record were edited since a run. Sentences written here go
 * through trf and trn, while the English account carried by the error goes through
 * in_reader_language.
 */
#include "cli/lifecycle_advice.hpp"

#include <string>
#include <vector>

#include "cli/language.hpp"
#include "cli/layer_texts.hpp"

namespace duvak::cli {
namespace {

// The end of a refusal ("; nothing was changed") in the reader's language.
std::string ending(const LifecycleError& e) {
  // The known endings are repeated as literals because tr looks up the exact text, with its
  // leading "; ". Any other ending is shown as it came.
  if (e.ending() == "; nothing was written") return tr("; nothing was written");
  if (e.ending() == "; nothing was changed") return tr("; nothing was changed");
  return e.ending();
}

}  // namespace

// For run 7 with the ending "; nothing was written", the first case reads in English "…; nothing
// was written. settle --replace replaces it; revert --run 7 undoes it".
std::string advised(const LifecycleError& e) {
  switch (e.remedy()) {
    case Remedy::kReplaceOrRevert:
      return trf("{0}{1}. settle --replace replaces it; revert --run {2} undoes it",
                 {in_reader_language(e.happened()), ending(e), std::to_string(e.run())});
    case Remedy::kReplaceOnly:
      return trf("{0} (settle --replace replaces its result){1}",
                 {in_reader_language(e.happened()), ending(e)});
    case Remedy::kCloseAsItStands:
      // Both English forms are the same, but the catalog can give each its own translation. trn
      // picks the sentence by the count, and trc writes the count with its noun.
      return trf(
          trn("{0}, or close with --force to close the {1} with a result{2}",
              "{0}, or close with --force to close the {1} with a result{2}",
              static_cast<unsigned long>(e.with_result())),
          {in_reader_language(e.happened()),
           trc("{0} loan", "{0} loans", static_cast<unsigned long>(e.with_result())), ending(e)});
    case Remedy::kNone:
      break;
  }
  // Without a remedy the error's full message is translated as one text.
  return in_reader_language(e.what());
}

std::string edited_since(const EditedRecord& record) {
  // Joins names with the table in front of each: A and B give "MSP.A, MSP.B".
  const auto fields = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "MSP." : ", MSP.") + name;
    return text;
  };
  const std::string run = std::to_string(record.run);
  std::string listed = fields(record.fields);
  // The kept fields follow in a clause of their own, whose verb agrees with how many there are.
  if (!record.kept.empty()) {
    listed += trf(trn("; {0}, which run {1} had rewritten, keeps the edit",
                      "; {0}, which run {1} had rewritten, keep the edit", record.kept.size()),
                  {fields(record.kept), run});
  }
  return trf("loan {0}'s record was edited since run {1} ({2})", {record.loan, run, listed});
}

}  // namespace duvak::cli
