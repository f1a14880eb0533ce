// A lean host for the benchmarks: both host libraries over plain buffers and
// a few vectors of rows.
//
// It records no text and no call, only counts, so that a benchmark measures
// the procedure and not its host. Every statement on a table is served the
// same rows. One host per thread, like any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kerv.hpp"
#include "host/zolt.hpp"

namespace duvak::bench {

class BenchHost final : public Zolt, public Kerv {
 public:
  // The current records and globals.
  MspRecord msp_record{};
  CmpRecord cmp_record{};
  CprRecord cpr_record{};
  TnmRecord tnm_record{};
  MamRecord mam_record{};
  LibRecord lib_record{};
  MndcRecord mndc_record{};
  RruRecord rru_record{};
  Globals globals{};

  // What KERV answers: the two system settings, the concept variables (the
  // same for every concept) and one balance for every option. The texts must
  // outlive the host; literals do.
  std::string_view gen_nomina = "N";   // "MSP:GenNomina"
  std::string_view debug_duvak = "0";  // "MSP:DEBUGDUVAK"
  std::string_view debug;              // "Msp:DEBUG"
  std::string_view ctl_pag;            // "Msp:CtlPag"
  std::string_view verifica_pag;       // "Msp:VerificaPag"
  std::string_view verifica_per_i;     // "Msp:VerificaPerI"
  double balance = 0;

  // The rows every statement on LIB, or on MNDC, delivers.
  std::vector<LibRecord> lib_rows;
  std::vector<MndcRecord> mndc_rows;

  // What the procedure did since the last reset_counts().
  std::size_t entries = 0;
  double entry_total = 0;
  std::size_t trace_rows = 0;
  std::size_t rewrites = 0;
  std::size_t statements = 0;
  std::size_t stops = 0;
  void reset_counts();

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
  void rewrite_msp() override { ++rewrites; }
  void add_rru() override { ++trace_rows; }
  void add_tab_n() override {
    ++entries;
    entry_total += globals.TAB_N.Valor;
  }
  SqlOutcome submit_sql(SqlTable table, std::string_view statement) override;
  bool next_row(SqlTable table) override;
  void set_clipboard(std::string_view) override {}
  StopChoice stop(std::string_view) override {
    ++stops;
    return StopChoice::kGoOn;
  }

  // Kerv
  std::string LEERVSV(std::string_view name, std::uint8_t option, std::string_view description,
                      std::string_view type_word, std::string_view default_value) override;
  std::string VARCPTGEN(std::string_view concept_code, std::string_view first,
                        std::string_view second, std::string_view variable,
                        std::uint8_t option) override;
  double O_SLDMSP(std::string_view, std::string_view, std::uint8_t, std::uint8_t,
                  std::optional<std::uint8_t>) override {
    return balance;
  }
  DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) override;
  std::string FNSQLFMT(std::string_view text) override;

 private:
  std::size_t next_lib_ = 0;
  std::size_t next_mndc_ = 0;
};

}  // namespace duvak::bench
