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

// One call of the procedure on the given host, and how it ended: DUVAK_OK,
// DUVAK_PROGRAM_ENDED when the user ended the program at a stop message, or
// DUVAK_FAILED when a host function failed, which ends the call where it
// stands, or a heap block could not be obtained, in which case no host
// function is called and no step runs. Nothing escapes as an exception.
int run_procedure(const duvak_host& host, Heap& heap) noexcept;

}  // namespace duvak
