// Standard output as every command writes it: through a buffer of the
// command's own that keeps the reason of the first write that failed (a full
// device, a closed pipe), so that the command ends saying the output could
// not be written rather than exit as if it was.
#pragma once

#include <optional>
#include <string>

namespace duvak::cli {

// Makes std::cout write through the checked buffer; a write to a closed pipe
// then fails as any other write does (SIGPIPE is ignored). Called once,
// before anything is written.
void use_checked_output();

// Writes what is still buffered, and says why the output could not be
// written, or nothing when all of it was.
std::optional<std::string> output_failure();

}  // namespace duvak::cli
