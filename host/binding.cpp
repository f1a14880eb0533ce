#include "host/binding.hpp"

namespace duvak {
namespace {

thread_local HostBinding t_binding;

}  // namespace

Zolt::~Zolt() = default;
Kerv::~Kerv() = default;

void bind_host(Zolt* zolt, Kerv* kerv) { t_binding = HostBinding{zolt, kerv}; }

HostBinding bound_host() { return t_binding; }

}  // namespace duvak
