// The library's one exported procedure.
//
// The host positions its current records on a loan, binds the calling
// thread's host (host/binding.hpp) and calls DUVAK. The procedure appends the
// loan's deductions of this payroll period to the result queue GLO:TAB_N and,
// when tracing is on, its account of them to the trace table RRU. It takes no
// arguments, returns nothing and never throws.
#pragma once

#if defined(DUVAK_STATIC)
#define DUVAK_API
#elif defined(_WIN32)
#if defined(DUVAK_BUILD)
#define DUVAK_API __declspec(dllexport)
#else
#define DUVAK_API __declspec(dllimport)
#endif
#else
#define DUVAK_API __attribute__((visibility("default")))
#endif

extern "C" DUVAK_API void DUVAK(void);
