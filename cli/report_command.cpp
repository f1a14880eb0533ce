// duvak report: one self-contained HTML page of a stored run, for people to
// look at: the run, its totals per concept with a chart, its loans and their
// entries (searchable and sortable in the page), the skipped loans, the
// warnings, and each traced loan's explanation folded away. No network: the
// styles, the chart and the script are in the page.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands.hpp"
#include "cli/database.hpp"
#include "cli/display_text.hpp"
#include "cli/exit_codes.hpp"
#include "cli/language.hpp"
#include "cli/layer_texts.hpp"
#include "cli/output_file.hpp"
#include "cli/schedule_chart.hpp"
#include "cli/stored_call.hpp"
#include "explain/explanation.hpp"
#include "explain/trace_reading.hpp"
#include "explain/words.hpp"
#include "settle/lifecycle.hpp"
#include "sql/connection_string.hpp"
#include "support/amount.hpp"
#include "support/text.hpp"

namespace duvak::cli {
namespace {

// The loans the page lists; the rest are counted and left to the csv export.
constexpr std::size_t kTableLoans = 5000;

// CLI11 writes into these fields while it parses, after add_report_command() has returned, and the
// command's callback reads them later still. That is why the object is held by a shared_ptr that
// the callback shares.
struct ReportArguments {
  std::string path;
  std::int64_t run = 0;
  std::string output;  // empty: standard output
  // Between 0 and 9, as the option checks. It sets the rounding of the sums as well as the digits
  // shown.
  int decimals = kDefaultDecimals;
};

// Goes into the page as it is, inside the style element, so it must not contain that element's
// closing tag. #loans and #search are ids that write_loans() gives its table and its input.
const char* const kStyle = R"css(
body { font-family: sans-serif; margin: 2em; color: #111; background: #fff; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; } th, td { padding: 0.2em 0.8em; border-bottom: 1px solid #ddd; text-align: left; }
td.amount, th.amount { text-align: right; font-variant-numeric: tabular-nums; }
#loans th { cursor: pointer; user-select: none; } #loans th:hover { background: #eef; }
#search { margin: 0.5em 0; padding: 0.3em; width: 20em; }
.note { color: #444; } pre { white-space: pre-wrap; font-size: 0.9em; }
details { margin: 0.3em 0; } summary { cursor: pointer; }
@media print { #search { display: none; } details { break-inside: avoid; } }
)css";

// Needs the table #loans, with a head and a body, and the input #search to be in the document when
// it runs. Sorting reorders one array of the rows and appends them again, which moves the existing
// elements, so the search keeps working on them. Each column has its own direction, ascending at
// the first click; a heading of class amount sorts by number. data-ready is set last, so its
// presence says that the script reached its end, while data-errors counts the errors caught.
const char* const kScript = R"js(
(function () {
  var errors = 0;
  window.addEventListener('error', function () { errors++; document.body.setAttribute('data-errors', errors); });
  var table = document.getElementById('loans');
  var rows = Array.prototype.slice.call(table.tBodies[0].rows);
  document.getElementById('search').addEventListener('input', function (event) {
    var needle = event.target.value.toLowerCase();
    rows.forEach(function (row) {
      row.style.display = row.textContent.toLowerCase().indexOf(needle) >= 0 ? '' : 'none';
    });
  });
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, column) {
    var ascending = true;
    cell.addEventListener('click', function () {
      var numeric = cell.classList.contains('amount');
      rows.sort(function (a, b) {
        var x = a.cells[column].getAttribute('data-value') || a.cells[column].textContent;
        var y = b.cells[column].getAttribute('data-value') || b.cells[column].textContent;
        var order = numeric ? parseFloat(x) - parseFloat(y) : x.localeCompare(y);
        return ascending ? order : -order;
      });
      ascending = !ascending;
      rows.forEach(function (row) { table.tBodies[0].appendChild(row); });
    });
  });
  var drawn = 0;
  Array.prototype.forEach.call(document.querySelectorAll('svg rect.bar'), function (bar) {
    var box = bar.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) drawn++;
  });
  document.body.setAttribute('data-bars-drawn', drawn);
  document.body.setAttribute('data-errors', errors);
  document.body.setAttribute('data-ready', 'yes');
})();
)js";

// Draws one horizontal bar per concept, in the map's order, which is by code. A row takes 26 units
// and the margins 20 together, so three concepts give a height of 3 * 26 + 20 = 98.
std::string totals_chart(const std::map<std::string, double>& totals, int decimals) {
  // Starting at 0 rather than at the first sum keeps top from being negative: when no sum is
  // positive it stays 0, and the width below is then set without dividing.
  double top = 0;
  for (const auto& [code, sum] : totals) top = std::max(top, sum);
  // The label and the longest bar take 80 + 520 = 600 of the 760 units of width; the other 160 are
  // left for the amount written after the bar.
  const double bar_h = 26, label_w = 80, plot_w = 520;
  const double height = bar_h * static_cast<double>(totals.size()) + 20;
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"" << height
    << "\" role=\"img\" aria-label=\"" << escaped(tr("Totals per concept"))
    << "\" font-size=\"12\">\n";
  double y = 10;
  for (const auto& [code, sum] : totals) {
    // The width is in proportion to the largest sum: with a top of 2000, a sum of 500 gives 500 /
    // 2000 * 520 = 130. A tiny positive sum is raised to 1 so that it can still be seen; a zero or
    // negative one gets no width, just its label and amount.
    const double w = top > 0 && sum > 0 ? std::max(1.0, sum / top * plot_w) : 0;
    s << "<text x=\"0\" y=\"" << y + 17 << "\">" << escaped(code) << "</text>";
    // The page's script finds the bars by the class and counts those with a visible box. The title
    // inside is what a browser shows when the pointer rests on the bar.
    s << "<rect class=\"bar\" x=\"" << label_w << "\" y=\"" << y + 3 << "\" width=\"" << w
      << "\" height=\"" << bar_h - 6 << "\" fill=\"#1f5fa8\"><title>" << escaped(code) << ": "
      << reader_number(amount_text(sum, decimals)) << "</title></rect>";
    // The amount starts 6 units after the end of its bar: for a width of 130, at 80 + 130 + 6 =
    // 216.
    s << "<text x=\"" << label_w + w + 6 << "\" y=\"" << y + 17 << "\">"
      << reader_number(amount_text(sum, decimals)) << "</text>\n";
    y += bar_h;
  }
  s << "</svg>\n";
  return s.str();
}

// The run as the page shows it, read from the database.
struct RunData {
  RunInfo run;
  // The pointers in listed and calls lead into this vector, so it must not grow or be reordered
  // once they are set. Moving a RunData leaves the elements where they are; a copy would still
  // point at the loans of the original.
  std::vector<StoredLoan> loans;  // in the run's order
  // Counts the settled loans beyond the table's limit too; write_loans() compares it with
  // kTableLoans to tell whether the table was cut.
  std::size_t settled = 0;        // loans settled, not skipped
  // The settled loans the table lists: the first kTableLoans.
  std::vector<const StoredLoan*> listed;
  // The calls of the listed loans that kept trace rows, with their context
  // where the loan still positions.
  std::vector<std::pair<const StoredLoan*, explain::CallRecord>> calls;
};

// The traced calls of the listed loans; a call traced in full takes its
// context from a host positioned on the run's period, when it can be.
void read_calls(const ReportArguments& a, sql::Connection& db, RunData& data) {
  // The host is made at the first call traced in full, so a run without one never asks for it.
  // host_tried remembers the attempt, since a null host alone could not tell "not tried yet" from
  // "could not be had" and each further loan would try again.
  std::unique_ptr<ReferenceHost> host;
  bool host_tried = false;
  for (const StoredLoan* loan : data.listed) {
    // A loan without a first trace row has no call to read and gets neither warnings nor an
    // explanation.
    if (!loan->first_rru) continue;
    explain::CallRecord call = stored_call(db, data.run, *loan);
    if (call.traced) {
      if (!host_tried) host = context_host_for(a.path, data.run.period);
      host_tried = true;
      if (host != nullptr) add_context(*host, call);
    }
    // Calls not traced in full are kept as well, because explain_calls() looks for failed ledger
    // statements in their rows. The context has to be added before this, as the call is moved away
    // here.
    data.calls.emplace_back(loan, std::move(call));
  }
}

// The connection is local and closed on return, so what the page needs from the database is
// gathered here before any HTML is written.
RunData read_run(const ReportArguments& a) {
  sql::OpenMode mode;
  std::unique_ptr<sql::Connection> db = open_payroll_to_read(a.path, mode);
  RunData data;
  data.run = find_run(*db, a.run);
  // The empty list is the loan filter, the same that duvak show passes when no loan is named.
  data.loans = stored_loans(*db, a.run, {});
  for (const StoredLoan& loan : data.loans) {
    // A loan with an error was skipped by the run; it stays in loans, where write_skipped() finds
    // it.
    if (loan.error) continue;
    ++data.settled;
    // The count goes on after the list is full: 5200 settled loans give settled = 5200 and 5000
    // pointers. As read_calls() walks the list, the limit also bounds the traces read.
    if (data.listed.size() < kTableLoans) data.listed.push_back(&loan);
  }
  read_calls(a, *db, data);
  return data;
}

// What the page tells of the calls: the failed ledger statements their
// trace rows show, which are the run's warnings, and the explanation of
// each call traced in full.
struct Explanations {
  std::vector<std::string> warnings;
  std::vector<std::pair<const StoredLoan*, std::string>> texts;
};

// Makes one pass over the calls, so warnings and explanations come in the run's order. The loan
// pointers are handed on from data, which must outlive the result.
Explanations explain_calls(const RunData& data, int decimals) {
  Explanations out;
  for (const auto& [loan, call] : data.calls) {
    for (const std::string& failure : explain::read_trace(call.trace).ledger_failures)
      out.warnings.push_back(
          trf("loan {0}: the ledger statement failed: {1}", {loan->loan, failure}));
    // Tested after the warnings are taken, not before: a partly traced call can still show a
    // failed statement.
    if (!call.traced) continue;
    out.texts.emplace_back(
        loan, explain::explanation_text(explain::explain_call(call, decimals, reader_words())));
  }
  return out;
}

// ---- the page ----

// Text for the content of an element: &, < and > escaped.
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // One pass over the input never sees its own output, so the & of an entity just added is not
    // escaped again: a<b becomes a&lt;b. Quotes pass unchanged, which is fine in an element but
    // not in an attribute; text attributes here go through escaped().
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// A pattern of the page in the reader's language (tr's), ready for an
// element, its placeholders filled with `values`, which are HTML already.
std::string page_text(const std::string& translated,
                      std::initializer_list<std::string_view> values = {}) {
  // The pattern is escaped before it is filled. The other way round, the tags in the values, such
  // as the code element around a command, would show up as text.
  return explain::fill(html_text(translated), values);
}

// What became of the run, and when, in the reader's language.
std::string run_state(const RunInfo& run) {
  // The state's numeric value is the index, so the order here must follow that of ResultState. N_
  // just marks the words for translation; tr() looks them up at run time, once the language is
  // known.
  static constexpr const char* kStates[] = {N_("current"), N_("replaced"), N_("reverted"),
                                            N_("closed"), N_("skipped")};
  const auto at = static_cast<std::size_t>(run.state);
  // A state past the end of the table is shown by its untranslated name instead of reading outside
  // the array.
  const std::string state =
      at < std::size(kStates) ? tr(kStates[at]) : std::string(state_text(run.state));
  return state + (run.changed.empty() ? "" : trf(" at {0}", {reader_time(run.changed)}));
}

// Opens the document and its body, which page() closes, so it has to be the first part written.
void write_head(std::ostream& h, const RunInfo& run) {
  const std::string title = trf("Run {0}, period {1}", {std::to_string(run.id), run.period});
  h << "<!DOCTYPE html>\n<html lang=\"" << (chosen_language() == Language::kSpanish ? "es" : "en")
    << "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << escaped(title) << "</title>\n<style>"
    << kStyle << "</style>\n</head>\n<body>\n";
  h << "<h1>" << escaped(title) << "</h1>\n<table class=\"facts\">\n";
  // Takes plain text and escapes it itself, so callers must not pass HTML. A null id leaves the
  // attribute out. The ids do not change with the reader's language as the labels do.
  const auto fact = [&](const std::string& name, const std::string& value, const char* id) {
    h << "<tr><th>" << html_text(name) << "</th><td"
      << (id ? std::string(" id=\"") + id + "\"" : "") << ">" << escaped(value) << "</td></tr>\n";
  };
  const auto count = [](std::int64_t n) { return reader_number(std::to_string(n)); };
  fact(tr("Period"), run.period, "period");
  fact(tr("Started"), reader_time(run.started), nullptr);
  fact(tr("Mode"), run.mode.empty() ? tr("(none)") : run.mode, nullptr);
  fact(tr("State"), run_state(run), "state");
  fact(tr("Loans settled"), count(run.settled), "loans-settled");
  fact(tr("Loans skipped"), count(run.skipped), "loans-skipped");
  fact(tr("Entries"), count(run.entries), "entries");
  h << "</table>\n";
}

// The sums of the amounts as the payroll pays them, per concept, with
// their chart.
void write_totals(std::ostream& h, const std::vector<StoredLoan>& loans, int decimals) {
  // Built from the whole run, not from the listed loans, so the totals stay complete when the
  // table below is cut. The map's order by code serves the table and the chart alike.
  std::map<std::string, double> totals;
  for (const StoredLoan& loan : loans) {
    // Each amount is rounded before it is added, not the sum afterwards: at 2 decimals, three
    // entries of 10.004 total 30.00, whereas rounding their sum of 30.012 would give 30.01.
    for (const ResultRow& e : loan.entries) totals[e.concept_code] += paid(e.amount, decimals);
  }
  h << "<h2>" << page_text(tr("Totals per concept")) << "</h2>\n";
  if (totals.empty()) {
    h << "<p class=\"note\">" << page_text(tr("No entries.")) << "</p>\n";
    return;
  }
  h << "<table><tr><th>" << page_text(tr("Concept")) << "</th><th class=\"amount\">"
    << page_text(tr("Total")) << "</th></tr>\n";
  for (const auto& [code, sum] : totals)
    h << "<tr><td>" << escaped(code) << "</td><td class=\"amount\">"
      << reader_number(amount_text(sum, decimals)) << "</td></tr>\n";
  h << "</table>\n" << totals_chart(totals, decimals);
}

// The input and the table are written even when no loan was settled, because the page's script
// looks both up without testing for them.
void write_loans(std::ostream& h, const ReportArguments& a, const RunData& data) {
  const auto money = [&](double v) { return reader_number(amount_text(v, a.decimals)); };
  const std::string search = escaped(tr("Search the loans"));
  h << "<h2>" << page_text(tr("Loans"))
    << "</h2>\n<input id=\"search\" type=\"search\" placeholder=\"" << search << "\" aria-label=\""
    << search << "\">\n";
  if (data.settled > kTableLoans) {
    // page_text() inserts its values unescaped, so the database path is escaped here, after it has
    // been quoted for the shell: the browser undoes the one and the reader copies the other.
    const std::string command = "<code>duvak show " + escaped(shell_word(shown_database(a.path))) +
                                " --run " + std::to_string(data.run.id) + " --format csv</code>";
    h << "<p class=\"note\" id=\"cut\">"
      << page_text(tr("The table shows the first {0} of {1} loans settled, in the run's order; {2} "
                      "gives them all."),
                   {reader_number(std::to_string(kTableLoans)),
                    reader_number(std::to_string(data.settled)), command})
      << "</p>\n";
  }
  h << "<table id=\"loans\"><thead><tr><th>" << page_text(tr("Loan")) << "</th><th>"
    << page_text(tr("Employee")) << "</th><th>" << page_text(tr("Entries"))
    << "</th><th class=\"amount\">" << page_text(tr("Deducted")) << "</th></tr></thead>\n<tbody>\n";
  for (const StoredLoan* loan : data.listed) {
    double sum = 0;
    std::string entries;
    for (const ResultRow& e : loan->entries) {
      // Sums the rounded amounts, as write_totals() does, so that a row's total agrees with the
      // entries shown beside it.
      sum += paid(e.amount, a.decimals);
      entries += (entries.empty() ? "" : ", ") + e.concept_code + " " + money(e.amount);
    }
    // data-value is what the script sorts by in place of the shown text: parseFloat would read a
    // displayed 1,234.50 as 1.
    h << "<tr><td>" << escaped(loan->loan) << "</td><td>" << escaped(loan->employee) << "</td><td>"
      << (entries.empty() ? page_text(tr("no deduction")) : escaped(entries))
      << "</td><td class=\"amount\" "
      << "data-value=\"" << amount_digits(sum, a.decimals) << "\">" << money(sum) << "</td></tr>\n";
  }
  h << "</tbody></table>\n";
}

void write_skipped(std::ostream& h, const std::vector<StoredLoan>& loans) {
  h << "<h2>" << page_text(tr("Skipped loans")) << "</h2>\n";
  // The rows are collected first so that the heading of the table is written just when there is
  // something to put under it.
  std::string rows;
  for (const StoredLoan& loan : loans) {
    if (loan.error) {
      rows += "<tr><td>" + escaped(loan.loan) + "</td><td>" +
              escaped(in_reader_language(*loan.error)) + "</td></tr>\n";
    }
  }
  if (rows.empty()) {
    h << "<p class=\"note\">" << page_text(tr("None.")) << "</p>\n";
  } else {
    h << "<table><tr><th>" << page_text(tr("Loan")) << "</th><th>" << page_text(tr("Error"))
      << "</th></tr>\n"
      << rows << "</table>\n";
  }
}

// Covers the listed loans that kept trace rows, not the whole run, which is why the texts for the
// empty cases speak of the loans listed.
void write_explanations(std::ostream& h, const Explanations& explained) {
  h << "<h2>" << page_text(tr("Warnings and stop messages")) << "</h2>\n";
  if (explained.warnings.empty()) {
    h << "<p class=\"note\">" << page_text(tr("None among the trace rows of the loans listed."))
      << "</p>\n";
  } else {
    h << "<ul>\n";
    for (const std::string& w : explained.warnings) h << "<li>" << escaped(w) << "</li>\n";
    h << "</ul>\n";
  }
  h << "<p class=\"note\">"
    << page_text(tr("A run stores no stop messages: a run that ended at one stored nothing, and "
                    "those gone past were told when it ran."))
    << "</p>\n";

  h << "<h2>" << page_text(tr("Explanations")) << "</h2>\n";
  if (explained.texts.empty()) {
    h << "<p class=\"note\">"
      << page_text(tr("Tracing was off for the loans listed: {0} with {1} explains a loan."),
                   {"<code>duvak explain</code>", "<code>--period</code>"})
      << "</p>\n";
  }
  // Does nothing after the note above, as texts is then empty. The pre element keeps the line
  // breaks of the explanation.
  for (const auto& [loan, text] : explained.texts) {
    h << "<details><summary>" << escaped(trf("Loan {0}, {1}", {loan->loan, loan->employee}))
      << "</summary><pre>" << escaped(text) << "</pre></details>\n";
  }
}

// Builds the whole page in memory. explained holds pointers into data, so data has to stay in
// place until the last part is written.
std::string page(const ReportArguments& a) {
  const RunData data = read_run(a);
  const Explanations explained = explain_calls(data, a.decimals);
  std::ostringstream h;
  write_head(h, data.run);
  write_totals(h, data.loans, a.decimals);
  write_loans(h, a, data);
  write_skipped(h, data.loans);
  write_explanations(h, explained);
  // The script comes after the elements it looks up; placed in the head it would run before they
  // exist.
  h << "<script>" << kScript << "</script>\n</body>\n</html>\n";
  return h.str();
}

// page() is evaluated before write_output() is entered, so an exception while reading the run
// leaves the output untouched. An empty path means the same as "-".
int run_report(const ReportArguments& a) {
  write_output(a.output.empty() ? "-" : a.output, page(a), tr("the report"));
  return kOk;
}

}  // namespace

// The lambda's copy of the shared_ptr keeps the arguments alive until the command is run; the
// options hold references to the fields and own nothing.
Command add_report_command(CLI::App& app) {
  auto a = std::make_shared<ReportArguments>();
  CLI::App* report = app.add_subcommand(
      "report",
      "Write one self-contained HTML page of a stored run: totals with a chart, the loans, the "
      "skipped loans, the warnings and the explanations of traced loans.");
  report->add_option("DB", a->path, kDatabaseHelp)->required();
  report->add_option("--run", a->run, "the run (see duvak runs)")->required();
  report->add_option(
      "-o,--output", a->output,
      "write the page to this file, - for standard output (the default); a file that "
      "is there is replaced once the page is complete");
  report
      ->add_option("--decimals", a->decimals,
                   "decimals of the amounts the page shows, rounded as the payroll pays them "
                   "(default 2)")
      ->check(CLI::Range(0, 9));
  return {report, [a] { return run_report(*a); }};
}

}  // namespace duvak::cli
