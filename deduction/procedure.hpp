// The entry procedure behind DUVAK, with its heap made replaceable so that a
// test can refuse an allocation.
#pragma once

#include <cstddef>

#include "host/host.h"

namespace duvak {

// Where the procedure obtains its two heap blocks.
class Heap {
 public:
  virtual ~Heap() = default;
  // A block of `size` bytes suitably aligned for any type, or null.
  virtual void* obtain(std::size_t size) noexcept = 0;
  virtual void release(void* block) noexcept = 0;
};

// The process heap.
Heap& system_heap();

struct Call;

// The entry steps before the main routine: the mode character, the two
// system settings and the capital concept's variables "Msp:DEBUG" and
// "Msp:CtlPag", read in this order on every call.
void enter(Call& call);

// Reads "Msp:VerificaPag", runs the due-period check and, for an installment
// that is due, the deduction steps in their order.
void main_routine(Call& call);

// One call of the procedure on the given host. When a heap block cannot be
// obtained the call returns at once: no host function is called and no step
// runs. A host function that fails ends the call where it stands. Nothing
// escapes as an exception.
void run_procedure(const duvak_host& host, Heap& heap) noexcept;

}  // namespace duvak
