/*
 * Recognizes English texts by matching them against a table of patterns and rebuilds them from the
 * catalog's translations. in_reader_language returns at once for English; otherwise translated()
 * tries the patterns in table order and takes the first that fits the whole text. The values
 * caught by the placeholders are translated the same way, since a value may be a text of another
 * pattern, and filled() puts them into the translated pattern. The patterns are compiled once, on
 * first use, and only read after that. A layer's text and its pattern must agree to the letter, or
 * the text stays English.
 */
#include "cli/layer_texts.hpp"

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/language.hpp"

namespace duvak::cli {
namespace {

// The patterns, {0}, {1}, … standing for the values. A value may itself be
// a text of a pattern (the problem of a row inside a period's refusal).
constexpr const char* kPatterns[] = {
    // A row that does not fit its field: "TABLE.COLUMN: problem".
    N_("{0}.{1}: holds binary data, not a text"),
    N_("{0}.{1}: holds a NUL character: {2}"),
    N_("{0}.{1}: longer than {2} characters: {3}"),
    N_("{0}.{1}: concept code longer than 4 characters: {2}"),
    N_("{0}.{1}: holds binary data, not a date"),
    N_("{0}.{1}: holds the number {2}, not a date YYYY-MM-DD"),
    N_("{0}.{1}: malformed date {2}, expected YYYY-MM-DD"),
    N_("{0}.{1}: holds binary data, not a number"),
    N_("{0}.{1}: not a number: {2}"),
    N_("{0}.{1}: not a finite number"),
    N_("{0}.{1}: not a whole number: {2}"),
    N_("{0}.{1}: out of range for a long: {2}"),
    N_("{0}.{1}: no such column"),
    N_("{0}.{1}: the year {2} is not one of 1 to 9999"),
    N_("{0}.{1}: the month {2} is not one of 1 to 12"),
    N_("{0}.{1}: the period has no first day"),
    N_("{0}.{1}: the period has no last day"),
    N_("{0}.{1}: the period has no payroll type"),
    N_("{0}.{1}: no payroll type {2}"),
    N_("{0}.{1}: no such loan"),
    N_("{0}.{1}: the loan has no class"),
    N_("{0}.{1}: no loan class {2}"),
    N_("{0}.{1}: the loan has no amortization type"),
    N_("{0}.{1}: no amortization type {2}"),
    N_("{0}.{1}: more than one balance for the options asked for"),
    N_("{0}.{1}: more than one balance for no options"),
    N_("{0}.{1}: loan {2} is gone"),
    N_("{0}.{1}: loan {2}: no loan class {3}"),
    N_("{0}.{1}: {2} is no state of a result"),
    N_("{0}.{1}: the copy of the record does not hold its field {2} as a copy writes it"),
    N_("{0}.{1}: the copy of the record holds more than its fields"),
    N_("MSP.{0}: the rewritten date lies past 9999-12-31"),
    N_("MSP.{0}: the rewritten value is not a finite number"),
    // The database argument.
    N_("the database argument '{0}' begins with a blank"),
    N_("the database argument '{0}' writes its scheme in capitals; a PostgreSQL URI begins {1}://"),
    N_("the database argument '{0}' is not a PostgreSQL URI: it begins {1}://"),
    N_("the database argument '{0}' names the scheme '{1}:', which duvak does not serve: a "
       "PostgreSQL connection is a postgresql:// or postgres:// URI or libpq keywords; a SQLite "
       "file whose name looks like that is written with a path (./{2})"),
    N_("the database argument '{0}' is not a PostgreSQL connection that can be read: {1}"),
    // The period and the loans asked for.
    N_("no payroll period {0}"),
    N_("period {0} cannot be settled: {1}"),
    N_("no such loan: {0}"),
    N_("no such run: {0}"),
    N_("run {0} did not settle loan {1}"),
    N_("run {0} did not settle loans {1}"),
    N_("the payroll database has no payroll types (TNM)"),
    N_("period {0} holds a current result of the loan (run {1}) while period {2} is not closed "
       "for it"),
    // The database.
    N_("not a payroll database: it already holds tables of something else"),
    N_("a payroll database of a newer version ({0}) than this program knows ({1})"),
    N_("not a payroll database (create one with duvak init)"),
    N_("a payroll database of version {0}, this program knows version {1}"),
    N_("these loans are locked by another process or run ({0}); nothing was written"),
    N_("none of the run's {0} settling threads could be started ({1})"),
    N_("only {0} of the run's {1} settling threads could be started ({2})"),
    // A loan's statements and reads.
    N_("the ledger statement failed: {0}"),
    N_("the installment stored is not positive (Cuota {0}): no capital is deducted while it "
       "stands"),
    N_("loan {0}: {1} failed"),
    N_("reading {0} failed: {1}"),
    // The life of stored runs.
    N_("period {0} is closed for {1} loan of this run (run {2}): a closed result is final; nothing "
       "was written"),
    N_("period {0} is closed for {1} loans of this run (run {2}): a closed result is final; "
       "nothing was written"),
    N_("period {0} is closed for {1} loans of this run (runs {2}): a closed result is final; "
       "nothing was written"),
    N_("run {0} of period {1} settled some of these loans after run {2}; replacing run {3} would "
       "put back records that it settled from. Revert run {4} first; nothing was written"),
    N_("period {0} already has a current result for {1} loan of this run (run {2})"),
    N_("period {0} already has a current result for {1} loans of this run (run {2})"),
    N_("period {0} already has a current result for {1} loans of this run (runs {2})"),
    N_("run {0} is reverted ({1}); nothing was changed"),
    N_("run {0} is closed ({1}); nothing was changed"),
    N_("run {0} was replaced by run {1} ({2}); nothing was changed"),
    N_("run {0} was replaced by runs {1} ({2}); nothing was changed"),
    N_("run {0} was stored before runs kept the records they rewrite, so it cannot be undone"),
    N_("run {0} of period {1} settled some of its loans since, from the records that run {2} "
       "left; revert run {3} first. Nothing was changed"),
    N_("period {0} is already closed (run {1}); nothing was changed"),
    N_("period {0} is already closed (runs {1}); nothing was changed"),
    N_("period {0} has no current run to close; nothing was changed"),
    N_("period {0} cannot be closed: {1} loan of the payroll without a result ({2}). Settle it"),
    N_("period {0} cannot be closed: {1} loans of the payroll without a result ({2}). Settle them"),
    N_("period {0} cannot be closed: {1} loan of the payroll without a result ({2}). Settle it"),
    N_("period {0} cannot be closed: {1}, and {2} loan of the payroll has no result ({3}). Settle "
       "it"),
    N_("period {0} cannot be closed: {1}, and {2} loans of the payroll have no result ({3}). "
       "Settle them"),
    N_("run {0} of period {1} settled some of its loans before period {2} was closed (revert run "
       "{3}, close this period, then settle that one again)"),
    N_("period {0} cannot be closed: run {1} of period {2} settled some of its loans before period "
       "{3} was closed (revert run {4}, close this period, then settle that one again), and {5} "
       "loan of the payroll has no result ({6}). Settle it"),
    N_("period {0} cannot be closed: run {1} of period {2} settled some of its loans before period "
       "{3} was closed (revert run {4}, close this period, then settle that one again), and {5} "
       "loans of the payroll have no result ({6}). Settle them"),
    N_("run {0} of period {1} settled some of these loans before period {2} was closed; revert "
       "run {3}, close this period, then settle that one again. Nothing was changed"),
    N_("{0} skipped for bad data: {1}"),
    N_("{0} not settled"),
    N_("{0}; {1}"),
};

// One entry of kPatterns made ready for matching. `english` points at the literal in the table and
// is also the key that tr looks up, so it has to stay exactly as the catalog has it.
struct Pattern {
  const char* english;
  std::regex shape;
  std::vector<std::size_t> order;  // the placeholder of each group, in turn
  std::string longest;             // its longest fixed part, looked for first
};

// Turns each pattern into a regular expression with one group per placeholder. "run {0} is closed
// ({1}); nothing was changed" becomes "run (.+?) is closed \((.+?)\); nothing was changed", with
// order 0, 1 and "); nothing was changed" as its longest fixed part.
std::vector<Pattern> compiled() {
  std::vector<Pattern> out;
  for (const char* english : kPatterns) {
    Pattern p{english, {}, {}, {}};
    std::string shape;
    std::string fixed;
    const std::string_view text = english;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A placeholder is a single digit in braces, {0} to {9}; the bound on i + 2 keeps the look
      // ahead inside the text. Anything else in braces, such as {10}, counts as fixed text.
      if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '0' &&
          text[i + 1] <= '9') {
        p.order.push_back(static_cast<std::size_t>(text[i + 1] - '0'));
        // The group takes as little as it can, so "a; b; c" under "{0}; {1}" gives "a" and "b; c".
        // It needs at least one character, and the dot does not match a line break, so an empty
        // value or one of several lines does not fit.
        shape += "(.+?)";
        // A placeholder ends the fixed part before it. On equal lengths the earlier part stays.
        if (fixed.size() > p.longest.size()) p.longest = fixed;
        fixed.clear();
        i += 2;
        continue;
      }
      // Characters with a meaning in a regular expression are escaped in the shape only. An
      // unescaped "(" would open a group of its own and shift the numbers that `order` relies on,
      // while `fixed` stays raw because it is searched for as plain text.
      if (std::string_view("\\^$.|?*+()[]{}").find(text[i]) != std::string_view::npos)
        shape += '\\';
      shape += text[i];
      fixed += text[i];
    }
    // The part after the last placeholder has no placeholder to end it, so it is compared here.
    // For a pattern without placeholders this is the whole text.
    if (fixed.size() > p.longest.size()) p.longest = fixed;
    p.shape = std::regex(shape);
    out.push_back(std::move(p));
  }
  return out;
}

// The pattern with each {i} replaced by the i-th value.
std::string filled(std::string_view pattern, const std::vector<std::string>& values) {
  // One pass over the pattern: a value is copied in and not scanned again, so braces inside a
  // value stay as they are.
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '0');
      // A number with no value leaves its placeholder standing in the result.
      if (index < values.size()) {
        out += values[index];
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

// How deep a text's values are translated in turn: deep enough for a list
// of a close's loans, each one "{0}; {1}" deeper.
constexpr int kDeepest = 16;

// The order of kPatterns matters, because the first match wins. "{0}; {1}" stands last: tried
// earlier, it would split "run 7 is closed (x); nothing was changed" at the semicolon into two
// halves that no pattern knows, and the sentence would stay English.
std::string translated(const std::string& text, int depth) {
  // Compiling this many regular expressions is slow, so it happens once; the language makes the
  // first call safe when several threads arrive together.
  static const std::vector<Pattern> patterns = compiled();
  // The outermost text has depth 0, so texts down to depth 16 are translated and a deeper value is
  // returned as it came.
  if (depth > kDeepest) return text;
  for (const Pattern& p : patterns) {
    // A text that fits the pattern must contain each fixed part of it, so this plain search rules
    // out patterns before the costlier regular expression is tried.
    if (text.find(p.longest) == std::string::npos) continue;
    std::smatch m;
    // regex_match demands that the whole text fits; a pattern found only inside a longer text does
    // not count.
    if (!std::regex_match(text, m, p.shape)) continue;
    // Indexed by placeholder number and not by group position, so a translation may put its
    // placeholders in another order.
    std::vector<std::string> values(p.order.size());
    for (std::size_t g = 0; g < p.order.size(); ++g) {
      if (p.order[g] < values.size()) {
        // Group 0 is the whole match, hence g + 1. A value of no known pattern comes back
        // unchanged, and reader_time then rewrites it only if it is a stored time:
        // "2027-01-03T10:40:34Z" becomes "03.01.2027 10:40:34 UTC", while a run number "12" stays
        // "12".
        values[p.order[g]] = reader_time(translated(m[g + 1].str(), depth + 1));
      }
    }
    // When the catalog lacks the pattern, tr gives back the English one, and the values are filled
    // into that.
    return filled(tr(p.english), values);
  }
  return text;
}

}  // namespace

// The early return for English hands the text back untouched and spares the compiling of the
// patterns.
std::string in_reader_language(std::string_view english) {
  if (chosen_language() == Language::kEnglish) return std::string(english);
  return translated(std::string(english), 0);
}

}  // namespace duvak::cli
