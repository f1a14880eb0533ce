// Thread-safety annotations: which mutex guards a member, which a function
// needs held. clang checks them with -Wthread-safety (every clang build; as
// errors in the clang-tsa preset that make test compiles); other compilers
// see nothing.
//
//   GUARDED_BY(m)   the member is read and written only with m held
//   REQUIRES(m)     the caller holds m
//   EXCLUDES(m)     the caller does not hold m (the function takes it)
//   ACQUIRE(m) / RELEASE(m)  the function takes or lets go of m
//   CAPABILITY, SCOPED_CAPABILITY  a mutex type, a type that holds one
#pragma once

#if defined(__clang__)
#define DUVAK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DUVAK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) DUVAK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY DUVAK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) DUVAK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) DUVAK_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) DUVAK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) DUVAK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) DUVAK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DUVAK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS DUVAK_THREAD_ANNOTATION(no_thread_safety_analysis)
