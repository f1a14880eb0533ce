// The whole-call table: one entry per case. Each case positions a host and
// names everything the call must leave behind; whole_call_test.cpp runs the
// table, on Linux and on Windows alike. Expected reals in trace lines are the
// shortest digits that read back as the same double, in plain notation.
#include "tests/whole_call_cases.hpp"
#include "support/day_number.hpp"

namespace duvak::testing {
namespace {

const std::string kBlank;  // a blank trace row, once its trailing blanks are removed

// A loan of the class whose capital concept is K01, settled in the payroll
// period of 1 to 15 March 2024. Its class asks for payment control and its
// last deduction was on 1 March, 30 calendar days apart, so the installment
// is not due before 31 March: the call ends after the due-period check.
void loan(MemoryHost& host) {
  set_text(host.msp_record.N_PRESTAMO, "P-001");
  set_text(host.msp_record.EMPLEADO, "E77");
  host.msp_record.Cuota = 94560.5;
  host.msp_record.ACUM_PAG = 1200;
  host.msp_record.Amortizacion = 30;
  set_text(host.msp_record.TipoDias, "J");
  host.msp_record.F_Ult_Dscto = day_number(3, 1, 2024);
  set_text(host.cmp_record.Cpto_K, "K01");
  set_text(host.cmp_record.Cpto_I, "I01");
  host.cpr_record.F_ini = day_number(3, 1, 2024);
  host.cpr_record.F_Fin = day_number(3, 15, 2024);
  host.tnm_record.Dias = 15;
  host.concept_variables[{"K01", "Msp:VerificaPag"}] = "S";
  set_text(host.globals.ANO, "2024");
  set_text(host.globals.MES, "03");
}

void traced_loan(MemoryHost& host) {
  loan(host);
  host.settings["MSP:DEBUGDUVAK"] = "1";
}

// The same loan without payment control: due in every period. It pays no
// interest (no MSP:Pag_Interes) and its class has no charge concept; the
// memory host's balance is 0 unless a case sets one.
void traced_due_loan(MemoryHost& host) {
  traced_loan(host);
  host.concept_variables.erase({"K01", "Msp:VerificaPag"});
}

// The due-period line of `loan`: 1 March + 30 days is 31 March, after the
// period's end, so the first comparison decides and NVAAMO stays 0.
const std::string kNotDueLine =
    " FPAGAR$ 31.03.2024 FCTCTL$ 15.03.2024 MSPF_Ult_Dscto$ 01.03.2024 MSPAmortizacion$ 30"
    " NVAAMO$ 0 CPR:F_Fin 15.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0";

const std::string kHeader =
    "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
    " Msp:CtlPag  MSP:ACUM_PAG 1200";

// The installment line of `traced_due_loan`: the stored installment is used.
const std::string kStoredInstallmentLine =
    " mam:GEN_CUOTA  pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
    " CuotaK$ 94560.5 MSP:Pag_Interes";

// The late-interest lines of a class with no late rate: the fixed rate 0.
const std::string kNoLateRateLine = " Mora wiNT 0 CMP:TIPINT_IM  Cmp:Clase_pre";
const std::string kNoLateInterestLine = " Mora  wiNT 0 wFact$ 0 Cmp:Clase_pre  CMP:Cpto_iM";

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
                  kNotDueLine, kBlank},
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
                  kNotDueLine, kBlank},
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
                  kNotDueLine, kBlank},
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
                  kNotDueLine, kBlank},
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
                  kNotDueLine, kBlank},
    },
    {
        // Nothing positioned: TNM:Dias 0 equals MSP:Amortizacion 0, so the
        // installment is due; MSP:Cuota 0 is generated anew over one
        // installment (quotient 0) without interest (factor 1 / 1) on a loan
        // value of 0, and the record is rewritten with it.
        .name = "a loan with nothing positioned",
        .position = [](MemoryHost& host) { host.settings["MSP:DEBUGDUVAK"] = "1"; },
        .entries = {},
        .trace =
            {kBlank,
             "-+-+-+- INICIA DUVAK  EMPLEADO  MSP:Cuota 0 Ano  Mes  Msp:CtlPag  MSP:ACUM_PAG 0",
             "Genera cuota capital  wInt 0 factor 1 MSP:Cuota 0 MSP:Valor 0 VlrIni$ 0 n_r_k$ 1",
             " mam:GEN_CUOTA  pRESTAMO  EMPLEADO  MSP:Cuota 0 Ano  Mes  CuotaK$ 0 MSP:Pag_Interes",
             " Capital SldTtl$ 0 pRESTAMO  VlrInt$ 0 MSP:Cuota 0 CuotaK$ 0 CMP:Cpto_K",
             kNoLateRateLine, kNoLateInterestLine, kBlank},
        .rewritten = [](MspRecord&) {},
    },
    {
        .name = "texts in the header appear as stored",
        .position =
            [](MemoryHost& host) {
              traced_loan(host);
              set_text(host.msp_record.N_PRESTAMO, "12345678901234567890");
              set_text(host.msp_record.EMPLEADO, " E 77 ");
              set_text(host.globals.MES, "3");
              host.concept_variables[{"K01", "Msp:CtlPag"}] = "s";
            },
        .entries = {},
        .trace = {kBlank,
                  "-+-+-+- INICIA DUVAK 12345678901234567890 EMPLEADO  E 77  MSP:Cuota 94560.5"
                  " Ano 2024 Mes 3 Msp:CtlPag s MSP:ACUM_PAG 1200",
                  kNotDueLine, kBlank},
    },

    // Run modes and the kind of payroll generation, on a due loan with its
    // stored installment of 94,560.5 and no interest.
    {
        // Mode P: the balance is GLO:VALORES (5,000,000), so the capital part
        // is the whole installment; no late-payment interest is looked at.
        .name = "mode P with its inputs",
        .position =
            [](MemoryHost& host) {
              traced_due_loan(host);
              set_text(host.globals.STRING, "P");
              host.globals.NUMERO = 12;
              host.globals.VALORES = 5000000;
            },
        .entries = {{"K01", 94560.5}},
        .trace = {kBlank, kHeader, kStoredInstallmentLine,
                  " Capital SldTtl$ 5000000 pRESTAMO P-001 VlrInt$ 0 MSP:Cuota 94560.5"
                  " CuotaK$ 94560.5 CMP:Cpto_K K01",
                  kBlank},
    },
    {
        .name = "mode p in lower case",
        .position =
            [](MemoryHost& host) {
              traced_due_loan(host);
              set_text(host.globals.STRING, "proyeccion");
              host.globals.NUMERO = 12;
              host.globals.VALORES = 5000000;
            },
        .entries = {{"K01", 94560.5}},
        .trace = {kBlank, kHeader, kStoredInstallmentLine,
                  " Capital SldTtl$ 5000000 pRESTAMO P-001 VlrInt$ 0 MSP:Cuota 94560.5"
                  " CuotaK$ 94560.5 CMP:Cpto_K K01",
                  kBlank},
    },
    {
        // Not mode P: the balance comes from O_SLDMSP (0 here), which caps the
        // capital part to 0, so there is no entry; the late-payment interest
        // step runs and finds no rate.
        .name = "a mode string that begins with a blank is no mode P",
        .position =
            [](MemoryHost& host) {
              traced_due_loan(host);
              set_text(host.globals.STRING, " P");
              host.globals.VALORES = 5000000;
            },
        .entries = {},
        .trace = {kBlank, kHeader, kStoredInstallmentLine,
                  " Capital SldTtl$ 0 pRESTAMO P-001 VlrInt$ 0 MSP:Cuota 94560.5"
                  " CuotaK$ 94560.5 CMP:Cpto_K K01",
                  kNoLateRateLine, kNoLateInterestLine, kBlank},
    },
    {
        // GenNomina C with a balance of 1,000 and a class charge rate of 2
        // percent a year: wFact = 2 / 1200 = 0.001667 at six places, so the
        // charge is 1,000 x 0.001667 = 1.667 and FacPrd is 1; the capital part
        // is capped to the balance. No late rate, so no late interest.
        .name = "payroll generation C",
        .position =
            [](MemoryHost& host) {
              traced_due_loan(host);
              host.settings["MSP:GenNomina"] = "C";
              host.balance = 1000;
              host.msp_record.Tasa_Cargo = 1;
              set_text(host.cmp_record.Cpto_Cargo, "C01");
              host.cmp_record.Tasa_Cargo = 2;
            },
        .entries = {{"K01", 1000}, {"C01", 1.667}},
        .trace = {kBlank, kHeader, kStoredInstallmentLine,
                  " Capital SldTtl$ 1000 pRESTAMO P-001 VlrInt$ 0 MSP:Cuota 94560.5"
                  " CuotaK$ 94560.5 CMP:Cpto_K K01",
                  kNoLateRateLine, " Mora  wiNT 0 wFact$ 0.001667 Cmp:Clase_pre  CMP:Cpto_iM",
                  kBlank},
    },
};

}  // namespace

const std::vector<WholeCallCase>& whole_call_cases() { return kCases; }

}  // namespace duvak::testing
