// The C++ adapter built against a header of another version of the host
// interface: the library refuses the struct, and the binding says so by
// throwing instead of leaving DUVAK to do nothing. Its own executable, since
// the adapter compiled here differs from everyone else's.
#include "host/host.h"
#undef DUVAK_HOST_VERSION
#define DUVAK_HOST_VERSION 99
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/binding.hpp"

namespace duvak {
namespace {

// A host whose every function fails the test: none may be called.
class UncalledHost : public Zolt, public Kerv {
 public:
  MspRecord& msp() override { throw std::logic_error("called"); }
  CmpRecord& cmp() override { throw std::logic_error("called"); }
  CprRecord& cpr() override { throw std::logic_error("called"); }
  TnmRecord& tnm() override { throw std::logic_error("called"); }
  MamRecord& mam() override { throw std::logic_error("called"); }
  LibRecord& lib() override { throw std::logic_error("called"); }
  MndcRecord& mndc() override { throw std::logic_error("called"); }
  RruRecord& rru() override { throw std::logic_error("called"); }
  Globals& glo() override { throw std::logic_error("called"); }
  void rewrite_msp() override { throw std::logic_error("called"); }
  void add_rru() override { throw std::logic_error("called"); }
  void add_tab_n() override { throw std::logic_error("called"); }
  SqlOutcome submit_sql(SqlTable, std::string_view) override { throw std::logic_error("called"); }
  bool next_row(SqlTable) override { throw std::logic_error("called"); }
  void set_clipboard(std::string_view) override { throw std::logic_error("called"); }
  StopChoice stop(std::string_view) override { throw std::logic_error("called"); }
  std::string LEERVSV(std::string_view, std::uint8_t, std::string_view, std::string_view,
                      std::string_view) override {
    throw std::logic_error("called");
  }
  std::string VARCPTGEN(std::string_view, std::string_view, std::string_view, std::string_view,
                        std::uint8_t) override {
    throw std::logic_error("called");
  }
  double O_SLDMSP(std::string_view, std::string_view, std::uint8_t, std::uint8_t,
                  std::optional<std::uint8_t>) override {
    throw std::logic_error("called");
  }
  DayNumber O_FCHCOMERCIAL(DayNumber, std::int32_t, char) override {
    throw std::logic_error("called");
  }
  std::string FNSQLFMT(std::string_view) override { throw std::logic_error("called"); }
};

TEST(OtherVersionBinding, AnAdapterOfAVersionTheLibraryDoesNotServeIsRefusedWithItsReason) {
  UncalledHost host;
  CppHost bound(host, host);
  duvak_host served = bound.c_host();
  served.version = 1;  // a version the library serves, bound before
  ASSERT_EQ(duvak_bind_host(&served), DUVAK_OK);
  try {
    ScopedHostBinding binding(host, host);
    FAIL() << "the binding of a struct of version 99 did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("cannot bind the host: ") + duvak_status_text(DUVAK_VERSION_NOT_SERVED));
  }
  EXPECT_EQ(duvak_bound_host(), &served);  // the thread's binding stays as it was
  EXPECT_EQ(duvak_bind_host(nullptr), DUVAK_OK);
}

}  // namespace
}  // namespace duvak
