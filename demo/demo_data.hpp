// The demo payroll: a small data set that a new user can settle at once.
#pragma once

#include "sql/sql_connection.hpp"

namespace duvak::demo {

// Adds the demo rows to a payroll database that holds no loans yet.
void load_demo_data(sql::Connection& db);

}  // namespace duvak::demo
