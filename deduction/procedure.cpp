#include "deduction/procedure.hpp"

#include <new>

#include "deduction/duvak.hpp"
#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "deduction/work_area.hpp"
#include "host/host.h"
#include "support/decimal.hpp"

namespace duvak {
namespace {

class SystemHeap final : public Heap {
 public:
  void* obtain(std::size_t size) noexcept override { return ::operator new(size, std::nothrow); }
  void release(void* block) noexcept override { ::operator delete(block); }
};

// A heap block holding one T, value-initialized (zero for the work area) or
// built from the arguments, released when it goes out of scope.
template <class T>
class HeapBlock {
 public:
  template <class... Args>
  explicit HeapBlock(Heap& heap, const Args&... args) : heap_(heap) {
    void* block = heap.obtain(sizeof(T));
    if (block != nullptr) object_ = new (block) T{args...};
  }
  ~HeapBlock() {
    if (object_ == nullptr) return;
    object_->~T();
    heap_.release(object_);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;

  T* get() const { return object_; }

 private:
  Heap& heap_;
  T* object_ = nullptr;
};

// A concept variable of the loan class's capital concept, as text.
std::string capital_concept_variable(Call& call, std::string_view variable) {
  return call.host.VARCPTGEN(text_of(call.host.cmp().Cpto_K), "No", "No", variable, 0);
}

void write_header(Call& call) {
  const MspRecord& msp = call.host.msp();
  const Globals& glo = call.host.glo();
  trace::write(call, "-+-+-+- INICIA DUVAK ", msp.N_PRESTAMO, " EMPLEADO ", msp.EMPLEADO,
               " MSP:Cuota ", trace::Real{msp.Cuota}, " Ano ", glo.ANO, " Mes ", glo.MES,
               " Msp:CtlPag ", call.CtlPag, " MSP:ACUM_PAG ", trace::Real{msp.ACUM_PAG});
}

}  // namespace

void main_routine(Call& call) {
  call.VerificaPag = capital_concept_variable(call, "Msp:VerificaPag");
  due_period_check(call);
  if (call.SePaga == 0) return;

  installment_step(call);
  if (call.program_ended) return;
  interest_step(call);
  if (call.program_ended) return;
  // The interest of the period comes off the installment in every due call,
  // also when the interest step appended no entry.
  call.wa.CuotaK = call.wa.CuotaK - call.wa.VlrInt;
  capital_step(call);
  if (call.program_ended) return;
  charge_step(call);
  if (call.program_ended) return;
  late_interest_step(call);
}

void enter(Call& call) {
  const std::string_view mode = trim_right(text_of(call.host.glo().STRING));
  call.Modo = mode.empty() ? std::string_view(" ") : mode.substr(0, 1);

  call.GenNomina =
      call.host.LEERVSV("MSP:GenNomina", 1, "Tipo de Generacion a Nomina", "Alfanumerica", "N");
  call.Traza = low_byte(text_number(
      call.host.LEERVSV("MSP:DEBUGDUVAK", 0, "Visualiza proceso DUVAK", "Numerica", "0")));
  // Tracing is on when the system setting or the capital concept's variable
  // is not 0.
  if (low_byte(text_number(capital_concept_variable(call, "Msp:DEBUG"))) != 0) call.Traza = 1;
  call.CtlPag = capital_concept_variable(call, "Msp:CtlPag");
}

namespace {

void run_call(Call& call) {
  enter(call);
  trace::write_blank(call);
  write_header(call);
  main_routine(call);
  if (call.program_ended) return;
  trace::write_blank(call);
}

}  // namespace

Heap& system_heap() {
  static SystemHeap heap;
  return heap;
}

int run_procedure(const duvak_host& host, Heap& heap) noexcept {
  try {
    // The statement buffer starts as the empty text; clearing all of its
    // 10040 characters on every call would cost more than many a call.
    HeapBlock<SqlText> sql(heap, TerminatorOnly{});
    HeapBlock<WorkArea> work_area(heap);
    if (sql.get() == nullptr || work_area.get() == nullptr) return DUVAK_FAILED;
    const HostCalls calls(host);
    Call call(calls, *work_area.get(), *sql.get());
    run_call(call);
    return call.program_ended ? DUVAK_PROGRAM_ENDED : DUVAK_OK;
  } catch (...) {
    // Nothing may cross into the host: a host function that fails
    // (HostFailed) ends the call where it stands, as does anything thrown
    // here.
    return DUVAK_FAILED;
  }
}

}  // namespace duvak

// The call's outcome goes to the host runtime, which keeps it for the thread
// (duvak_last_call_status) and tells a host that asks (call_ended).
extern "C" DUVAK_API void DUVAK(void) {
  const duvak_host* host = duvak_bound_host();
  if (host == nullptr) {
    duvak_end_call(nullptr, DUVAK_NO_HOST);
    return;
  }
  duvak_end_call(host, duvak::run_procedure(*host, duvak::system_heap()));
}
