// The whole-call table: one entry per case. Each case positions a host and
// names everything the call must leave behind; whole_call_test.cpp runs the
// table, on Linux and on Windows alike. Expected reals in trace lines are the
// shortest digits that read back as the same double, in plain notation.
#include "tests/whole_call_cases.hpp"

namespace duvak::testing {
namespace {

const std::string kBlank;  // a blank trace row, once its trailing blanks are removed

// A loan of the class whose capital concept is K01, in March 2024.
void loan(MemoryHost& host) {
  host.msp_record.N_PRESTAMO = "P-001";
  host.msp_record.EMPLEADO = "E77";
  host.msp_record.Cuota = 94560.5;
  host.msp_record.ACUM_PAG = 1200;
  host.cmp_record.Cpto_K = "K01";
  host.cmp_record.Cpto_I = "I01";
  host.globals.ANO = "2024";
  host.globals.MES = "03";
}

void traced_loan(MemoryHost& host) {
  loan(host);
  host.settings["MSP:DEBUGDUVAK"] = "1";
}

const std::vector<WholeCallCase> kCases = {
    // Tracing: the system setting or the capital concept's variable.
    {
        .name = "tracing off writes no trace row",
        .position = loan,
        .entries = {},
        .trace = {},
    },
    {
        .name = "the setting MSP:DEBUGDUVAK switches tracing on",
        .position = traced_loan,
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "the capital concept's Msp:DEBUG switches tracing on",
        .position =
            [](MemoryHost& host) {
              loan(host);
              host.settings["MSP:DEBUGDUVAK"] = "0";
              host.concept_variables[{"K01", "Msp:DEBUG"}] = "1";
              host.concept_variables[{"I01", "Msp:DEBUG"}] = "0";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "Msp:DEBUG of another concept leaves tracing off",
        .position =
            [](MemoryHost& host) {
              loan(host);
              host.concept_variables[{"I01", "Msp:DEBUG"}] = "1";
            },
        .entries = {},
        .trace = {},
    },
    {
        .name = "a setting of 256 leaves tracing off: its lowest 8 bits are 0",
        .position =
            [](MemoryHost& host) {
              loan(host);
              host.settings["MSP:DEBUGDUVAK"] = "256";
              host.concept_variables[{"K01", "Msp:DEBUG"}] = "0";
            },
        .entries = {},
        .trace = {},
    },

    // The header line.
    {
        .name = "the header shows CtlPag cut to four characters",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.concept_variables[{"K01", "Msp:CtlPag"}] = "SIEMPRE";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag SIEM MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "reals in the header: shortest digits, plain notation",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.msp_record.Cuota = 0.1 + 0.2;
              host.msp_record.ACUM_PAG = 1e21;
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 0.30000000000000004 Ano 2024"
                  " Mes 03 Msp:CtlPag  MSP:ACUM_PAG 1000000000000000000000",
                  kBlank},
    },
    {
        .name = "small, negative and long reals in the header",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.msp_record.Cuota = -0.000001;
              host.msp_record.ACUM_PAG = 123456789.12345678;
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota -0.000001 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 123456789.12345678",
                  kBlank},
    },
    {
        .name = "a loan with nothing positioned",
        .position = [](MemoryHost& host) { host.settings["MSP:DEBUGDUVAK"] = "1"; },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK  EMPLEADO  MSP:Cuota 0 Ano  Mes  Msp:CtlPag  MSP:ACUM_PAG 0",
                  kBlank},
    },
    {
        .name = "texts in the header appear as stored",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.msp_record.N_PRESTAMO = "12345678901234567890";
              host.msp_record.EMPLEADO = " E 77 ";
              host.globals.MES = "3";
              host.concept_variables[{"K01", "Msp:CtlPag"}] = "s";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK 12345678901234567890 EMPLEADO  E 77  MSP:Cuota 94560.5"
                  " Ano 2024 Mes 3 Msp:CtlPag s MSP:ACUM_PAG 1200",
                  kBlank},
    },

    // Run modes and the kind of payroll generation.
    {
        .name = "mode P with its inputs",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.globals.STRING = "P";
              host.globals.NUMERO = 12;
              host.globals.VALORES = 5000000;
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "mode p in lower case",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.globals.STRING = "proyeccion";
              host.globals.NUMERO = 12;
              host.globals.VALORES = 5000000;
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "a mode string that begins with a blank is no mode P",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.globals.STRING = " P";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
    {
        .name = "payroll generation C",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              host.settings["MSP:GenNomina"] = "C";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
                  " Msp:CtlPag  MSP:ACUM_PAG 1200",
                  kBlank},
    },
};

}  // namespace

const std::vector<WholeCallCase>& whole_call_cases() { return kCases; }

}  // namespace duvak::testing
