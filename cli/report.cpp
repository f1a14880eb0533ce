#include "cli/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/display_text.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "support/amount.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using Json = nlohmann::ordered_json;

// Writes a loan's text: the one its settling thread made, where it lies (a
// choice between it and one made now would copy it), else one made now.
void write_loan(std::ostream& out, const Report& report, const LoanOutcome& o) {
  if (o.rendered) {
    out << *o.rendered;
  } else {
    out << *report.render(o);
  }
}

// Sums per concept code, in code order: of the exact amounts, or with
// `decimals` of the amounts as the payroll pays them, so that a total is the
// sum of the amounts shown above it.
class Totals {
 public:
  explicit Totals(std::optional<int> decimals = std::nullopt) : decimals_(decimals) {}
  void add(const LoanOutcome& outcome) {
    for (const ResultRow& entry : outcome.entries) {
      sums_[entry.concept_code] += decimals_ ? paid(entry.amount, *decimals_) : entry.amount;
    }
  }
  const std::map<std::string, double>& sums() const { return sums_; }

 private:
  std::optional<int> decimals_;
  std::map<std::string, double> sums_;
};

// ---- json ----

// Every field of a record as a JSON member; dates as YYYY-MM-DD or null.
struct JsonFields {
  Json out = Json::object();
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>& f) {
    out[std::string(name)] = std::string(text_of(f));
  }
  void code(std::string_view name, const ConceptCode& f) {
    out[std::string(name)] = std::string(text_of(f));
  }
  void date(std::string_view name, const DayNumber& f) {
    const auto text = iso_date(f);
    out[std::string(name)] = text ? Json(*text) : Json(nullptr);
  }
  void real(std::string_view name, const double& f) { out[std::string(name)] = f; }
  void integer(std::string_view name, const std::int32_t& f) { out[std::string(name)] = f; }
};

Json msp_json(const MspRecord& msp) {
  JsonFields fields;
  columns(msp, fields);
  return std::move(fields.out);
}

// A settled loan as the JSON formats show it. A stored run keeps neither
// the record buffer nor the statements, the clipboard and the stop messages
// of a call.
Json loan_json(const LoanOutcome& o, bool stored_run) {
  Json loan;
  loan["loan"] = o.loan;
  loan["employee"] = o.employee;
  Json entries = Json::array();
  for (const ResultRow& e : o.entries)
    entries.push_back({{"concept", e.concept_code}, {"amount", e.amount}});
  loan["entries"] = std::move(entries);
  if (!stored_run) loan["msp"] = msp_json(o.msp);
  loan["rewritten"] = o.rewritten.has_value();
  if (!stored_run) {
    loan["sql"] = o.sql;
    loan["clipboard"] = o.clipboard ? Json(*o.clipboard) : Json(nullptr);
    loan["stops"] = o.stops;
  }
  Json trace = Json::array();
  for (const std::string& row : o.trace) trace.push_back(std::string(trim_right(row)));
  loan["trace"] = std::move(trace);
  return loan;
}

Json totals_json(const Totals& totals) {
  Json out = Json::object();
  for (const auto& [concept_code, sum] : totals.sums()) out[concept_code] = sum;
  return out;
}

// Texts from the database need not be valid UTF-8; such bytes are shown as
// the replacement character rather than failing.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The document is written as the loans come: its head with the first loan,
// each loan when it is settled, the skipped loans and the totals at the end.
// A run that ends before its first loan is settled prints nothing.
class JsonReport final : public Report {
 public:
  JsonReport(std::string_view period, std::ostream& out, std::optional<std::int64_t> run)
      : period_(period), out_(out), run_(run) {}

  // The loan's object, as settled() writes it; made on the settling threads.
  std::optional<std::string> render(const LoanOutcome& o) const override {
    return dump(loan_json(o, run_.has_value()), 4);
  }

  void settled(const LoanOutcome& o) override {
    head();
    totals_.add(o);
    out_ << (first_loan_ ? "\n    " : ",\n    ");
    write_loan(out_, *this, o);
    first_loan_ = false;
  }

  void skipped(const LoanOutcome& o) override {
    skipped_.push_back({{"loan", o.loan}, {"error", o.error.value_or("")}});
  }

  void finish(const SettleSummary&) override {
    head();
    out_ << (first_loan_ ? "]" : "\n  ]") << ",\n  \"skipped\": " << dump(skipped_, 2)
         << ",\n  \"totals\": " << dump(totals_json(totals_), 2) << "\n}\n";
  }

 private:
  // The value written with two blanks per level, its lines indented by
  // `indent` blanks; bytes that are not UTF-8 as in compact().
  static std::string dump(const Json& value, std::size_t indent) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    for (const char c : text) {
      out += c;
      if (c == '\n') out.append(indent, ' ');
    }
    return out;
  }

  void head() {
    if (head_written_) return;
    head_written_ = true;
    out_ << "{\n  \"period\": " << dump(Json(period_), 0);
    if (run_) out_ << ",\n  \"run\": " << *run_;
    out_ << ",\n  \"loans\": [";
  }

  std::string period_;
  std::ostream& out_;
  std::optional<std::int64_t> run_;  // a stored run's, as duvak show prints it
  bool head_written_ = false;
  bool first_loan_ = true;
  Json skipped_ = Json::array();
  Totals totals_;
};

// ---- jsonl ----

// One line per settled loan, its object as in the document, written as the
// loans come; then one line with the period (and a stored run's number), the
// skipped loans and the totals. A run that ends early has no last line.
class JsonLinesReport final : public Report {
 public:
  JsonLinesReport(std::string_view period, std::ostream& out, std::optional<std::int64_t> run)
      : period_(period), out_(out), run_(run) {}

  std::optional<std::string> render(const LoanOutcome& o) const override {
    return compact(loan_json(o, run_.has_value())) + '\n';
  }
  void settled(const LoanOutcome& o) override {
    totals_.add(o);
    write_loan(out_, *this, o);
  }
  void skipped(const LoanOutcome& o) override {
    skipped_.push_back({{"loan", o.loan}, {"error", o.error.value_or("")}});
  }
  void finish(const SettleSummary&) override {
    Json last;
    last["period"] = period_;
    if (run_) last["run"] = *run_;
    last["skipped"] = skipped_;
    last["totals"] = totals_json(totals_);
    out_ << compact(last) << '\n';
  }

 private:
  std::string period_;
  std::ostream& out_;
  std::optional<std::int64_t> run_;  // a stored run's, as duvak show prints it
  Json skipped_ = Json::array();
  Totals totals_;
};

// ---- csv ----

// The header comes with the first loan, each loan's rows as it is settled.
class CsvReport final : public Report {
 public:
  CsvReport(std::ostream& out, int decimals, bool exact)
      : out_(out), decimals_(decimals), exact_(exact) {}

  // The loan's lines, as settled() writes them; made on the settling threads.
  std::optional<std::string> render(const LoanOutcome& o) const override {
    std::string lines;
    for (const ResultRow& e : o.entries) {
      append_csv_field(lines, o.loan, exact_);
      lines += ',';
      append_csv_field(lines, o.employee, exact_);
      lines += ',';
      append_csv_field(lines, e.concept_code, exact_);
      lines += ',';
      lines += amount_digits(e.amount, decimals_);
      lines += '\n';
    }
    return lines;
  }

  void settled(const LoanOutcome& o) override {
    head();
    write_loan(out_, *this, o);
  }
  void skipped(const LoanOutcome&) override {}
  void finish(const SettleSummary&) override { head(); }

 private:
  void head() {
    if (head_written_) return;
    head_written_ = true;
    out_ << "loan,employee,concept,amount\n";
  }

  std::ostream& out_;
  int decimals_;
  bool exact_;
  bool head_written_ = false;
};

// ---- table ----

// The rows are written as the loans come, in columns as wide as the widest
// value among the first kWidthRows rows, measured in the columns a terminal
// gives them (a longer value later widens only its own line). The amount
// column is also wide enough for the totals: exactly when every row came
// before the widths were fixed, else for the widest amount so far times the
// number of loans. The totals, the count and the skipped loans follow at the
// end.
class TableReport final : public Report {
 public:
  static constexpr std::size_t kWidthRows = 1000;

  TableReport(std::string_view period, std::ostream& out, int decimals)
      : period_(period), out_(out), decimals_(decimals), totals_(decimals) {}

  void started(std::size_t loans) override { loans_ = loans; }

  void settled(const LoanOutcome& o) override {
    totals_.add(o);
    const DisplayText loan = display_text(o.loan);
    const DisplayText employee = display_text(o.employee);
    if (o.entries.empty()) {
      row({loan, employee, display_text("-"), display_text(tr("no deduction"))});
      return;
    }
    for (const ResultRow& e : o.entries) {
      largest_amount_ = std::max(largest_amount_, std::fabs(e.amount));
      negative_ = negative_ || e.amount < 0;
      row({loan, employee, display_text(e.concept_code), display_text(money(e.amount))});
    }
  }
  void skipped(const LoanOutcome& o) override {
    skipped_.push_back(
        display_text(trf("{0}: {1}", {o.loan, in_reader_language(o.error.value_or(""))})).text);
  }

  void finish(const SettleSummary& summary) override {
    std::vector<Row> totals;
    if (!totals_.sums().empty()) totals.push_back({});
    for (const auto& [concept_code, sum] : totals_.sums()) {
      totals.push_back(
          {display_text(tr("Total")), {}, display_text(concept_code), display_text(money(sum))});
    }
    if (!widths_fixed_) {
      pending_.insert(pending_.end(), totals.begin(), totals.end());
      write_pending(false);
    } else {
      for (const Row& r : totals) write(r);
    }
    out_ << '\n'
         << trf(trn("Period {0}: {1} settled, {2} skipped, {3}",
                    "Period {0}: {1} settled, {2} skipped, {3}", summary.settled),
                {display_text(period_).text, trc("{0} loan", "{0} loans", summary.settled),
                 reader_number(std::to_string(summary.skipped)),
                 trc("{0} entry", "{0} entries", summary.entries)})
         << '\n';
    if (!skipped_.empty()) {
      out_ << '\n' << tr("Skipped:") << '\n';
      for (const std::string& line : skipped_) out_ << "  " << line << '\n';
    }
  }

 private:
  using Row = std::array<DisplayText, 4>;

  // An amount as the reader writes it (2.620.000,00 in Spanish).
  std::string money(double amount) const { return reader_number(amount_text(amount, decimals_)); }

  void row(Row r) {
    if (widths_fixed_) {
      write(r);
      return;
    }
    pending_.push_back(std::move(r));
    if (pending_.size() >= kWidthRows) write_pending(true);
  }

  // Fixes the widths from the rows held back and writes them under the head;
  // `more` when rows and totals are still to come.
  void write_pending(bool more) {
    const Row head = {display_text(tr("Loan")), display_text(tr("Employee")),
                      display_text(tr("Concept")), display_text(tr("Amount"))};
    for (std::size_t i = 0; i < 4; ++i) width_[i] = head[i].width;
    for (const Row& r : pending_) {
      for (std::size_t i = 0; i < 4; ++i) width_[i] = std::max(width_[i], r[i].width);
    }
    if (more && loans_ > 0) {
      const std::size_t totals_width =
          money(largest_amount_ * static_cast<double>(loans_)).size() + (negative_ ? 1 : 0);
      width_[3] = std::max(width_[3], totals_width);
    }
    widths_fixed_ = true;
    write(head);
    out_ << std::string(width_[0] + width_[1] + width_[2] + width_[3] + 6, '-') << '\n';
    for (const Row& r : pending_) write(r);
    pending_.clear();
    pending_.shrink_to_fit();
  }

  void write(const Row& r) {
    std::string line;
    for (std::size_t i = 0; i < 3; ++i) {
      line += r[i].text;
      line.append(width_[i] > r[i].width ? width_[i] - r[i].width + 2 : 2, ' ');
    }
    line.append(width_[3] > r[3].width ? width_[3] - r[3].width : 0, ' ');
    line += r[3].text;
    out_ << trim_right(line) << '\n';
  }

  std::string period_;
  std::ostream& out_;
  int decimals_;
  Totals totals_;
  std::vector<Row> pending_;
  bool widths_fixed_ = false;
  std::size_t width_[4] = {};
  std::size_t loans_ = 0;  // as the run said at its start; 0 if it did not
  double largest_amount_ = 0;
  bool negative_ = false;
  std::vector<std::string> skipped_;
};

}  // namespace

const std::vector<std::string>& format_names() {
  static const std::vector<std::string> names = {"table", "csv", "csv-exact", "json", "jsonl"};
  return names;
}

Format format_named(std::string_view name) {
  return name == "csv"         ? Format::kCsv
         : name == "csv-exact" ? Format::kCsvExact
         : name == "json"      ? Format::kJson
         : name == "jsonl"     ? Format::kJsonLines
                               : Format::kTable;
}

void append_csv_field(std::string& out, std::string_view text, bool exact) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  const bool formula =
      !exact && !text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos;
  const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (quoted) out += '"';
  if (formula) out += '\'';
  if (!quoted) {
    out += text;
    return;
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csv_field(std::string_view text, bool exact) {
  std::string out;
  append_csv_field(out, text, exact);
  return out;
}

std::unique_ptr<Report> make_report(Format format, std::string_view period, std::ostream& out,
                                    std::optional<std::int64_t> run, int decimals) {
  switch (format) {
    case Format::kCsv:
    case Format::kCsvExact:
      return std::make_unique<CsvReport>(out, decimals, format == Format::kCsvExact);
    case Format::kJson:
      return std::make_unique<JsonReport>(period, out, run);
    case Format::kJsonLines:
      return std::make_unique<JsonLinesReport>(period, out, run);
    case Format::kTable:
      break;
  }
  return std::make_unique<TableReport>(period, out, decimals);
}

}  // namespace duvak::cli
