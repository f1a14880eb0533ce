// The bound C host as the procedure calls it: each host function under its
// own name, texts as std::string_view in and std::string out, and a failure
// of the host (DUVAK_FAILED, a null buffer) thrown as HostFailed, which ends
// the call where it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/records.hpp"
#include "host/zolt.hpp"

namespace duvak {

// A host function reported a failure.
struct HostFailed {};

// Keeps a reference to the C host, not a copy, so the host must outlive this object. Each call
// passes the host's own context first and reads its results only after the status has been
// checked.
class HostCalls {
 public:
  explicit HostCalls(const duvak_host& host) noexcept : h_(host) {}

  const duvak_host& c_host() const noexcept { return h_; }

  // The data library.
  MspRecord& msp() const { return buffer(h_.msp(h_.context)); }
  CmpRecord& cmp() const { return buffer(h_.cmp(h_.context)); }
  CprRecord& cpr() const { return buffer(h_.cpr(h_.context)); }
  TnmRecord& tnm() const { return buffer(h_.tnm(h_.context)); }
  MamRecord& mam() const { return buffer(h_.mam(h_.context)); }
  LibRecord& lib() const { return buffer(h_.lib(h_.context)); }
  MndcRecord& mndc() const { return buffer(h_.mndc(h_.context)); }
  RruRecord& rru() const { return buffer(h_.rru(h_.context)); }
  Globals& glo() const { return buffer(h_.glo(h_.context)); }
  // These three pass nothing but the context, so the record to be stored has to be set in its
  // buffer before the call.
  void rewrite_msp() const { check(h_.rewrite_msp(h_.context)); }
  void add_rru() const { check(h_.add_rru(h_.context)); }
  void add_tab_n() const { check(h_.add_tab_n(h_.context)); }

  // Two kinds of failure are kept apart: a bad status throws, while the error and driver error
  // texts come back as values for the caller to look at. Both are empty when the host leaves their
  // lengths at zero.
  SqlOutcome submit_sql(SqlTable table, std::string_view statement) const {
    const char* error = nullptr;
    std::size_t error_length = 0;
    const char* driver_error = nullptr;
    std::size_t driver_error_length = 0;
    check(h_.submit_sql(h_.context, static_cast<int>(table), statement.data(), statement.size(),
                        &error, &error_length, &driver_error, &driver_error_length));
    return {text(error, error_length), text(driver_error, driver_error_length)};
  }

  // False means that no row was delivered; a failure to read throws instead, so a loop over rows
  // cannot mistake it for the end.
  bool next_row(SqlTable table) const {
    int delivered = 0;
    check(h_.next_row(h_.context, static_cast<int>(table), &delivered));
    return delivered != 0;
  }

  void set_clipboard(std::string_view text) const {
    check(h_.set_clipboard(h_.context, text.data(), text.size()));
  }

  StopChoice stop(std::string_view message) const {
    // Starts as the ending choice, and only DUVAK_STOP_GO_ON goes on: a host that sets nothing, or
    // some other value, ends the program.
    int choice = DUVAK_STOP_END_PROGRAM;
    check(h_.stop(h_.context, message.data(), message.size(), &choice));
    return choice == DUVAK_STOP_GO_ON ? StopChoice::kGoOn : StopChoice::kEndProgram;
  }

  // The utility library.
  std::string LEERVSV(std::string_view name, std::uint8_t option, std::string_view description,
                      std::string_view type_word, std::string_view default_value) const {
    const char* value = nullptr;
    std::size_t length = 0;
    check(h_.LEERVSV(h_.context, name.data(), name.size(), option, description.data(),
                     description.size(), type_word.data(), type_word.size(), default_value.data(),
                     default_value.size(), &value, &length));
    // The result is copied into a string of its own, so it stays valid whatever the host later
    // does with its buffer.
    return text(value, length);
  }

  std::string VARCPTGEN(std::string_view concept_code, std::string_view first,
                        std::string_view second, std::string_view variable,
                        std::uint8_t option) const {
    const char* value = nullptr;
    std::size_t length = 0;
    check(h_.VARCPTGEN(h_.context, concept_code.data(), concept_code.size(), first.data(),
                       first.size(), second.data(), second.size(), variable.data(), variable.size(),
                       option, &value, &length));
    return text(value, length);
  }

  double O_SLDMSP(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                  std::uint8_t option2, std::optional<std::uint8_t> option3) const {
    double balance = 0;
    // C has no optional argument, so an absent option3 travels as DUVAK_OMITTED, as when
    // capital_step() asks for the balance. A given 0 is passed on as 0.
    check(h_.O_SLDMSP(h_.context, loan.data(), loan.size(), concept_code.data(),
                      concept_code.size(), option1, option2, option3 ? *option3 : DUVAK_OMITTED,
                      &balance));
    return balance;
  }

  DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) const {
    // due_period_check() calls this with '+' to count the installment interval from the last
    // deduction.
    duvak_day result = 0;
    check(h_.O_FCHCOMERCIAL(h_.context, day, days, sign, &result));
    return result;
  }

  std::string FNSQLFMT(std::string_view text_in) const {
    const char* literal = nullptr;
    std::size_t length = 0;
    check(h_.FNSQLFMT(h_.context, text_in.data(), text_in.size(), &literal, &length));
    return text(literal, length);
  }

 private:
  // Runs before any output variable is used, so the defaults set by the callers never pass for
  // results of a failed call.
  static void check(int status) {
    if (status != DUVAK_OK) throw HostFailed{};
  }
  template <class Record>
  static Record& buffer(Record* record) {
    // The buffer getters return no status, so null is their only sign of failure. The reference is
    // to the host's own record: writing through it changes what the host holds.
    if (record == nullptr) throw HostFailed{};
    return *record;
  }
  static std::string text(const char* data, std::size_t length) {
    // A null pointer is fine with length zero, since data is not touched then. Otherwise the
    // length decides, and the text needs no closing null.
    return length == 0 ? std::string() : std::string(data, length);
  }

  const duvak_host& h_;
};

}  // namespace duvak
