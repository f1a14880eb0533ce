// The copy of a loan record that the run's tables keep in one text: it reads
// back as exactly the record, and as exactly what a column per field gave
// back, on either engine; a damaged copy is refused, named.
#include "settle/record_copy.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/run_store.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

// The name goes to SCOPED_TRACE, so a failing check tells which record of the list it was working
// on.
struct Awkward {
  const char* name;
  MspRecord record;
};

// Starts from a value-initialised record, so the fields not set here are zero or empty. The date
// literal must be a valid one, as the result of parse_iso_date is used without a test.
MspRecord base() {
  MspRecord r{};
  set_text(r.N_PRESTAMO, "L1");
  set_text(r.EMPLEADO, "E1");
  set_text(r.Clase_pre, "C1");
  set_text(r.Tipo_Amort, "F");
  r.Fecha = *parse_iso_date("2023-06-15");
  r.Valor = 1000000;
  r.Cuota = 94560.25;
  r.I = 24;
  r.Per_I = 30;
  r.Plazo = 360;
  set_text(r.CuotasPag, "6");
  return r;
}

// Each call changes a fresh copy of base(), so one case can't leak into the next. A change may
// also replace the record outright, as the all-empty case does.
template <class Change>
MspRecord with(Change change) {
  MspRecord r = base();
  change(r);
  return r;
}

// Writes N - 1 characters, the longest text that still leaves room for the terminating NUL.
template <std::size_t N>
void fill(TextField<N>& field, char c) {
  set_text(field, std::string(N - 1, c));
}

std::vector<Awkward> awkward_records() {
  return {
      {"plain", base()},
      {"every text empty, no date, all zero", with([](MspRecord& r) { r = MspRecord{}; })},
      {"texts holding the separators and digits", with([](MspRecord& r) {
         // Looks like a length prefix and holds a semicolon, so a reader that searched for
         // separators, and did not count off the stated length, would cut it wrongly.
         set_text(r.EMPLEADO, "3:ab;c");
         set_text(r.Clase_pre, ";");
         set_text(r.Tipo_Amort, ":");
         set_text(r.TipoDias, "12");
       })},
      {"bytes past ASCII", with([](MspRecord& r) {
         // The literal is split after \xB1 because a hex escape takes in the hex digits that
         // follow, and the next letter, a, is one. The nine bytes show as six characters.
         set_text(r.EMPLEADO,
                  "Pe\xC3\xB1"
                  "a \xE2\x82\xAC");
         set_text(r.Pag_Interes, "\xC3\xA9");
       })},
      {"texts as long as their fields", with([](MspRecord& r) {
         fill(r.EMPLEADO, 'x');
         fill(r.Clase_pre, 'y');
         fill(r.CuotasPag, '9');
       })},
      {"extreme doubles", with([](MspRecord& r) {
         r.Valor = DBL_MAX;
         r.Cuota = -DBL_MAX;
         r.ACUM_PAG = std::numeric_limits<double>::denorm_min();
         r.I = DBL_MIN;
         // The sum is 0.30000000000000004 and not 0.3, so a copy with fewer than 17 significant
         // digits would lose its last bit.
         r.Tasa_Cargo = 0.1 + 0.2;
       })},
      {"doubles with no short decimal", with([](MspRecord& r) {
         r.Valor = 1.0 / 3;
         r.Cuota = -2.0 / 3 * 1e-300;
         r.ACUM_PAG = 123456789.12345678;
       })},
      {"whole numbers at their ends", with([](MspRecord& r) {
         r.Per_I = std::numeric_limits<std::int32_t>::min();
         r.Plazo = std::numeric_limits<std::int32_t>::max();
         r.Transcurrido = -1;
       })},
      {"the first and the last day", with([](MspRecord& r) {
         // Day numbers count from this date as 1 (2023-06-15 is 738686), so the first day lies
         // right beside 0, which stands for no date.
         r.Fecha = *parse_iso_date("0001-01-01");
         r.F_Ult_Dscto = *parse_iso_date("9999-12-31");
         r.F_Ult_Int = 0;
       })},
  };
}

// What the record's fields but its key give back from columns of their own
// on this connection: written over an MSP row and read back.
MspRecord through_columns(sql::Connection& db, const MspRecord& record) {
  // The row must exist beforehand, which is why expect_as_columns inserts L1 first. The key is
  // cleared at the end because a record read from a copy has none either.
  MspWriter writer(db);
  writer.write(record);
  auto s = db.prepare("SELECT * FROM MSP WHERE N_PRESTAMO = ?");
  s->bind_text(1, text_of(record.N_PRESTAMO));
  EXPECT_TRUE(s->step());
  MspRecord read = RowReader<MspRecord>(*s, "MSP").read(*s);
  set_text(read.N_PRESTAMO, "");
  return read;
}

// Whether two records hold the same fields, bit for bit: -0 is not 0.
struct Compare {
  const MspRecord& self;
  const MspRecord& other;
  bool equal = true;
  // Finds the field of `other` that lies where `field` lies in `self`. This holds only while the
  // visited reference points into `self`, so columns() must be given that same object.
  template <class F>
  const F& in(const F& field) const {
    const auto at = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&self);
    return *reinterpret_cast<const F*>(reinterpret_cast<const char*>(&other) + at);
  }
  template <std::size_t N>
  void text(std::string_view, const TextField<N>& f) {
    equal = equal && text_of(f) == text_of(in(f));
  }
  void code(std::string_view n, const ConceptCode& f) { text(n, f); }
  void date(std::string_view, const DayNumber& f) { equal = equal && f == in(f); }
  void real(std::string_view, const double& f) {
    // Compares the bits because == would take -0.0 for 0.0 and would find a NaN unequal to itself.
    equal = equal && std::bit_cast<std::uint64_t>(f) == std::bit_cast<std::uint64_t>(in(f));
  }
  void integer(std::string_view, const std::int32_t& f) { equal = equal && f == in(f); }
};

bool same(const MspRecord& a, const MspRecord& b) {
  Compare compare{a, b};
  // Visits `a`, the record the comparison holds as `self`; visiting `b` would make the offsets
  // meaningless.
  columns(a, compare);
  return compare.equal;
}

TEST(RecordCopy, ReadsBackAsTheRecordItKeeps) {
  for (const Awkward& c : awkward_records()) {
    SCOPED_TRACE(c.name);
    MspRecord expected = c.record;
    // The copy leaves out the loan's key, so the expected record must have an empty one.
    set_text(expected.N_PRESTAMO, "");
    const std::string copy = record_copy(c.record);
    EXPECT_TRUE(same(read_record_copy(copy, "RUN_LOANS", "Record"), expected)) << copy;
  }
}

TEST(RecordCopy, IsWrittenFieldByFieldInTheRecordsOrder) {
  // A text is written as its length, a colon and its bytes; days and numbers end in a semicolon.
  // Thus 738686;0;0; are the three days, 1e+06 is Valor and 94560.25 is Cuota, and 0: is an empty
  // text.
  EXPECT_EQ(record_copy(base()),
            "2:E1"
            "2:C1"
            "1:F"
            "738686;0;0;1e+06;94560.25;0;24;0;30;360;0;0;"
            "1:6"
            "0:"
            "0:");
  // -0 and 0 are kept apart; a day that no date column could hold is no date.
  const MspRecord odd = with([](MspRecord& r) {
    r.ACUM_PAG = -0.0;
    r.F_Ult_Dscto = -5;
    r.F_Ult_Int = *parse_iso_date("9999-12-31") + 1;
  });
  const std::string copy = record_copy(odd);
  // The two leading zeros are F_Ult_Dscto and F_Ult_Int: the days out of range already become 0
  // when the copy is written, not when it is read.
  EXPECT_NE(copy.find(";0;0;1e+06;94560.25;-0;"), std::string::npos) << copy;
  const MspRecord read = read_record_copy(copy, "RUN_LOANS", "Record");
  EXPECT_TRUE(std::signbit(read.ACUM_PAG));
  EXPECT_EQ(read.F_Ult_Dscto, 0);
  EXPECT_EQ(read.F_Ult_Int, 0);
}

// The copy gives back what the columns of its fields gave back, on the
// engine at hand: so a run stored before keeps its meaning once its columns
// become a copy.
void expect_as_columns(sql::Connection& db) {
  db.execute(
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ('L1', 'E', 'C', 'F')");
  for (const Awkward& c : awkward_records()) {
    SCOPED_TRACE(c.name);
    MspRecord record = c.record;
    // The all-empty record has no key of its own, and the write needs the key of the row inserted
    // above.
    set_text(record.N_PRESTAMO, "L1");
    const MspRecord columns = through_columns(db, record);
    EXPECT_TRUE(same(read_record_copy(record_copy(record), "RUN_LOANS", "Record"), columns));
    // Checks the other direction: what came back from the columns gives the same text as the
    // record that went in.
    EXPECT_EQ(record_copy(columns), record_copy(record));
  }
}

TEST(RecordCopy, GivesBackWhatItsColumnsGaveOnSqlite) {
  PayrollFile file;
  expect_as_columns(*file.open());
}

TEST(RecordCopy, GivesBackWhatItsColumnsGaveOnPostgres) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  expect_as_columns(*schema.open());
}

TEST(RecordCopy, ADamagedCopyIsRefusedNamingWhereItIsKept) {
  const std::string good = record_copy(base());
  struct Damaged {
    std::string copy, message;
  };
  const std::string field = "RUN_LOANS.Written: the copy of the record does not hold its field ";
  // Reading stops at the first field that doesn't fit, so the tail taken from the good copy need
  // not line up. In the 21-byte case the prefix matches the bytes, so it is their number that is
  // refused; in the last case the length fits but the text holds a NUL.
  const std::vector<Damaged> cases = {
      {"", field + "EMPLEADO as a copy writes it"},
      {good.substr(0, good.size() - 1), field + "Pag_Interes as a copy writes it"},
      {good + "0:", "RUN_LOANS.Written: the copy of the record holds more than its fields"},
      {"21:" + std::string(21, 'x') + good.substr(4), field + "EMPLEADO as a copy writes it"},
      {"2:E", field + "EMPLEADO as a copy writes it"},
      {"2:E1"
       "2:C1"
       "1:F"
       "x;" +
           good.substr(11),
       field + "Fecha as a copy writes it"},
      {"2:E1"
       "2:C1"
       "1:F"
       "-3;" +
           good.substr(15),
       field + "Fecha as a copy writes it"},
      {"2:E1"
       "2:C1"
       "1:F"
       "738686;0;0;1e;" +
           good.substr(29),
       field + "Valor as a copy writes it"},
      {"2:E" + std::string(1, '\0') + good.substr(4), field + "EMPLEADO as a copy writes it"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.copy);
    try {
      // Passes a column name other than the one the other tests use, so the message must take it
      // from the caller.
      read_record_copy(c.copy, "RUN_LOANS", "Written");
      ADD_FAILURE() << "a damaged copy was read";
    } catch (const BadData& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.table(), "RUN_LOANS");
      EXPECT_EQ(e.column(), "Written");
    }
  }
}

}  // namespace
}  // namespace duvak::testing
