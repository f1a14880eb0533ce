// The life of stored runs on both engines, with the procedure itself: one
// current result per loan and period, replace, revert and close, shards, the
// posting of closed periods period after period, and a process killed while
// it changes the database.
#include "settle/lifecycle.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/demo_data.hpp"
#include "demo/payroll_generator.hpp"
#include "settle/msp_columns.hpp"
#include "settle/record_copy.hpp"
#include "settle/run_tables.hpp"
#include "settle/settle.hpp"
#include "sql/sqlite_connection.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

enum class Engine { kSqlite, kPostgres };

// A payroll database on either engine.
class Payroll {
 public:
  // A second file of the same test takes a suffix of its own.
  explicit Payroll(Engine engine, const std::string& suffix = "") {
    if (engine == Engine::kSqlite) {
      file_ = std::make_unique<PayrollFile>(true, suffix);
    } else {
      schema_ = std::make_unique<PgSchema>();
    }
  }
  std::unique_ptr<sql::Connection> open() const { return file_ ? file_->open() : schema_->open(); }
  void exec(const std::string& script) const {
    if (file_) {
      file_->exec(script);
    } else {
      schema_->exec(script);
    }
  }
  Rows rows(const std::string& query) const {
    auto db = open();
    return typed_rows(*db, query);
  }
  // Every row of every table, each table's rows sorted.
  std::string dump() const {
    auto db = open();
    std::string out;
    for (const std::string& table : db->table_names()) {
      Rows all = typed_rows(*db, "SELECT * FROM " + table);
      std::sort(all.begin(), all.end());
      out += "== " + table + "\n";
      for (const auto& row : all) {
        for (const std::string& value : row) out += value + "|";
        out += "\n";
      }
    }
    return out;
  }

 private:
  std::unique_ptr<PayrollFile> file_;
  std::unique_ptr<PgSchema> schema_;
};

class Quiet final : public SettleListener {
 public:
  void settled(const LoanOutcome&) override {}
  void skipped(const LoanOutcome& o) override { skipped_loans.push_back(o.loan); }
  std::vector<std::string> skipped_loans;
};

SettleSummary settle_on(const Payroll& db, const SettleRequest& request,
                        std::unique_ptr<sql::Connection> writer = nullptr) {
  Quiet quiet;
  if (!writer) writer = db.open();
  return settle(
      std::move(writer), [&db] { return db.open(); }, request, &DUVAK, quiet);
}

SettleRequest period(const std::string& id, bool replace = false) {
  SettleRequest request;
  request.period = id;
  request.replace = replace;
  request.jobs = 2;
  return request;
}

// The current entries of a period, as CURRENT_ENTRIES gives them.
Rows current(const Payroll& db, const std::string& id) {
  return db.rows("SELECT N_PRESTAMO, Concepto, Valor FROM CURRENT_ENTRIES WHERE Periodo = '" + id +
                 "' ORDER BY N_PRESTAMO, Run, Seq");
}

// What a dry run of the period gives, in the same form.
Rows dry_entries(const Payroll& db, const std::string& id, bool replace = false) {
  class Collect final : public SettleListener {
   public:
    void settled(const LoanOutcome& o) override {
      for (const ResultRow& e : o.entries) {
        char text[64];  // the shortest text, as typed_rows writes a real
        const auto end = std::to_chars(text, text + sizeof text, e.amount).ptr;
        got.push_back({o.loan, e.concept_code, std::string(text, end)});
      }
    }
    void skipped(const LoanOutcome&) override {}
    Rows got;
  } collect;
  SettleRequest request = period(id, replace);
  request.dry_run = true;
  settle(
      db.open(), [&db] { return db.open(); }, request, &DUVAK, collect);
  std::stable_sort(collect.got.begin(), collect.got.end(),
                   [](const auto& a, const auto& b) { return a[0] < b[0]; });
  return collect.got;
}

Rows msp(const Payroll& db) { return db.rows("SELECT * FROM MSP ORDER BY N_PRESTAMO"); }

// The runs' ids, oldest first. (PostgreSQL may skip ids: a run refused
// after it took its id gives it back to no one.)
std::vector<std::int64_t> run_ids(const Payroll& db) {
  auto connection = db.open();
  std::vector<std::int64_t> ids;
  for (const RunInfo& run : list_runs(*connection, std::nullopt)) ids.insert(ids.begin(), run.id);
  return ids;
}

// Each run as "n state", oldest first, numbered 1, 2, ... in that order; a
// replaced one names its replacers by those numbers.
std::vector<std::string> runs(const Payroll& db) {
  auto connection = db.open();
  const std::vector<RunInfo> all = list_runs(*connection, std::nullopt);
  std::map<std::int64_t, std::size_t> number;
  for (auto run = all.rbegin(); run != all.rend(); ++run)
    number.emplace(run->id, number.size() + 1);
  std::vector<std::string> out;
  for (const RunInfo& run : all) {
    std::string text = std::to_string(number.at(run.id)) + " " + std::string(state_text(run.state));
    for (const std::int64_t by : run.replaced_by) text += " " + std::to_string(number.at(by));
    out.insert(out.begin(), text);
  }
  return out;
}

class LifecycleTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::kPostgres && test_server().empty()) GTEST_SKIP() << "no server";
    db = std::make_unique<Payroll>(GetParam());
    demo::load_demo_data(*db->open());
  }
  std::unique_ptr<Payroll> db;
};

// The outcome of one step: "ok" or the kind of refusal.
using Step = std::function<void(const Payroll&)>;

std::string outcome_of(const Step& step, const Payroll& db) {
  try {
    step(db);
    return "ok";
  } catch (const AlreadySettled&) {
    return "already settled";
  } catch (const RunNotCurrent&) {
    return "not current";
  } catch (const PeriodIncomplete&) {
    return "incomplete";
  }
}

Step settle_step(const std::string& id, bool replace = false) {
  return [=](const Payroll& db) { settle_on(db, period(id, replace)); };
}
// Reverts the n-th run, counted from 1 in the order of their ids.
Step revert_step(std::size_t n) {
  return [=](const Payroll& db) {
    revert_run(*db.open(), run_ids(db).at(n - 1), "2025-01-01T00:00:00Z");
  };
}
Step close_step(const std::string& id, bool force = false) {
  return [=](const Payroll& db) { close_period(*db.open(), id, force, "2025-01-01T00:00:00Z"); };
}

TEST_P(LifecycleTest, ASequenceOfCommandsLeavesExactlyWhatItMust) {
  const Rows january = dry_entries(*db, "2024-01");
  const Rows before = msp(*db);
  ASSERT_FALSE(january.empty());
  Rows after_january;  // the records as a run of January leaves them

  struct Case {
    const char* what;
    Step step;
    std::string outcome;
    std::vector<std::string> runs;
    const Rows* entries;  // January's current entries; nullptr: none
    const Rows* records;  // MSP; nullptr: not checked
  };
  const Rows none;
  const std::vector<Case> cases = {
      {"settle", settle_step("2024-01"), "ok", {"1 current"}, &january, nullptr},
      {"settle again", settle_step("2024-01"), "already settled", {"1 current"}, &january, nullptr},
      {"replace",
       settle_step("2024-01", true),
       "ok",
       {"1 replaced 2", "2 current"},
       &january,
       &after_january},
      {"revert", revert_step(2), "ok", {"1 replaced 2", "2 reverted"}, &none, &before},
      {"revert twice",
       revert_step(2),
       "not current",
       {"1 replaced 2", "2 reverted"},
       &none,
       &before},
      {"revert the replaced",
       revert_step(1),
       "not current",
       {"1 replaced 2", "2 reverted"},
       &none,
       &before},
      {"close with nothing current",
       close_step("2024-01"),
       "incomplete",
       {"1 replaced 2", "2 reverted"},
       &none,
       &before},
      {"settle after revert",
       settle_step("2024-01"),
       "ok",
       {"1 replaced 2", "2 reverted", "3 current"},
       &january,
       &after_january},
      {"close",
       close_step("2024-01"),
       "ok",
       {"1 replaced 2", "2 reverted", "3 closed"},
       &january,
       nullptr},
      {"replace after close",
       settle_step("2024-01", true),
       "already settled",
       {"1 replaced 2", "2 reverted", "3 closed"},
       &january,
       nullptr},
      {"revert a closed run",
       revert_step(3),
       "not current",
       {"1 replaced 2", "2 reverted", "3 closed"},
       &january,
       nullptr},
      {"close again",
       close_step("2024-01"),
       "not current",
       {"1 replaced 2", "2 reverted", "3 closed"},
       &january,
       nullptr},
      {"settle the next period",
       settle_step("2024-02"),
       "ok",
       {"1 replaced 2", "2 reverted", "3 closed", "4 current"},
       &january,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dump_before = db->dump();
    EXPECT_EQ(outcome_of(c.step, *db), c.outcome);
    if (c.outcome != "ok") {
      EXPECT_EQ(db->dump(), dump_before);
    }
    if (std::string(c.what) == "settle") after_january = msp(*db);
    EXPECT_EQ(runs(*db), c.runs);
    EXPECT_EQ(current(*db, "2024-01"), *c.entries);
    if (c.records) {
      EXPECT_EQ(msp(*db), *c.records);
    }
  }
  // The closed January moved the loans forward: February starts from it.
  EXPECT_NE(current(*db, "2024-02"), january);
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM CURRENT_ENTRIES WHERE Periodo = '2024-02'"),
            (Rows{{std::to_string(dry_entries(*db, "2024-02", true).size())}}));
  // A period cannot be closed after a later one was settled from its loans'
  // records, which posting would move on.
  EXPECT_EQ(outcome_of(settle_step("2024-03"), *db), "ok");
  {
    const std::string dump_before = db->dump();
    EXPECT_EQ(outcome_of(close_step("2024-02"), *db), "incomplete");
    EXPECT_EQ(db->dump(), dump_before);
    // Nor can the earlier one be replaced.
    EXPECT_EQ(outcome_of(settle_step("2024-02", true), *db), "already settled");
    EXPECT_EQ(db->dump(), dump_before);
  }
}

TEST_P(LifecycleTest, ShardsReplaceOnlyTheirOwnLoans) {
  const Rows january = dry_entries(*db, "2024-01");
  SettleRequest first = period("2024-01");
  first.shard = 1;
  first.shards = 2;
  ASSERT_GT(settle_on(*db, first).run, 0);

  // Shard 1 replaced while shard 2 is settled, at the same time: both commit.
  SettleRequest replace = first;
  replace.replace = true;
  SettleRequest second = period("2024-01");
  second.shard = 2;
  second.shards = 2;
  std::thread a([&] { settle_on(*db, replace); });
  std::thread b([&] { settle_on(*db, second); });
  a.join();
  b.join();
  // Run 1 is replaced by whichever of the two is the replace.
  std::vector<std::string> after = runs(*db);
  ASSERT_EQ(after.size(), 3u);
  const bool replace_first = after[1] == "2 current" && after[0] == "1 replaced 2";
  EXPECT_EQ(after, (std::vector<std::string>{replace_first ? "1 replaced 2" : "1 replaced 3",
                                             "2 current", "3 current"}));
  EXPECT_EQ(current(*db, "2024-01"), january);

  // A second shard 2 is refused; its replace leaves shard 1's run alone.
  EXPECT_EQ(outcome_of([&](const Payroll& d) { settle_on(d, second); }, *db), "already settled");
  SettleRequest again = second;
  again.replace = true;
  settle_on(*db, again);
  after = runs(*db);
  EXPECT_EQ(after,
            (std::vector<std::string>{replace_first ? "1 replaced 2" : "1 replaced 3",
                                      replace_first ? "2 current" : "2 replaced 4",
                                      replace_first ? "3 replaced 4" : "3 current", "4 current"}));
  EXPECT_EQ(current(*db, "2024-01"), january);
}

// Two runs replacing the same loans cannot both commit: one that finds the
// loans held by another run open fails and writes nothing.
TEST_P(LifecycleTest, AReplaceOfLoansAnotherRunHoldsFails) {
  if (GetParam() != Engine::kPostgres) GTEST_SKIP() << "a SQLite writer holds the whole file";
  settle_on(*db, period("2024-01"));
  auto holder = db->open();
  holder->begin_write();
  lock_loan_rows(*holder, {"1003"});
  const std::string before = db->dump();
  SettleRequest replace = period("2024-01", true);
  EXPECT_THROW(settle_on(*db, replace), LoansBusy);
  EXPECT_THROW(revert_run(*db->open(), run_ids(*db).front(), "now"), sql::Busy);
  EXPECT_THROW(close_period(*db->open(), "2024-01", false, "now"), sql::Busy);
  holder->rollback();
  EXPECT_EQ(db->dump(), before);
}

// A refusal says what happened and that nothing was changed, in the run's
// words, without the command's options, and carries what a remedy needs.
TEST_P(LifecycleTest, ARefusalCarriesWhatItsRemedyNeeds) {
  SettleRequest two = period("2024-01");
  two.loans = {"1003", "2001"};
  settle_on(*db, two);
  const std::int64_t run = run_ids(*db).front();
  try {
    settle_on(*db, two);
    ADD_FAILURE() << "settled twice";
  } catch (const AlreadySettled& e) {
    EXPECT_EQ(e.what(),
              "period 2024-01 already has a current result for 2 loans of this run (run " +
                  std::to_string(run) + "); nothing was written");
    EXPECT_EQ(e.remedy(), Remedy::kReplaceOrRevert);
    EXPECT_EQ(e.run(), run);
  }
  try {
    close_period(*db->open(), "2024-01", false, "now");
    ADD_FAILURE() << "closed with loans missing";
  } catch (const PeriodIncomplete& e) {
    EXPECT_EQ(e.happened(),
              "period 2024-01 cannot be closed: 5 loans of the payroll without a result (1001 not "
              "settled; 1002 not settled; 2002 not settled; 3001 not settled; 3002 not settled). "
              "Settle them");
    EXPECT_EQ(e.ending(), "; nothing was changed");
    EXPECT_EQ(e.remedy(), Remedy::kCloseAsItStands);
    EXPECT_EQ(e.with_result(), 2U);
  }
}

// A database of the version before, on either engine: brought to this one
// with its rows kept, a period it settled twice left with one current
// result, and its old run replaceable.
// A loan's entries among a period's current ones.
Rows of_loan(const Rows& entries, const std::string& loan) {
  Rows out;
  for (const auto& row : entries) {
    if (row.at(0) == loan) out.push_back(row);
  }
  return out;
}

// A record corrected after a run: the replace keeps the correction, settles
// from it what settling the corrected record from the start gives, and names
// the loan and the fields edited, and of those the ones the run had
// rewritten (1001's installment is regenerated by every run; 1003's record
// is not rewritten).
TEST_P(LifecycleTest, ACorrectionSurvivesAReplace) {
  struct Case {
    const char* what;
    const char* loan;
    const char* correction;  // SET clause of the loan's MSP row
    std::vector<std::string> fields, kept;
  };
  const std::vector<Case> cases = {
      {"a rate corrected, record rewritten", "1001", "I = 15", {"I"}, {}},
      {"a rewritten field edited", "1001", "Cuota = 250000", {"Cuota"}, {"Cuota"}},
      {"two fields edited", "1001", "I = 15, Cuota = 250000", {"Cuota", "I"}, {"Cuota"}},
      {"a rate corrected, record not rewritten", "1003", "I = 20", {"I"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Payroll payroll(GetParam(), "-settled");
    demo::load_demo_data(*payroll.open());
    Payroll corrected(GetParam(), "-corrected");
    demo::load_demo_data(*corrected.open());
    const std::string edit =
        std::string("UPDATE MSP SET ") + c.correction + " WHERE N_PRESTAMO = '" + c.loan + "'";
    corrected.exec(edit);

    settle_on(payroll, period("2024-01"));
    const std::int64_t first = run_ids(payroll).front();
    payroll.exec(edit);
    const Rows edited_record =
        payroll.rows(std::string("SELECT * FROM MSP WHERE N_PRESTAMO = '") + c.loan + "'");
    const SettleSummary dry = settle_on(payroll, [] {
      SettleRequest request = period("2024-01", true);
      request.dry_run = true;
      return request;
    }());
    const SettleSummary replaced = settle_on(payroll, period("2024-01", true));
    for (const SettleSummary* summary : {&dry, &replaced}) {
      ASSERT_EQ(summary->edited.size(), 1U);
      EXPECT_EQ(summary->edited[0].loan, c.loan);
      EXPECT_EQ(summary->edited[0].run, first);
      EXPECT_EQ(summary->edited[0].fields, c.fields);
      EXPECT_EQ(summary->edited[0].kept, c.kept);
    }
    EXPECT_EQ(of_loan(current(payroll, "2024-01"), c.loan),
              of_loan(dry_entries(corrected, "2024-01"), c.loan));
    // Settled again as the first run was, the record stays as edited where
    // the run does not rewrite it.
    if (std::string(c.loan) == "1003") {
      EXPECT_EQ(payroll.rows("SELECT * FROM MSP WHERE N_PRESTAMO = '1003'"), edited_record);
    }
  }
}

// A revert puts back what its run wrote, field by field: a field edited
// since keeps the edit, and the summary names it; where nothing was edited
// the records are put back exactly (ASequenceOfCommandsLeavesExactlyWhatItMust).
TEST_P(LifecycleTest, ARevertKeepsAnEditMadeSinceTheRun) {
  const std::string edits =
      "UPDATE MSP SET Cuota = 250000 WHERE N_PRESTAMO = '1001';"
      " UPDATE MSP SET I = 20 WHERE N_PRESTAMO = '1003';";
  Payroll expected(GetParam(), "-expected");
  demo::load_demo_data(*expected.open());
  expected.exec(edits);

  settle_on(*db, period("2024-01"));
  const std::int64_t run = run_ids(*db).front();
  db->exec(edits);
  const RevertSummary reverted = revert_run(*db->open(), run, "2025-01-01T00:00:00Z");
  ASSERT_EQ(reverted.edited.size(), 2U);
  EXPECT_EQ(reverted.edited[0].loan, "1001");
  EXPECT_EQ(reverted.edited[0].fields, (std::vector<std::string>{"Cuota"}));
  EXPECT_EQ(reverted.edited[0].kept, (std::vector<std::string>{"Cuota"}));
  EXPECT_EQ(reverted.edited[1].loan, "1003");
  EXPECT_EQ(reverted.edited[1].fields, (std::vector<std::string>{"I"}));
  EXPECT_TRUE(reverted.edited[1].kept.empty());
  EXPECT_EQ(msp(*db), msp(expected));
}

// The columns of MSP but its key, as version 7 defined them to keep copies.
struct Version7Columns {
  const sql::ColumnTypes& types;
  std::string sql;
  void add(std::string_view name, std::string_view type) {
    if (name == kMspKey) return;
    sql += ", " + std::string(name) + " " + std::string(type);
  }
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>&) {
    add(name, types.text);
  }
  void code(std::string_view name, const ConceptCode&) { add(name, types.text); }
  void date(std::string_view name, const DayNumber&) { add(name, types.date); }
  void real(std::string_view name, const double&) { add(name, types.real); }
  void integer(std::string_view name, const std::int32_t&) { add(name, types.integer); }
};

// The run tables as version 7 kept them: the record a run found in a column
// of each field of MSP, and the records it wrote in RUN_WRITTEN likewise,
// made from the copies that this version keeps.
void as_version_7(const Payroll& db) {
  auto c = db.open();
  sql::Transaction transaction(*c);
  const sql::ColumnTypes& types = c->column_types();

  Version7Columns copy{types, {}};
  const MspRecord probe{};
  columns(probe, copy);
  const std::string fixed =
      "Run, N_PRESTAMO, Ord, State, Replaced_By, Employee, Error, Rewritten, First_RRU, Last_RRU,"
      " Call_Per_I, Call_F_Ult_Int";
  const std::string text(types.text), integer(types.big_integer);
  c->execute("CREATE TABLE RUN_LOANS_7 (Run " + integer + " NOT NULL, N_PRESTAMO " + text +
             " NOT NULL, Ord " + integer + " NOT NULL, State " + text + " NOT NULL, Replaced_By " +
             integer + ", Employee " + text + " NOT NULL, Error " + text + ", Rewritten " +
             integer + ", First_RRU " + integer + ", Last_RRU " + integer + ", Call_Per_I " +
             integer + ", Call_F_Ult_Int " + std::string(types.date) + copy.sql +
             ", PRIMARY KEY (Run, N_PRESTAMO))" + std::string(types.key_ordered));
  c->execute("CREATE TABLE RUN_WRITTEN (Run " + integer + " NOT NULL, N_PRESTAMO " + text +
             " NOT NULL" + copy.sql + ", PRIMARY KEY (Run, N_PRESTAMO))" +
             std::string(types.key_ordered));
  c->execute("INSERT INTO RUN_LOANS_7 (" + fixed + ") SELECT " + fixed + " FROM RUN_LOANS");
  std::string set;
  for (std::size_t at = 0; (at = copy.sql.find(", ", at)) != std::string::npos; at += 2) {
    const std::size_t end = copy.sql.find(' ', at + 2);
    set += (set.empty() ? "" : ", ") + copy.sql.substr(at + 2, end - at - 2) + " = ?";
  }
  auto put = c->prepare("UPDATE RUN_LOANS_7 SET " + set + " WHERE Run = ? AND N_PRESTAMO = ?");
  std::string marks;
  columns(probe, NonKeyNames{[&](std::string_view) { marks += ", ?"; }});
  auto written = c->prepare("INSERT INTO RUN_WRITTEN (Run, N_PRESTAMO" + non_key_columns() +
                            ") VALUES (?, ?" + marks + ")");
  auto rows = c->prepare("SELECT Run, N_PRESTAMO, Record, Written FROM RUN_LOANS");
  while (rows->step()) {
    const std::int64_t run = rows->column_integer(0);
    const std::string loan(rows->column_text(1));
    if (rows->column_type(2) != sql::ValueType::kNull) {
      int index = 0;
      put->reset();
      const MspRecord found = read_record_copy(rows->column_text(2), "RUN_LOANS", "Record");
      columns(found, NonKeyValues{*put, index});
      put->bind_integer(++index, run);
      put->bind_text(++index, loan);
      put->step();
    }
    if (rows->column_type(3) != sql::ValueType::kNull) {
      int index = 2;
      written->reset();
      written->bind_integer(1, run);
      written->bind_text(2, loan);
      const MspRecord wrote = read_record_copy(rows->column_text(3), "RUN_LOANS", "Written");
      columns(wrote, NonKeyValues{*written, index});
      written->step();
    }
  }
  rows.reset();
  put.reset();
  written.reset();
  c->execute(
      "DROP VIEW CURRENT_ENTRIES; DROP TABLE RUN_LOANS;"
      " ALTER TABLE RUN_LOANS_7 RENAME TO RUN_LOANS; UPDATE DUVAK_SCHEMA SET Version = 7;");
  transaction.commit();
}

// A database of version 7 keeps its runs: each record the runs kept, found
// and written, becomes the same copy this version would have stored, and
// reverting an old run puts back what it put back.
TEST_P(LifecycleTest, RunsOfVersion7KeepTheirRecordsAsOneCopyEach) {
  settle_on(*db, period("2024-01"));
  settle_on(*db, period("2024-01", true));
  const std::string paid = db->rows("SELECT CuotasPag FROM MSP WHERE N_PRESTAMO = '3002'")[0][0];
  db->exec("UPDATE MSP SET CuotasPag = '" + std::string(30, '9') + "' WHERE N_PRESTAMO = '3002'");
  settle_on(*db, period("2024-02"));  // 3002 skipped for bad data
  db->exec("UPDATE MSP SET CuotasPag = '" + paid + "' WHERE N_PRESTAMO = '3002'");
  db->exec("UPDATE MSP SET I = I + 1 WHERE N_PRESTAMO = '2002'");
  const std::string run_loans =
      "SELECT Run, N_PRESTAMO, Ord, State, Replaced_By, Employee, Error, Rewritten, First_RRU,"
      " Last_RRU, Call_Per_I, Call_F_Ult_Int, Record, Written FROM RUN_LOANS"
      " ORDER BY Run, N_PRESTAMO";
  const Rows stored = db->rows(run_loans);
  ASSERT_NE(db->rows("SELECT COUNT(*) FROM RUN_LOANS WHERE Written IS NOT NULL"), (Rows{{"0"}}));
  ASSERT_EQ(db->rows("SELECT COUNT(*) FROM RUN_LOANS WHERE Record IS NULL"), (Rows{{"1"}}));
  as_version_7(*db);
  {
    auto connection = db->open();
    EXPECT_EQ(require_payroll_database(*connection), 7);
    EXPECT_EQ(require_payroll_database(*connection), kSchemaVersion);
    EXPECT_FALSE(connection->has_table("RUN_WRITTEN"));
  }
  EXPECT_EQ(db->rows(run_loans), stored);
  EXPECT_EQ(current(*db, "2024-01").size(), 19u);
  EXPECT_EQ(runs(*db), (std::vector<std::string>{"1 replaced 2", "2 current", "3 current"}));
  const RevertSummary reverted = revert_run(*db->open(), run_ids(*db).back(), "now");
  EXPECT_EQ(reverted.loans, 6);
  ASSERT_EQ(reverted.edited.size(), 1u);
  EXPECT_EQ(reverted.edited[0].loan, "2002");
  EXPECT_EQ(reverted.edited[0].fields, (std::vector<std::string>{"I"}));
}

TEST_P(LifecycleTest, AnOlderDatabaseIsUpgradedInPlace) {
  settle_on(*db, period("2024-01"));
  settle_on(*db, period("2024-01", true));
  const Rows entries = db->rows("SELECT * FROM TAB_N ORDER BY Run, Seq");
  const Rows records = msp(*db);
  db->exec(
      "DROP VIEW CURRENT_ENTRIES; DROP TABLE RUN_LOANS; DROP TABLE RUN_CHANGES;"
      " UPDATE DUVAK_SCHEMA SET Version = 1;");
  {
    auto connection = db->open();
    EXPECT_EQ(require_payroll_database(*connection), 1);
    EXPECT_EQ(require_payroll_database(*connection), kSchemaVersion);
  }
  EXPECT_EQ(db->rows("SELECT * FROM TAB_N ORDER BY Run, Seq"), entries);
  EXPECT_EQ(msp(*db), records);
  const std::vector<std::int64_t> ids = run_ids(*db);
  EXPECT_EQ(runs(*db), (std::vector<std::string>{"1 replaced 2", "2 current"}));
  EXPECT_EQ(current(*db, "2024-01").size(), entries.size() / 2);
  try {
    revert_run(*db->open(), ids.back(), "now");
    ADD_FAILURE() << "an old run was reverted";
  } catch (const RunNotCurrent& e) {
    EXPECT_EQ(e.what(), "run " + std::to_string(ids.back()) +
                            " was stored before runs kept the records they rewrite, so it cannot "
                            "be undone; nothing was changed");
    EXPECT_EQ(e.remedy(), Remedy::kReplaceOnly);
    EXPECT_EQ(e.run(), ids.back());
  }
  const SettleSummary replaced = settle_on(*db, period("2024-01", true));
  EXPECT_FALSE(replaced.not_restored.empty());
  EXPECT_EQ(current(*db, "2024-01").size(), entries.size() / 2);
}

// A connection that forwards every call to another, for a test to change
// one of them.
class Forwarding : public sql::Connection {
 public:
  explicit Forwarding(std::unique_ptr<sql::Connection> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<sql::Statement> prepare(std::string_view s) override {
    return inner_->prepare(s);
  }
  void execute(std::string_view s) override { inner_->execute(s); }
  void begin_write() override { inner_->begin_write(); }
  void begin_read() override { inner_->begin_read(); }
  void commit() override { inner_->commit(); }
  void rollback() override { inner_->rollback(); }
  std::int64_t last_insert_id() override { return inner_->last_insert_id(); }
  void allow_concurrent_readers() override { inner_->allow_concurrent_readers(); }
  std::vector<std::string> table_names() override { return inner_->table_names(); }
  std::unique_ptr<sql::Statement> prepare_query(std::string_view s) override {
    return inner_->prepare_query(s);
  }
  std::optional<sql::LiteralShape> literal_shape(std::string_view s) const override {
    return inner_->literal_shape(s);
  }
  void lock_rows(std::string_view table, std::string_view key,
                 const std::vector<std::string>& keys) override {
    inner_->lock_rows(table, key, keys);
  }
  const sql::Dialect& dialect() const override { return inner_->dialect(); }
  const sql::ColumnTypes& column_types() const override { return inner_->column_types(); }
  bool concurrent_writers() const override { return inner_->concurrent_writers(); }
  std::string_view create_view() const override { return inner_->create_view(); }
  std::string rounded(std::string_view expression, int places) const override {
    return inner_->rounded(expression, places);
  }

 private:
  std::unique_ptr<sql::Connection> inner_;
};

// A connection whose commit kills its process, as a SIGKILL at the last
// moment of a change would.
class KillAtCommit final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  void commit() override { raise(SIGKILL); }
};

// A connection held at a chosen point of what it is used for while the test
// does something else there, once: before its write transaction begins, or
// as it takes rows.
class HeldAt final : public Forwarding {
 public:
  enum class Point { kBeginWrite, kLockRows };
  HeldAt(std::unique_ptr<sql::Connection> inner, Point point, std::function<void()> meanwhile)
      : Forwarding(std::move(inner)), point_(point), meanwhile_(std::move(meanwhile)) {}
  void begin_write() override {
    if (point_ == Point::kBeginWrite) hold();
    Forwarding::begin_write();
  }
  void lock_rows(std::string_view table, std::string_view key,
                 const std::vector<std::string>& keys) override {
    if (point_ == Point::kLockRows) hold();
    Forwarding::lock_rows(table, key, keys);
  }

 private:
  void hold() {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
  }
  Point point_;
  std::function<void()> meanwhile_;
};

// How a change ended: "ok", or refused as "busy" (another holds its loans)
// or "incomplete".
std::string ending_of(const std::function<void()>& change) {
  try {
    change();
    return "ok";
  } catch (const LoansBusy&) {
    return "busy";
  } catch (const sql::Busy&) {
    return "busy";
  } catch (const PeriodIncomplete&) {
    return "incomplete";
  }
}

// A close of a period and a settle of the next one at once: whichever takes
// the loans first wins and the other is refused with its reason, so that the
// next period is never settled from the records that the close then moves
// on. One of them is held at a chosen point while the other runs to its end.
// Over one loan whose record the next period does not rewrite, so that only
// the close's own taking of the loans can keep the two apart.
// (On SQLite the write transaction that one holds keeps the other out: that
// one waits for the file, 5 seconds, and is refused.)
TEST_P(LifecycleTest, ACloseAndASettleOfTheNextPeriodAtOnceOneWinsTheOtherIsRefused) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  struct Case {
    const char* what;
    bool close_held;  // else the settle is
    HeldAt::Point point;
    std::string close, settle;  // how each ends
  };
  const std::vector<Case> cases = {
      {"the settle before the close begins", true, HeldAt::Point::kBeginWrite, "incomplete", "ok"},
      {"the settle as the close takes its loans", true, HeldAt::Point::kLockRows,
       sqlite ? "ok" : "incomplete", sqlite ? "busy" : "ok"},
      {"the close as the settle takes its loans", false, HeldAt::Point::kLockRows,
       sqlite ? "busy" : "ok", sqlite ? "ok" : "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Payroll payroll(GetParam());
    demo::load_demo_data(*payroll.open());
    SettleRequest january_run = period("2024-01");
    january_run.loans = {"1003"};
    settle_on(payroll, january_run);
    SettleRequest next = period("2024-02");
    next.loans = {"1003"};
    const Rows january = msp(payroll);
    std::string closed, settled;
    const auto close = [&](std::unique_ptr<sql::Connection> connection) {
      closed = ending_of([&] { close_period(*connection, "2024-01", true, "now"); });
    };
    const auto settle_next = [&](std::unique_ptr<sql::Connection> writer) {
      settled = ending_of([&] { settle_on(payroll, next, std::move(writer)); });
    };
    if (c.close_held) {
      close(
          std::make_unique<HeldAt>(payroll.open(), c.point, [&] { settle_next(payroll.open()); }));
    } else {
      settle_next(
          std::make_unique<HeldAt>(payroll.open(), c.point, [&] { close(payroll.open()); }));
    }
    EXPECT_EQ(closed, c.close);
    EXPECT_EQ(settled, c.settle);
    const std::vector<std::string> stored =
        c.close == "ok" ? std::vector<std::string>{"1 closed"}
                        : std::vector<std::string>{"1 current", "2 current"};
    EXPECT_EQ(runs(payroll), stored);
    if (c.close != "ok") {
      EXPECT_EQ(msp(payroll), january);  // as January left them
    }
  }
}

// A run of the period committed between the close's reading of the loans it
// takes and their taking: the close takes them again, and closes both runs.
TEST_P(LifecycleTest, ACloseTakesAgainTheLoansOfARunCommittedMeanwhile) {
  SettleRequest first = period("2024-01");
  first.loans = {"1003"};
  settle_on(*db, first);
  SettleRequest second = period("2024-01");
  second.loans = {"2001"};
  HeldAt held(db->open(), HeldAt::Point::kBeginWrite, [&] { settle_on(*db, second); });
  const CloseSummary closed = close_period(held, "2024-01", true, "now");
  EXPECT_EQ(closed.loans, 2);
  EXPECT_EQ(runs(*db), (std::vector<std::string>{"1 closed", "2 closed"}));
}

TEST_P(LifecycleTest, AProcessKilledWhileItChangesTheDatabaseChangesNothing) {
  settle_on(*db, period("2024-01"));
  const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<sql::Connection>)>>>
      changes = {
          {"settle --replace",
           [&](std::unique_ptr<sql::Connection> c) {
             settle_on(*db, period("2024-01", true), std::move(c));
           }},
          {"revert",
           [&](std::unique_ptr<sql::Connection> c) {
             revert_run(*c, run_ids(*db).front(), "now");
           }},
          {"close",
           [](std::unique_ptr<sql::Connection> c) { close_period(*c, "2024-01", false, "now"); }},
      };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    const std::string before = db->dump();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        change(std::make_unique<KillAtCommit>(db->open()));
      } catch (...) {
      }
      _exit(3);  // not reached when the change got to its commit
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the change ended without committing";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(db->dump(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LifecycleTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& param_info) {
                           return param_info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace duvak::testing
