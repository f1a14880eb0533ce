// Settling on several threads: the same outcomes, in the same order, and the
// same database afterwards whatever the number of threads and with the host
// caches on or off; runs that end early write nothing; the generated payroll
// is the same for a seed.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/payroll_generator.hpp"
#include "refhost/row_reader.hpp"
#include "settle/settle.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// Everything the run handed over, one text per loan, in the order heard.
class Transcript final : public SettleListener {
 public:
  void started(std::size_t loans) override { heard.push_back("started " + std::to_string(loans)); }
  void settled(const LoanOutcome& o) override {
    std::string text = "settled " + o.loan + " " + o.employee;
    for (const ResultRow& e : o.entries)
      text += " " + e.concept_code + "=" + std::to_string(e.amount);
    text += o.rewritten ? " rewritten" : "";
    for (const std::string& s : o.sql) text += " [" + s + "]";
    for (const std::string& s : o.stops) text += " stop:" + s;
    for (const std::string& s : o.trace)
      text += " |" + std::string(s.substr(0, s.find_last_not_of(' ') + 1));
    for (const std::string& s : o.warnings) text += " warning:" + s;
    heard.push_back(text + " msp " + std::to_string(o.msp.Cuota) + " " +
                    std::to_string(o.msp.F_Ult_Int) + " " + std::to_string(o.msp.Per_I));
    if (cancel_after > 0 && ++count == cancel_after) cancel.store(kCancelled);
  }
  void skipped(const LoanOutcome& o) override {
    heard.push_back("skipped " + o.loan + ": " + o.error.value_or(""));
  }

  std::vector<std::string> heard;
  std::atomic<int> cancel{kSettling};
  std::size_t cancel_after = 0;
  std::size_t count = 0;
};

// A generated payroll in a file of its own; the calamity loans are traced.
void generate(const PayrollFile& db, std::int64_t loans, std::uint64_t seed) {
  demo::GeneratorOptions options;
  options.loans = loans;
  options.seed = seed;
  options.rate_months = 36;
  demo::generate_payroll(*db.open(), options);
  db.exec("INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K300', 'Msp:DEBUG', '1')");
}

// The tables a run writes, without the run's start time.
std::string written_tables(const PayrollFile& db) {
  std::string out;
  for (const char* query :
       {"SELECT * FROM TAB_N ORDER BY Run, Seq", "SELECT * FROM RRU ORDER BY Id",
        "SELECT * FROM MSP ORDER BY N_PRESTAMO",
        "SELECT Id, Periodo, Mode, Loans, Skipped, Entries, First_RRU, Last_RRU FROM RUNS"}) {
    for (const auto& row : db.rows(query)) {
      for (const std::string& value : row) out += value + "|";
      out += "\n";
    }
  }
  return out;
}

SettleSummary settle_on(const PayrollFile& db, const SettleRequest& request,
                        Transcript& transcript) {
  return settle(db.open(), db.opener(), request, &DUVAK, transcript);
}

constexpr std::int64_t kLoans = 120;

TEST(ParallelSettle, SameOutcomesAndTablesWhateverTheThreadsAndCaches) {
  // The reference: one job, caches off.
  PayrollFile reference_db(true, "-reference");
  generate(reference_db, kLoans, 7);
  Transcript reference;
  SettleRequest request;
  request.period = "2024-02";
  request.cache = false;
  const SettleSummary expected =
      settle(reference_db.open(), reference_db.opener(), request, &DUVAK, reference);
  ASSERT_EQ(expected.settled, static_cast<std::size_t>(kLoans));
  const std::string expected_tables = written_tables(reference_db);
  ASSERT_NE(expected_tables.find("INICIA DUVAK"), std::string::npos) << "no loan was traced";

  const struct {
    std::size_t jobs;
    bool cache;
  } cases[] = {{1, false}, {1, true}, {4, true}, {8, true}, {8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + (c.cache ? ", cache on" : ", cache off"));
    PayrollFile db(true, "-" + std::to_string(c.jobs) + (c.cache ? "c" : ""));
    generate(db, kLoans, 7);
    Transcript transcript;
    request.jobs = c.jobs;
    request.cache = c.cache;
    const SettleSummary summary = settle_on(db, request, transcript);
    EXPECT_EQ(summary.settled, expected.settled);
    EXPECT_EQ(summary.entries, expected.entries);
    EXPECT_EQ(transcript.heard, reference.heard);
    EXPECT_EQ(written_tables(db), expected_tables);
  }
}

// Far more loans than the threads may hold unstored: the threads take loans
// in runs of neighbours and reuse their places as the writer stores, and the
// loans still come out in order, each once, with the tables as from one job.
TEST(ParallelSettle, MoreLoansThanTheWindowHolds) {
  constexpr std::int64_t kMany = 900;
  std::vector<std::string> heard;
  std::string tables;
  for (const std::size_t jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    PayrollFile db(true, "-many" + std::to_string(jobs));
    generate(db, kMany, 11);
    Transcript transcript;
    SettleRequest request;
    request.period = "2024-02";
    request.jobs = jobs;
    const SettleSummary summary = settle_on(db, request, transcript);
    EXPECT_EQ(summary.settled + summary.skipped, static_cast<std::size_t>(kMany));
    if (heard.empty()) {
      heard = transcript.heard;
      tables = written_tables(db);
      continue;
    }
    EXPECT_EQ(transcript.heard, heard);
    EXPECT_EQ(written_tables(db), tables);
  }
}

// The loan a line of the transcript is of.
std::string heard_loan(const std::string& line) {
  const std::size_t from = line.find(' ') + 1;
  return line.substr(from, line.find_first_of(" :", from) - from);
}

// A payroll whose loans the run reads a few thousand at a time, more than
// the threads hold: every loan comes once, in key order, with one job and
// with several, and the shards share them out; a stored run keeps them in
// that order.
TEST(ParallelSettle, APayrollLongerThanTheLoansReadAtATime) {
  constexpr std::int64_t kMany = 4500;
  PayrollFile db;
  generate(db, kMany, 13);
  std::vector<std::string> keys;
  for (const auto& row : db.rows("SELECT N_PRESTAMO FROM MSP ORDER BY N_PRESTAMO"))
    keys.push_back(row.at(0));
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kMany));

  auto heard_loans = [&](const SettleRequest& request, std::size_t& started) {
    Transcript transcript;
    settle_on(db, request, transcript);
    EXPECT_EQ(transcript.heard.front().rfind("started ", 0), 0u);
    started = std::stoul(transcript.heard.front().substr(8));
    std::vector<std::string> loans;
    for (std::size_t i = 1; i < transcript.heard.size(); ++i)
      loans.push_back(heard_loan(transcript.heard[i]));
    return loans;
  };
  for (const std::size_t jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    SettleRequest request;
    request.period = "2024-02";
    request.dry_run = true;
    request.jobs = jobs;
    std::size_t started = 0;
    EXPECT_EQ(heard_loans(request, started), keys);
    EXPECT_EQ(started, keys.size());
    request.shards = 3;
    for (std::uint32_t shard = 1; shard <= 3; ++shard) {
      SCOPED_TRACE("shard " + std::to_string(shard));
      request.shard = shard;
      std::vector<std::string> expected;
      for (const std::string& key : keys)
        if (shard_of(key, 3) == shard) expected.push_back(key);
      EXPECT_EQ(heard_loans(request, started), expected);
      EXPECT_EQ(started, expected.size());
    }
  }
  SettleRequest request;
  request.period = "2024-02";
  request.jobs = 3;
  std::size_t started = 0;
  EXPECT_EQ(heard_loans(request, started), keys);
  std::vector<std::string> stored;
  for (const auto& row : db.rows("SELECT N_PRESTAMO FROM RUN_LOANS ORDER BY Ord"))
    stored.push_back(row.at(0));
  EXPECT_EQ(stored, keys);
}

// With one job as with several: the run ends before the next loan is stored.
TEST(ParallelSettle, AnInterruptedRunWritesNothing) {
  for (const std::size_t jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    PayrollFile db;
    generate(db, kLoans, 3);
    const std::string before = db.dump();
    Transcript transcript;
    transcript.cancel_after = 30;
    SettleRequest request;
    request.period = "2024-02";
    request.jobs = jobs;
    request.cancel = &transcript.cancel;
    const SettleSummary summary = settle_on(db, request, transcript);
    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(summary.run, 0);
    EXPECT_EQ(summary.settled, 30u);
    EXPECT_EQ(db.dump(), before);
  }
}

// Without its rates table every loan of a "Moneda" class raises a stop
// message: they come to the handler one at a time, in loan order, and ending
// the program at one writes nothing.
TEST(ParallelSettle, StopMessagesComeInLoanOrder) {
  const struct {
    std::size_t jobs;
    bool end;
  } cases[] = {{8, false}, {8, true}, {1, false}, {1, true}};
  for (const auto& c : cases) {
    const std::size_t jobs = c.jobs;
    const bool end = c.end;
    SCOPED_TRACE(std::string(end ? "ending at the tenth" : "going on") + ", jobs " +
                 std::to_string(jobs));
    PayrollFile db;
    generate(db, kLoans, 5);
    db.exec("DROP TABLE MNDC");
    const std::string before = db.dump();
    std::vector<std::string> asked;  // only one thread at a time asks
    SettleRequest request;
    request.period = "2024-02";
    request.jobs = jobs;
    request.on_stop = [&](std::string_view loan, std::string_view) {
      asked.emplace_back(loan);
      return end && asked.size() == 10 ? StopChoice::kEndProgram : StopChoice::kGoOn;
    };
    Transcript transcript;
    const SettleSummary summary = settle_on(db, request, transcript);
    ASSERT_GE(asked.size(), 10u);
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_LT(asked[i - 1], asked[i]);
    if (end) {
      ASSERT_TRUE(summary.ended_at);
      EXPECT_EQ(summary.ended_at->loan, asked[9]);
      EXPECT_EQ(asked.size(), 10u);
      for (const std::string& line : transcript.heard) {
        if (line.rfind("settled ", 0) == 0) {
          EXPECT_LT(line.substr(8, asked[9].size()), asked[9]);
        }
      }
      EXPECT_EQ(db.dump(), before);
    } else {
      EXPECT_FALSE(summary.ended_at);
      EXPECT_EQ(summary.settled, static_cast<std::size_t>(kLoans));
    }
  }
}

TEST(PayrollGenerator, TheSameSeedGivesTheSameDatabase) {
  PayrollFile first(true, "-a"), again(true, "-b"), other(true, "-c");
  generate(first, 50, 11);
  generate(again, 50, 11);
  generate(other, 50, 12);
  EXPECT_EQ(first.dump(), again.dump());
  EXPECT_NE(first.dump(), other.dump());
  EXPECT_EQ(first.value("SELECT COUNT(*) FROM MSP"), "50");
  // Every stored value reads back into its record: no loan is bad data.
  Transcript transcript;
  SettleRequest request;
  request.period = "2024-01";
  request.dry_run = true;
  EXPECT_EQ(settle(first.open(), first.opener(), request, &DUVAK, transcript).skipped, 0u);
}

}  // namespace
}  // namespace duvak::testing
