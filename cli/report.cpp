#include "cli/report.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/record_columns.hpp"
#include "host/row_reader.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

using Json = nlohmann::ordered_json;

// Sums per concept code, in code order.
class Totals {
 public:
  void add(const LoanOutcome& outcome) {
    for (const ResultRow& entry : outcome.entries) sums_[entry.concept_code] += entry.amount;
  }
  const std::map<std::string, double>& sums() const { return sums_; }

 private:
  std::map<std::string, double> sums_;
};

// ---- json ----

// Every field of a record as a JSON member; dates as YYYY-MM-DD or null.
struct JsonFields {
  Json out = Json::object();
  template <std::size_t N>
  void text(std::string_view name, const CText<N>& f) { out[std::string(name)] = std::string(f.view()); }
  void code(std::string_view name, const ConceptCode& f) { out[std::string(name)] = std::string(f.view()); }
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

// The document is written as the loans come: its head at once, each loan
// when it is settled, the skipped loans and the totals at the end.
class JsonReport final : public Report {
 public:
  JsonReport(std::string_view period, std::ostream& out) : out_(out) {
    out_ << "{\n  \"period\": " << dump(Json(std::string(period)), 0) << ",\n  \"loans\": [";
  }

  void settled(const LoanOutcome& o) override {
    totals_.add(o);
    Json loan;
    loan["loan"] = o.loan;
    loan["employee"] = o.employee;
    Json entries = Json::array();
    for (const ResultRow& e : o.entries) entries.push_back({{"concept", e.concept_code}, {"amount", e.amount}});
    loan["entries"] = std::move(entries);
    loan["msp"] = msp_json(o.msp);
    loan["rewritten"] = o.rewritten.has_value();
    loan["sql"] = o.sql;
    loan["clipboard"] = o.clipboard ? Json(*o.clipboard) : Json(nullptr);
    loan["stops"] = o.stops;
    Json trace = Json::array();
    for (const std::string& row : o.trace) trace.push_back(std::string(trim_right(row)));
    loan["trace"] = std::move(trace);
    out_ << (first_loan_ ? "\n    " : ",\n    ") << dump(loan, 4);
    first_loan_ = false;
  }

  void skipped(const LoanOutcome& o) override {
    skipped_.push_back({{"loan", o.loan}, {"error", o.error.value_or("")}});
  }

  void finish(const SettleSummary&) override {
    Json totals = Json::object();
    for (const auto& [concept_code, sum] : totals_.sums()) totals[concept_code] = sum;
    out_ << (first_loan_ ? "]" : "\n  ]") << ",\n  \"skipped\": " << dump(skipped_, 2)
         << ",\n  \"totals\": " << dump(totals, 2) << "\n}\n";
  }

 private:
  // The value written with two blanks per level, its lines indented by
  // `indent` blanks. Texts from the database need not be valid UTF-8; such
  // bytes are shown as the replacement character rather than failing.
  static std::string dump(const Json& value, std::size_t indent) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    for (const char c : text) {
      out += c;
      if (c == '\n') out.append(indent, ' ');
    }
    return out;
  }

  std::ostream& out_;
  bool first_loan_ = true;
  Json skipped_ = Json::array();
  Totals totals_;
};

// ---- csv ----

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class CsvReport final : public Report {
 public:
  explicit CsvReport(std::ostream& out) : out_(out) { out_ << "loan,employee,concept,amount\n"; }

  void settled(const LoanOutcome& o) override {
    for (const ResultRow& e : o.entries) {
      out_ << csv_field(o.loan) << ',' << csv_field(o.employee) << ',' << csv_field(e.concept_code) << ','
           << real_text(e.amount) << '\n';
    }
  }
  void skipped(const LoanOutcome&) override {}
  void finish(const SettleSummary&) override {}

 private:
  std::ostream& out_;
};

// ---- table ----

std::string money(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

class TableReport final : public Report {
 public:
  TableReport(std::string_view period, std::ostream& out) : period_(period), out_(out) {}

  void settled(const LoanOutcome& o) override {
    totals_.add(o);
    if (o.entries.empty()) {
      rows_.push_back({o.loan, o.employee, "-", "no deduction"});
      return;
    }
    for (const ResultRow& e : o.entries) rows_.push_back({o.loan, o.employee, e.concept_code, money(e.amount)});
  }
  void skipped(const LoanOutcome& o) override { skipped_.push_back(o.loan + ": " + o.error.value_or("")); }

  void finish(const SettleSummary& summary) override {
    out_ << "Period " << period_ << ": " << summary.settled << " loans settled, " << summary.skipped
         << " skipped, " << summary.entries << " deductions\n\n";
    std::vector<std::vector<std::string>> table = {{"Loan", "Employee", "Concept", "Amount"}};
    table.insert(table.end(), rows_.begin(), rows_.end());
    if (!totals_.sums().empty()) table.push_back({"", "", "", ""});
    for (const auto& [concept_code, sum] : totals_.sums()) table.push_back({"Total", "", concept_code, money(sum)});

    std::size_t width[4] = {};
    for (const auto& row : table) {
      for (std::size_t i = 0; i < 4; ++i) width[i] = std::max(width[i], row[i].size());
    }
    for (std::size_t r = 0; r < table.size(); ++r) {
      const auto& row = table[r];
      std::string line;
      for (std::size_t i = 0; i < 3; ++i) line += row[i] + std::string(width[i] - row[i].size() + 2, ' ');
      line += std::string(width[3] - row[3].size(), ' ') + row[3];
      out_ << trim_right(line) << '\n';
      if (r == 0) {
        out_ << std::string(width[0] + width[1] + width[2] + width[3] + 6, '-') << '\n';
      }
    }
    if (!skipped_.empty()) {
      out_ << "\nSkipped:\n";
      for (const std::string& line : skipped_) out_ << "  " << line << '\n';
    }
  }

 private:
  std::string period_;
  std::ostream& out_;
  Totals totals_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> skipped_;
};

}  // namespace

std::unique_ptr<Report> make_report(Format format, std::string_view period, std::ostream& out) {
  switch (format) {
    case Format::kCsv: return std::make_unique<CsvReport>(out);
    case Format::kJson: return std::make_unique<JsonReport>(period, out);
    case Format::kTable: break;
  }
  return std::make_unique<TableReport>(period, out);
}

}  // namespace duvak::cli
