#!/usr/bin/env python3
"""Runs the whole-call case table (tests/whole_call_cases.txt, its format
described at its top) through DUVAK on the Python host of duvak_host.py and
prints one line per case: "ok NAME", or "FAIL NAME" and each difference.
Exits with 1 when a case fails.

    run_cases.py --library libduvak.so --host-library libduvak_host.so CASES
"""
import argparse
import ctypes
import sys

import duvak_host as dh

DATES = {"Fecha", "F_Ult_Dscto", "F_Ult_Int", "F_ini", "F_Fin"}
RECORDS = {"MSP": "msp", "CMP": "cmp", "CPR": "cpr", "TNM": "tnm", "MAM": "mam", "GLO": "glo"}


def words(line, number):
    """The words of a line; a quoted word may hold blanks, \\" and \\\\."""
    out, i = [], 0
    while True:
        while i < len(line) and line[i] in " \t\r\n":
            i += 1
        if i == len(line) or line[i] == "#":
            return out
        word = ""
        if line[i] == '"':
            i += 1
            while i < len(line) and line[i] != '"':
                if line[i] == "\\" and i + 1 < len(line) and line[i + 1] in '"\\':
                    i += 1
                word += line[i]
                i += 1
            if i == len(line):
                raise SystemExit(f"line {number}: a quote that does not end")
            i += 1
        else:
            while i < len(line) and line[i] not in " \t\r\n":
                word += line[i]
                i += 1
        out.append(word)


def read_table(path):
    lines = []
    with open(path, encoding="latin-1") as f:
        for number, text in enumerate(f, 1):
            w = words(text, number)
            if w:
                lines.append(w)
    setups, cases, i = {}, [], 0
    while i < len(lines):
        if lines[i][0] in ("setup", "case"):
            kind, name, body = lines[i][0], lines[i][1], []
            i += 1
            while lines[i][0] != "end":
                body.append(lines[i])
                i += 1
            if kind == "setup":
                setups[name] = body
            else:
                cases.append((name, body))
        i += 1
    return setups, cases


class Case:
    def __init__(self, runtime, setups, body):
        self.runtime, self.setups = runtime, setups
        self.host = dh.MemoryHost(runtime)
        self.expected = []
        for w in body:
            if w[0].startswith("expect"):
                self.expected.append(w)
            else:
                self.apply(w)

    def day(self, text):
        if text == "0":
            return 0
        y, m, d = (int(p) for p in text.split("-"))
        return self.runtime.duvak_day_number(y, m, d)

    def set_field(self, host_or_msp, name, value):
        record_name, field = name.split(".")
        record = host_or_msp if isinstance(host_or_msp, dh.Msp) else getattr(
            host_or_msp, RECORDS[record_name])
        kind = dict(type(record)._fields_)[field]
        if kind is dh.c_double:
            setattr(record, field, float(value))
        elif kind is dh.c_int32:
            setattr(record, field, self.day(value) if field in DATES else int(value))
        else:
            dh.MemoryHost.set_text(record, field, value.encode("latin-1"))

    def apply(self, w):
        h = self.host
        if w[0] == "use":
            for line in self.setups[w[1]]:
                self.apply(line)
        elif w[0] == "set":
            self.set_field(h, w[1], w[2])
        elif w[0] == "setting":
            h.settings[w[1].encode("latin-1")] = w[2].encode("latin-1")
        elif w[0] == "variable":
            h.variables[(w[1].encode("latin-1"), w[2].encode("latin-1"))] = w[3].encode("latin-1")
        elif w[0] == "balance":
            if w[1] == "*":
                h.balance = float(w[2])
            else:
                h.balances[w[1]] = float(w[2])
        elif w[0] == "ledger-row":
            row = dh.Lib()
            dh.MemoryHost.set_text(row, "EMPLEADO", w[1].encode("latin-1"))
            dh.MemoryHost.set_text(row, "N_PRESTAMO", w[2].encode("latin-1"))
            row.FECHA, row.Valor, row.Excluido = self.day(w[3]), float(w[4]), float(w[5])
            dh.MemoryHost.set_text(row, "Marca", w[6].encode("latin-1"))
            h.lib_rows.append(row)
        elif w[0] == "rate-row":
            row = dh.Mndc()
            dh.MemoryHost.set_text(row, "ORIGEN", w[1].encode("latin-1"))
            row.FECHA, row.Tasa = self.day(w[2]), float(w[3])
            h.mndc_rows.append(row)
        elif w[0] == "fail-sql":
            table = dh.DUVAK_TABLE_LIB if w[1] == "lib" else dh.DUVAK_TABLE_MNDC
            h.fails[table] = (w[2].encode("latin-1"), w[3].encode("latin-1"))
        elif w[0] == "stop":
            h.stop_choice = dh.DUVAK_STOP_END_PROGRAM if w[1] == "end-program" else dh.DUVAK_STOP_GO_ON
        else:
            raise SystemExit(f"not an input line: {w}")

    def msp_copy(self):
        copy = dh.Msp()
        ctypes.pointer(copy)[0] = self.host.msp
        return copy

    def differences(self, duvak):
        msp_after, rewritten = self.msp_copy(), self.msp_copy()
        want = {"entry": [], "trace": [], "sql": [], "clipboard": [], "stop": []}
        rewrites = 0
        for w in self.expected:
            if w[0] == "expect-entry":
                want["entry"].append((w[1].encode("latin-1"), float(w[2])))
            elif w[0] == "expect-trace":
                want["trace"].append(w[1].encode("latin-1"))
            elif w[0] == "expect-msp":
                self.set_field(msp_after, w[1], w[2])
            elif w[0] == "expect-rewrite":
                rewrites = 1
                if len(w) == 3:
                    self.set_field(rewritten, w[1], w[2])
            elif w[0] == "expect-sql":
                table = dh.DUVAK_TABLE_LIB if w[1] == "lib" else dh.DUVAK_TABLE_MNDC
                want["sql"].append((table, w[2].encode("latin-1")))
            elif w[0] == "expect-clipboard":
                want["clipboard"].append(w[1].encode("latin-1"))
            elif w[0] == "expect-stop":
                want["stop"].append(w[1].encode("latin-1"))

        h = self.host
        h.call(duvak)
        got = {"entry": h.entries, "trace": [row.rstrip(b" ") for row in h.trace],
               "sql": h.statements, "clipboard": h.clipboard, "stop": h.stops}
        out = []
        # The call ran to its end, or to the user's end of the program.
        ended = dh.DUVAK_PROGRAM_ENDED if h.stops and h.stop_choice != dh.DUVAK_STOP_GO_ON \
            else dh.DUVAK_OK
        if h.call_status != ended or h.runtime.duvak_last_call_status() != ended:
            out.append(f"the call ended with the status {h.call_status} "
                       f"(the thread's: {h.runtime.duvak_last_call_status()}), not {ended}")
        for what in want:
            if want[what] != got[what]:
                out.append(f"{what}: expected {want[what]!r}, got {got[what]!r}")
        if any(len(row) != dh.TRACE for row in h.trace):
            out.append("a trace row is not 1500 characters")
        out += msp_differences("MSP buffer", msp_after, h.msp)
        if len(h.rewrites) != rewrites:
            out.append(f"MSP rewritten {len(h.rewrites)} times, expected {rewrites}")
        elif rewrites:
            out += msp_differences("rewritten MSP", rewritten, h.rewrites[0])
        return out


def msp_differences(what, want, got):
    out = []
    for name, _ in dh.Msp._fields_:
        if name != "reserved" and getattr(want, name) != getattr(got, name):
            out.append(f"{what} {name}: expected {getattr(want, name)!r}, got {getattr(got, name)!r}")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--host-library", required=True)
    parser.add_argument("cases")
    args = parser.parse_args()
    duvak, runtime = dh.load(args.library, args.host_library)
    setups, cases = read_table(args.cases)
    failures = 0
    for name, body in cases:
        differences = Case(runtime, setups, body).differences(duvak)
        if differences:
            failures += 1
            print(f"FAIL {name}")
            for d in differences:
                print(f"  {d}")
        else:
            print(f"ok {name}")
    print(f"{len(cases)} cases, {failures} failed (library {runtime.duvak_version().decode()})")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
