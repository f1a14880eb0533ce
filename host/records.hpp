// The host's record buffers, globals and result entry for C++: the C structs
// of host.h under C++ names, and the text fields read and written as
// std::string_view.
//
// A text field holds the characters up to its first NUL, or all of its bytes
// when it has none; RRU:Texto holds exactly 1500 characters, blank-filled.
// Dates are day numbers: a host converts its stored dates when it positions a
// record and converts back when it writes one; 0 is a date field that holds
// nothing. Header only: it adds nothing to the libraries' exports.
//
// The C++ interfaces (records.hpp, zolt.hpp, kerv.hpp, binding.hpp) need
// C++17 (std::string_view, std::optional); the CMake target duvak::host asks
// for it. The C header host.h needs only C99 or any C++.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "duvak's C++ host interface needs C++17 or later (duvak/host.h alone is C99)"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host.h"

namespace duvak {

using DayNumber = std::int32_t;

// Capacities of the host's text fields, terminator included.
inline constexpr std::size_t kKeyCapacity = DUVAK_KEY_SIZE;
inline constexpr std::size_t kConceptCapacity = DUVAK_CONCEPT_SIZE;
inline constexpr std::size_t kSwitchCapacity = DUVAK_SWITCH_SIZE;
inline constexpr std::size_t kNumberCapacity = DUVAK_NUMBER_SIZE;
inline constexpr std::size_t kTraceWidth = DUVAK_TRACE_WIDTH;
inline constexpr std::size_t kModeCapacity = DUVAK_MODE_SIZE;

// A text field of N bytes, and the concept code field.
template <std::size_t N>
using TextField = char[N];
using ConceptCode = TextField<kConceptCapacity>;

using MspRecord = duvak_msp;             // the loan
using CmpRecord = duvak_cmp;             // concept parameters of a loan class
using CprRecord = duvak_cpr;             // the payroll period
using TnmRecord = duvak_tnm;             // the payroll type
using MamRecord = duvak_mam;             // the amortization type
using LibRecord = duvak_lib;             // a row of the payments ledger
using MndcRecord = duvak_mndc;           // a row of the dated rates table
using RruRecord = duvak_rru;             // a row of the trace table
using ResultEntry = duvak_result_entry;  // an entry of the result queue GLO:TAB_N
using Globals = duvak_globals;           // the globals and the result queue's buffer

// The text a field holds: its characters up to the first NUL, or all of them.
template <std::size_t N>
std::string_view text_of(const char (&field)[N]) noexcept {
  const void* end = std::memchr(field, '\0', N);
  return std::string_view(field, end != nullptr ? static_cast<const char*>(end) - field : N);
}

// Sets a text field: at most N - 1 characters of the value, which a NUL
// inside it ends; the bytes after them are NULs.
template <std::size_t N>
void set_text(char (&field)[N], std::string_view value) noexcept {
  std::size_t n = std::min(value.size(), N - 1);
  if (n > 0) {
    if (const void* nul = std::memchr(value.data(), '\0', n); nul != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(nul) - value.data());
    }
    std::memcpy(field, value.data(), n);
  }
  std::memset(field + n, '\0', N - n);
}

// Sets a field of exactly N characters, as RRU:Texto: the value's first N,
// blank-filled on the right.
template <std::size_t N>
void set_fixed_text(char (&field)[N], std::string_view value) noexcept {
  const std::size_t n = std::min(value.size(), N);
  if (n > 0) std::memcpy(field, value.data(), n);
  std::memset(field + n, ' ', N - n);
}

}  // namespace duvak
