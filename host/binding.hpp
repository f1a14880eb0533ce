// A C++ host (a Zolt and a Kerv) as the C host the library calls, and the
// per-thread binding.
//
// The library reaches every host through the C struct duvak_host (host.h);
// CppHost fills one whose functions call the C++ interfaces. This adapter is
// header only and compiled with the host, so no C++ name, vtable or
// exception crosses from the host's module into the library's: a host built
// with another compiler or C++ runtime uses it as it is.
//
// Before it calls DUVAK on a thread, the host binds that thread's host. The
// binding is held per thread, so calls on different threads never see each
// other's host; nothing here is shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host.h"
#include "kerv.hpp"
#include "zolt.hpp"

namespace duvak {

// The C host of a Zolt and a Kerv. It refers to both and must outlive every
// call made through it; it stays at one address (no copy, no move), since
// the C struct's context points at it. Texts the C++ host returns are kept
// here until its next function is called, as host.h asks.
class CppHost {
 public:
  CppHost(Zolt& zolt, Kerv& kerv) noexcept : zolt_(zolt), kerv_(kerv) {
    host_.version = DUVAK_HOST_VERSION;
    host_.context = this;
    host_.msp = [](void* c) -> duvak_msp* { return buffer(c, &Zolt::msp); };
    host_.cmp = [](void* c) -> duvak_cmp* { return buffer(c, &Zolt::cmp); };
    host_.cpr = [](void* c) -> duvak_cpr* { return buffer(c, &Zolt::cpr); };
    host_.tnm = [](void* c) -> duvak_tnm* { return buffer(c, &Zolt::tnm); };
    host_.mam = [](void* c) -> duvak_mam* { return buffer(c, &Zolt::mam); };
    host_.lib = [](void* c) -> duvak_lib* { return buffer(c, &Zolt::lib); };
    host_.mndc = [](void* c) -> duvak_mndc* { return buffer(c, &Zolt::mndc); };
    host_.rru = [](void* c) -> duvak_rru* { return buffer(c, &Zolt::rru); };
    host_.glo = [](void* c) -> duvak_globals* { return buffer(c, &Zolt::glo); };
    host_.rewrite_msp = [](void* c) { return guarded([&] { self(c).zolt_.rewrite_msp(); }); };
    host_.add_rru = [](void* c) { return guarded([&] { self(c).zolt_.add_rru(); }); };
    host_.add_tab_n = [](void* c) { return guarded([&] { self(c).zolt_.add_tab_n(); }); };
    host_.submit_sql = [](void* c, int table, const char* statement, std::size_t length,
                          const char** error, std::size_t* error_length, const char** driver_error,
                          std::size_t* driver_error_length) {
      return guarded([&] {
        CppHost& h = self(c);
        h.outcome_ = h.zolt_.submit_sql(static_cast<SqlTable>(table), {statement, length});
        *error = h.outcome_.error.data();
        *error_length = h.outcome_.error.size();
        *driver_error = h.outcome_.driver_error.data();
        *driver_error_length = h.outcome_.driver_error.size();
      });
    };
    host_.next_row = [](void* c, int table, int* delivered) {
      return guarded([&] { *delivered = self(c).zolt_.next_row(static_cast<SqlTable>(table)); });
    };
    host_.set_clipboard = [](void* c, const char* text, std::size_t length) {
      return guarded([&] { self(c).zolt_.set_clipboard({text, length}); });
    };
    host_.stop = [](void* c, const char* message, std::size_t length, int* choice) {
      return guarded([&] { *choice = static_cast<int>(self(c).zolt_.stop({message, length})); });
    };
    host_.LEERVSV = [](void* c, const char* name, std::size_t name_length, int option,
                       const char* description, std::size_t description_length,
                       const char* type_word, std::size_t type_word_length,
                       const char* default_value, std::size_t default_value_length,
                       const char** value, std::size_t* value_length) {
      return text_result(c, value, value_length, [&](Kerv& k) {
        return k.LEERVSV({name, name_length}, static_cast<std::uint8_t>(option),
                         {description, description_length}, {type_word, type_word_length},
                         {default_value, default_value_length});
      });
    };
    host_.VARCPTGEN = [](void* c, const char* concept_code, std::size_t concept_code_length,
                         const char* first, std::size_t first_length, const char* second,
                         std::size_t second_length, const char* variable,
                         std::size_t variable_length, int option, const char** value,
                         std::size_t* value_length) {
      return text_result(c, value, value_length, [&](Kerv& k) {
        return k.VARCPTGEN({concept_code, concept_code_length}, {first, first_length},
                           {second, second_length}, {variable, variable_length},
                           static_cast<std::uint8_t>(option));
      });
    };
    host_.O_SLDMSP = [](void* c, const char* loan, std::size_t loan_length,
                        const char* concept_code, std::size_t concept_code_length, int option1,
                        int option2, int option3, double* balance) {
      return guarded([&] {
        const std::optional<std::uint8_t> third =
            option3 == DUVAK_OMITTED
                ? std::nullopt
                : std::optional<std::uint8_t>(static_cast<std::uint8_t>(option3));
        *balance = self(c).kerv_.O_SLDMSP({loan, loan_length}, {concept_code, concept_code_length},
                                          static_cast<std::uint8_t>(option1),
                                          static_cast<std::uint8_t>(option2), third);
      });
    };
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): host.h's order
    host_.O_FCHCOMERCIAL = [](void* c, duvak_day day, std::int32_t days, int sign,
                              duvak_day* result) {
      return guarded(
          [&] { *result = self(c).kerv_.O_FCHCOMERCIAL(day, days, static_cast<char>(sign)); });
    };
    host_.FNSQLFMT = [](void* c, const char* text, std::size_t length, const char** literal,
                        std::size_t* literal_length) {
      return text_result(c, literal, literal_length, [&](Kerv& k) {
        return k.FNSQLFMT({text, length});
      });
    };
    host_.call_ended = [](void* c, int status) {
      guarded([&] { self(c).zolt_.call_ended(status); });
    };
  }
  CppHost(const CppHost&) = delete;
  CppHost& operator=(const CppHost&) = delete;

  const duvak_host& c_host() const noexcept { return host_; }

 private:
  static CppHost& self(void* context) { return *static_cast<CppHost*>(context); }

  // Runs the host's code; an exception becomes DUVAK_FAILED.
  template <class F>
  static int guarded(F&& f) noexcept {
    try {
      f();
      return DUVAK_OK;
    } catch (...) {
      return DUVAK_FAILED;
    }
  }

  template <class Record>
  static Record* buffer(void* context, Record& (Zolt::*get)()) noexcept {
    try {
      return &(self(context).zolt_.*get)();
    } catch (...) {
      return nullptr;
    }
  }

  // A text from the Kerv, kept in `text_` for the library to read.
  template <class F>
  static int text_result(void* context, const char** text, std::size_t* length, F&& f) noexcept {
    return guarded([&] {
      CppHost& h = self(context);
      h.text_ = f(h.kerv_);
      *text = h.text_.data();
      *length = h.text_.size();
    });
  }

  Zolt& zolt_;
  Kerv& kerv_;
  duvak_host host_{};
  std::string text_;
  SqlOutcome outcome_;
};

// Binds a host on the calling thread for the lifetime of the object and then
// restores the one bound before. Throws std::runtime_error when the library
// refuses the host (host.h, duvak_bind_host).
class ScopedHostBinding {
 public:
  explicit ScopedHostBinding(const duvak_host& host) : previous_(duvak_bound_host()) { bind(host); }
  // A C++ host, through an adapter of the binding's own.
  ScopedHostBinding(Zolt& zolt, Kerv& kerv) : ScopedHostBinding(zolt, kerv, nullptr) {}
  ~ScopedHostBinding() { duvak_bind_host(previous_); }
  ScopedHostBinding(const ScopedHostBinding&) = delete;
  ScopedHostBinding& operator=(const ScopedHostBinding&) = delete;

 private:
  ScopedHostBinding(Zolt& zolt, Kerv& kerv, std::nullptr_t)
      : previous_(duvak_bound_host()), adapter_(std::in_place, zolt, kerv) {
    bind(adapter_->c_host());
  }

  static void bind(const duvak_host& host) {
    const int status = duvak_bind_host(&host);
    if (status != DUVAK_OK) {
      throw std::runtime_error(std::string("cannot bind the host: ") + duvak_status_text(status));
    }
  }

  const duvak_host* previous_;
  std::optional<CppHost> adapter_;
};

}  // namespace duvak
