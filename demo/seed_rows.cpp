/*
 * Fills the two code tables shared by both payrolls with plain inserts in one script.
 */
#include "demo/seed_rows.hpp"

namespace duvak::demo {

void add_payroll_types(sql::Connection& db) {
  db.execute(R"sql(
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES
  ('MEN', 30, 1, 30),
  ('QUI', 15, 1, 30);

INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES
  ('FIJA', 'N'),
  ('VAR',  'G');
)sql");
}

}  // namespace duvak::demo
