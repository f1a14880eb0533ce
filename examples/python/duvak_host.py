"""A duvak host in Python: the C interface of duvak/host.h through ctypes.

The record structs below repeat the layout of duvak/host.h field for field,
reserved bytes included; load() checks their sizes against the header's.
A MemoryHost answers from dicts and lists, as memory_host.c does in C:

    duvak, runtime = load("libduvak.so", "libduvak_host.so")
    host = MemoryHost(runtime)
    host.set_text(host.msp, "N_PRESTAMO", b"P-001")
    ...
    host.call(duvak)            # binds the host on this thread, calls DUVAK

Texts the library passes in are copied at once; a text handed back is kept
on the host (self._answer) until its next function is called, as the header
asks. A Python exception inside a function becomes DUVAK_FAILED: it never
unwinds through the library.
"""
import ctypes
from ctypes import (CFUNCTYPE, POINTER, Structure, c_char, c_char_p, c_double, c_int, c_int32,
                    c_size_t, c_void_p)

DUVAK_HOST_VERSION = 2
DUVAK_OK, DUVAK_FAILED = 0, 1
DUVAK_PROGRAM_ENDED = 7
DUVAK_TABLE_LIB, DUVAK_TABLE_MNDC = 0, 1
DUVAK_STOP_END_PROGRAM, DUVAK_STOP_GO_ON = 0, 1
DUVAK_OMITTED = -1
KEY, CONCEPT, SWITCH, NUMBER, MODE, TRACE = 21, 5, 11, 21, 256, 1500


def chars(n):
    return c_char * n


class Msp(Structure):
    _fields_ = [("N_PRESTAMO", chars(KEY)), ("EMPLEADO", chars(KEY)), ("Clase_pre", chars(KEY)),
                ("Tipo_Amort", chars(KEY)), ("Fecha", c_int32), ("F_Ult_Dscto", c_int32),
                ("F_Ult_Int", c_int32), ("Valor", c_double), ("Cuota", c_double),
                ("ACUM_PAG", c_double), ("I", c_double), ("Tasa_Cargo", c_double),
                ("Per_I", c_int32), ("Plazo", c_int32), ("Transcurrido", c_int32),
                ("Amortizacion", c_int32), ("CuotasPag", chars(NUMBER)),
                ("TipoDias", chars(SWITCH)), ("Pag_Interes", chars(SWITCH)),
                ("reserved", chars(5))]


class Cmp(Structure):
    _fields_ = [("Clase_pre", chars(KEY)), ("Cpto_K", chars(CONCEPT)), ("Cpto_I", chars(CONCEPT)),
                ("Cpto_Cargo", chars(CONCEPT)), ("Cpto_iM", chars(CONCEPT)),
                ("reserved1", chars(7)), ("Ajuste_Sld", c_double), ("Tasa_Cargo", c_double),
                ("Valor_Min", c_double), ("Tasa_IM", c_double), ("Puntos_IM", c_double),
                ("TIPINT_IM", chars(KEY)), ("MONEDAINTM", chars(KEY)),
                ("Suma_Ptos", chars(SWITCH)), ("reserved2", chars(3))]


class Cpr(Structure):
    _fields_ = [("Periodo", chars(KEY)), ("Tipo_Nomina", chars(KEY)), ("reserved", chars(2)),
                ("F_ini", c_int32), ("F_Fin", c_int32)]


class Tnm(Structure):
    _fields_ = [("Codigo", chars(KEY)), ("reserved", chars(3)), ("Dias", c_double),
                ("Factor", c_double), ("Base", c_double)]


class Mam(Structure):
    _fields_ = [("Codigo", chars(KEY)), ("GEN_CUOTA", chars(SWITCH))]


class Lib(Structure):
    _fields_ = [("EMPLEADO", chars(KEY)), ("N_PRESTAMO", chars(KEY)), ("reserved1", chars(2)),
                ("FECHA", c_int32), ("Valor", c_double), ("Excluido", c_double),
                ("Marca", chars(KEY)), ("reserved2", chars(3))]


class Mndc(Structure):
    _fields_ = [("ORIGEN", chars(KEY)), ("reserved1", chars(3)), ("FECHA", c_int32),
                ("reserved2", chars(4)), ("Tasa", c_double)]


class Rru(Structure):
    _fields_ = [("Texto", chars(TRACE))]


class ResultEntry(Structure):
    _fields_ = [("Concepto", chars(CONCEPT)), ("reserved", chars(3)), ("Valor", c_double)]


class Globals(Structure):
    _fields_ = [("ANO", chars(NUMBER)), ("MES", chars(NUMBER)), ("STRING", chars(MODE)),
                ("reserved", chars(2)), ("NUMERO", c_int32), ("VALORES", c_double),
                ("TAB_N", ResultEntry)]


# The sizes duvak/host.h checks.
SIZES = {Msp: 200, Cmp: 144, Cpr: 52, Tnm: 48, Mam: 32, Lib: 88, Mndc: 40, Rru: 1500,
         ResultEntry: 16, Globals: 328}

TEXT = POINTER(c_char_p)
SIZE = POINTER(c_size_t)


# The host's functions in the struct's order. The buffer functions (msp to glo)
# return c_void_p, the record's ctypes.addressof: a ctypes callback cannot
# return POINTER(Structure) (its callback raises TypeError: "invalid result
# type for callback function"); the library takes the address as the record.
FUNCTIONS = [
    ("msp", CFUNCTYPE(c_void_p, c_void_p)), ("cmp", CFUNCTYPE(c_void_p, c_void_p)),
    ("cpr", CFUNCTYPE(c_void_p, c_void_p)), ("tnm", CFUNCTYPE(c_void_p, c_void_p)),
    ("mam", CFUNCTYPE(c_void_p, c_void_p)), ("lib", CFUNCTYPE(c_void_p, c_void_p)),
    ("mndc", CFUNCTYPE(c_void_p, c_void_p)), ("rru", CFUNCTYPE(c_void_p, c_void_p)),
    ("glo", CFUNCTYPE(c_void_p, c_void_p)),
    ("rewrite_msp", CFUNCTYPE(c_int, c_void_p)),
    ("add_rru", CFUNCTYPE(c_int, c_void_p)),
    ("add_tab_n", CFUNCTYPE(c_int, c_void_p)),
    ("submit_sql", CFUNCTYPE(c_int, c_void_p, c_int, c_void_p, c_size_t, TEXT, SIZE, TEXT, SIZE)),
    ("next_row", CFUNCTYPE(c_int, c_void_p, c_int, POINTER(c_int))),
    ("set_clipboard", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t)),
    ("stop", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t, POINTER(c_int))),
    ("LEERVSV", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t, c_int, c_void_p, c_size_t,
                          c_void_p, c_size_t, c_void_p, c_size_t, TEXT, SIZE)),
    ("VARCPTGEN", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t, c_void_p, c_size_t, c_void_p,
                            c_size_t, c_void_p, c_size_t, c_int, TEXT, SIZE)),
    ("O_SLDMSP", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t, c_void_p, c_size_t, c_int, c_int,
                           c_int, POINTER(c_double))),
    ("O_FCHCOMERCIAL", CFUNCTYPE(c_int, c_void_p, c_int32, c_int32, c_int, POINTER(c_int32))),
    ("FNSQLFMT", CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t, TEXT, SIZE)),
    ("call_ended", CFUNCTYPE(None, c_void_p, c_int)),  # version 2
]


class HostStruct(Structure):
    _fields_ = [("version", c_int), ("context", c_void_p)] + FUNCTIONS


def load(library, host_library):
    """The library's DUVAK and the host runtime, loaded from their paths."""
    for record, size in SIZES.items():
        if ctypes.sizeof(record) != size:
            raise RuntimeError(f"{record.__name__} is {ctypes.sizeof(record)} bytes, not {size}")
    runtime = ctypes.CDLL(host_library)
    runtime.duvak_bind_host.argtypes = [POINTER(HostStruct)]
    runtime.duvak_bind_host.restype = c_int
    runtime.duvak_version.restype = c_char_p
    runtime.duvak_status_text.restype = c_char_p
    runtime.duvak_day_number.argtypes = [c_int32, c_int32, c_int32]
    runtime.duvak_day_number.restype = c_int32
    runtime.duvak_civil_date.argtypes = [c_int32] + [POINTER(c_int32)] * 3
    runtime.duvak_commercial_add.argtypes = [c_int32, c_int32, c_int]
    runtime.duvak_commercial_add.restype = c_int32
    runtime.duvak_last_call_status.restype = c_int
    duvak = ctypes.CDLL(library).DUVAK
    duvak.argtypes = []
    duvak.restype = None
    return duvak, runtime


def text_of(field):
    """The characters of a text field up to its first NUL, or all of them."""
    raw = bytes(field)
    end = raw.find(b"\0")
    return raw if end < 0 else raw[:end]


def sql_literal(text):
    return b"'" + text.replace(b"'", b"''") + b"'"


class MemoryHost:
    def __init__(self, runtime):
        self.runtime = runtime
        self.msp, self.cmp, self.cpr, self.tnm = Msp(), Cmp(), Cpr(), Tnm()
        self.mam, self.lib, self.mndc, self.rru, self.glo = Mam(), Lib(), Mndc(), Rru(), Globals()
        # What the utility library answers.
        self.settings, self.variables, self.balances, self.balance = {}, {}, {}, 0.0
        # The rows every statement delivers; the tables whose statements fail.
        self.lib_rows, self.mndc_rows, self.fails = [], [], {}
        self.stop_choice = DUVAK_STOP_GO_ON
        # What the call did.
        self.entries, self.trace, self.rewrites = [], [], []
        self.statements, self.clipboard, self.stops = [], [], []
        self._pending = {DUVAK_TABLE_LIB: [], DUVAK_TABLE_MNDC: []}
        self._answer = []  # the texts handed back, alive until the next call
        self.call_status = None  # what call_ended was told
        # A buffer function that fails gives a null pointer, call_ended
        # nothing, any other DUVAK_FAILED.
        self._callbacks = {
            name: kind(self._guarded(getattr(self, "_" + name),
                                     DUVAK_FAILED if kind._restype_ is c_int else None,
                                     kind._restype_ is None))
            for name, kind in FUNCTIONS}
        self.struct = HostStruct(DUVAK_HOST_VERSION, None, *self._callbacks.values())

    @staticmethod
    def set_text(record, name, value):
        """Sets a text field: at most its size less one bytes, the rest NULs."""
        field = getattr(type(record), name)
        ctypes.memset(ctypes.addressof(record) + field.offset, 0, field.size)
        setattr(record, name, value[:field.size - 1])

    def call(self, duvak):
        status = self.runtime.duvak_bind_host(ctypes.byref(self.struct))
        if status != DUVAK_OK:
            raise RuntimeError(self.runtime.duvak_status_text(status).decode())
        try:
            duvak()
        finally:
            self.runtime.duvak_bind_host(None)

    @staticmethod
    def _guarded(function, failed, void):
        def call(*args):
            try:
                result = function(*args[1:])  # the context is this host
                if void:
                    return None
                return DUVAK_OK if result is None else result
            except Exception:  # noqa: BLE001 - nothing may unwind into the library
                return failed
        return call

    def _give(self, text, out, length):
        kept = ctypes.create_string_buffer(text, len(text) + 1)
        self._answer = [kept]
        out[0] = ctypes.cast(kept, c_char_p)
        length[0] = len(text)

    # The data library.
    def _msp(self): return ctypes.addressof(self.msp)
    def _cmp(self): return ctypes.addressof(self.cmp)
    def _cpr(self): return ctypes.addressof(self.cpr)
    def _tnm(self): return ctypes.addressof(self.tnm)
    def _mam(self): return ctypes.addressof(self.mam)
    def _lib(self): return ctypes.addressof(self.lib)
    def _mndc(self): return ctypes.addressof(self.mndc)
    def _rru(self): return ctypes.addressof(self.rru)
    def _glo(self): return ctypes.addressof(self.glo)

    def _rewrite_msp(self):
        copy = Msp()
        ctypes.pointer(copy)[0] = self.msp
        self.rewrites.append(copy)

    def _add_rru(self):
        self.trace.append(bytes(self.rru.Texto))

    def _add_tab_n(self):
        self.entries.append((text_of(self.glo.TAB_N.Concepto), self.glo.TAB_N.Valor))

    def _submit_sql(self, table, statement, length, error, error_length, driver, driver_length):
        self.statements.append((table, ctypes.string_at(statement, length)))
        failure = self.fails.get(table)
        rows = self.lib_rows if table == DUVAK_TABLE_LIB else self.mndc_rows
        self._pending[table] = [] if failure else list(rows)
        texts = failure or (b"", b"")
        kept = [ctypes.create_string_buffer(t, len(t) + 1) for t in texts]
        self._answer = kept
        error[0], error_length[0] = ctypes.cast(kept[0], c_char_p), len(texts[0])
        driver[0], driver_length[0] = ctypes.cast(kept[1], c_char_p), len(texts[1])

    def _next_row(self, table, delivered):
        pending = self._pending[table]
        delivered[0] = 1 if pending else 0
        if pending:
            row = pending.pop(0)
            target = self.lib if table == DUVAK_TABLE_LIB else self.mndc
            ctypes.pointer(target)[0] = row

    def _set_clipboard(self, text, length):
        self.clipboard.append(ctypes.string_at(text, length))

    def _stop(self, message, length, choice):
        self.stops.append(ctypes.string_at(message, length))
        choice[0] = self.stop_choice

    # The utility library.
    def _LEERVSV(self, name, name_length, option, d, dl, t, tl, default, default_length, out,
                 length):
        key = ctypes.string_at(name, name_length)
        self._give(self.settings.get(key, ctypes.string_at(default, default_length)), out, length)

    def _VARCPTGEN(self, code, code_length, f, fl, s, sl, variable, variable_length, option, out,
                   length):
        key = (ctypes.string_at(code, code_length), ctypes.string_at(variable, variable_length))
        self._give(self.variables.get(key, b""), out, length)

    def _O_SLDMSP(self, loan, loan_length, code, code_length, o1, o2, o3, balance):
        options = f"{o1},{o2},{'-' if o3 == DUVAK_OMITTED else o3}"
        balance[0] = self.balances.get(options, self.balance)

    def _O_FCHCOMERCIAL(self, day, days, sign, result):
        result[0] = self.runtime.duvak_commercial_add(day, days, sign)

    def _call_ended(self, status):
        # After DUVAK_FAILED a host discards the entries of the call; this one
        # keeps the status for its caller to see.
        self.call_status = status

    def _FNSQLFMT(self, text, length, out, out_length):
        self._give(sql_literal(ctypes.string_at(text, length)), out, out_length)
