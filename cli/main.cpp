// duvak: the command that keeps a payroll database and settles its loans.
//
//   duvak init DB       creates the payroll tables
//   duvak demo DB       creates them with a small demo payroll, or a generated
//                       one of any size (--loans N)
//   duvak settle DB     settles the loans of a payroll period
//   duvak runs DB       lists the stored runs and what became of them
//   duvak show DB       prints a stored run's entries
//   duvak trace DB      prints the trace table
//   duvak revert DB     undoes a current run
//   duvak close DB      closes a period and posts its loans
//   duvak explain DB    explains a loan's deduction figure by figure
//   duvak schedule DB   projects a loan period by period until it is paid off
//   duvak report DB     writes an HTML page of a stored run
//   duvak serve DB      serves the web console of the database
//   duvak version       prints the version number
#include "cli/command_line.hpp"
#include "cli/commands.hpp"

int main(int argc, char** argv) {
  return duvak::cli::run_command_line(argc, argv, duvak::cli::kCommands);
}
