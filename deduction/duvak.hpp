/* duvak/duvak.h: the library's one exported procedure. C and C++.

   The host positions its current records on a loan, binds the calling
   thread's host (duvak/host.h, duvak_bind_host) and calls DUVAK. The
   procedure appends the loan's deductions of this payroll period to the
   result queue GLO:TAB_N and, when tracing is on, its account of them to the
   trace table RRU. It takes no arguments, returns nothing and never throws;
   with no host bound on the thread it does nothing. */
#ifndef DUVAK_DUVAK_H
#define DUVAK_DUVAK_H

#if defined(DUVAK_STATIC)
#define DUVAK_API
#elif defined(_WIN32)
#if defined(DUVAK_BUILD)
#define DUVAK_API __declspec(dllexport)
#else
#define DUVAK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define DUVAK_API __attribute__((visibility("default")))
#else
#define DUVAK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

DUVAK_API void DUVAK(void);

#ifdef __cplusplus
}
#endif

#endif /* DUVAK_DUVAK_H */
