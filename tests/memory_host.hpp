// An in-memory host for the tests: both host libraries over plain buffers.
//
// It serves rows to the statements it is told about, answers settings,
// concept variables and balances from maps, and records every call the
// procedure makes, so a test can drive a whole call and look at everything
// it did. One host per test; never shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/binding.hpp"
#include "host/kerv.hpp"
#include "host/zolt.hpp"

namespace duvak::testing {

// A result entry as the queue kept it.
struct Entry {
  std::string concept_code;
  double amount = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

class MemoryHost : public Zolt, public Kerv {
 public:
  // The current records and globals; a test positions them before the call.
  MspRecord msp_record{};
  CmpRecord cmp_record{};
  CprRecord cpr_record{};
  TnmRecord tnm_record{};
  MamRecord mam_record{};
  LibRecord lib_record{};
  MndcRecord mndc_record{};
  RruRecord rru_record{};
  Globals globals{};

  // What KERV answers.
  std::map<std::string, std::string> settings;  // LEERVSV by name; missing: the default
  std::map<std::pair<std::string, std::string>, std::string>
      concept_variables;  // (concept, variable)
  // O_SLDMSP by its options written "o1,o2,o3" with "-" for an omitted one
  // ("0,0,-"); missing: `balance`.
  std::map<std::string, double> balances;
  double balance = 0;

  // Rows served to a statement with exactly this text; `any_lib_rows` and
  // `any_mndc_rows` serve every other statement on that table.
  std::map<std::string, std::vector<LibRecord>> lib_rows;
  std::map<std::string, std::vector<MndcRecord>> mndc_rows;
  std::vector<LibRecord> any_lib_rows;
  std::vector<MndcRecord> any_mndc_rows;
  // Statements that fail with this outcome (their rows are not served), by
  // their text or every one on the table.
  std::map<std::string, SqlOutcome> failing_statements;
  std::optional<SqlOutcome> failing_lib;
  std::optional<SqlOutcome> failing_mndc;
  StopChoice stop_choice = StopChoice::kGoOn;

  // What the procedure did, in order.
  std::vector<std::string> kerv_calls;  // e.g. "VARCPTGEN(K1,No,No,Msp:DEBUG,0)"
  std::vector<std::pair<SqlTable, std::string>> statements;
  std::vector<std::string> rru_rows;  // RRU:Texto of each appended row, 1500 characters
  std::vector<Entry> entries;
  std::vector<MspRecord> rewrites;     // the MSP buffer at each rewrite
  std::vector<std::string> clipboard;  // each text put on the clipboard
  std::vector<std::string> stops;      // each stop message

  // The trace rows with their trailing blanks removed.
  std::vector<std::string> trace_lines() const;

  // Zolt
  MspRecord& msp() override { return msp_record; }
  CmpRecord& cmp() override { return cmp_record; }
  CprRecord& cpr() override { return cpr_record; }
  TnmRecord& tnm() override { return tnm_record; }
  MamRecord& mam() override { return mam_record; }
  LibRecord& lib() override { return lib_record; }
  MndcRecord& mndc() override { return mndc_record; }
  RruRecord& rru() override { return rru_record; }
  Globals& glo() override { return globals; }
  void rewrite_msp() override { rewrites.push_back(msp_record); }
  void add_rru() override { rru_rows.emplace_back(text_of(rru_record.Texto)); }
  void add_tab_n() override {
    entries.push_back({std::string(text_of(globals.TAB_N.Concepto)), globals.TAB_N.Valor});
  }
  SqlOutcome submit_sql(SqlTable table, std::string_view statement) override;
  bool next_row(SqlTable table) override;
  void set_clipboard(std::string_view text) override { clipboard.emplace_back(text); }
  StopChoice stop(std::string_view message) override {
    stops.emplace_back(message);
    return stop_choice;
  }

  // Kerv
  std::string LEERVSV(std::string_view name, std::uint8_t option, std::string_view description,
                      std::string_view type_word, std::string_view default_value) override;
  std::string VARCPTGEN(std::string_view concept_code, std::string_view first,
                        std::string_view second, std::string_view variable,
                        std::uint8_t option) override;
  double O_SLDMSP(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                  std::uint8_t option2, std::optional<std::uint8_t> option3) override;
  DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) override;
  std::string FNSQLFMT(std::string_view text) override;

 private:
  std::vector<LibRecord> pending_lib_;
  std::vector<MndcRecord> pending_mndc_;
  std::size_t next_lib_ = 0;
  std::size_t next_mndc_ = 0;
};

}  // namespace duvak::testing
