// The per-thread binding through which DUVAK finds its host.
//
// Before it calls DUVAK on a thread, the host binds that thread's instances of
// the two host libraries. The binding is held per thread, so calls on
// different threads never see each other's host; nothing here is shared
// between threads.
#pragma once

#include "host/export.hpp"
#include "host/kerv.hpp"
#include "host/zolt.hpp"

namespace duvak {

struct HostBinding {
  Zolt* zolt = nullptr;
  Kerv* kerv = nullptr;
};

// Binds the calling thread's host; null pointers unbind it.
DUVAK_HOST_API void bind_host(Zolt* zolt, Kerv* kerv);

// The calling thread's host, or null pointers when none is bound.
DUVAK_HOST_API HostBinding bound_host();

// Binds a host for the lifetime of the object and restores the earlier one.
class ScopedHostBinding {
 public:
  ScopedHostBinding(Zolt& zolt, Kerv& kerv) : previous_(bound_host()) { bind_host(&zolt, &kerv); }
  ~ScopedHostBinding() { bind_host(previous_.zolt, previous_.kerv); }
  ScopedHostBinding(const ScopedHostBinding&) = delete;
  ScopedHostBinding& operator=(const ScopedHostBinding&) = delete;

 private:
  HostBinding previous_;
};

}  // namespace duvak
