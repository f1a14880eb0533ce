// The console's style sheet and script, served from the program itself (no
// file of the disk is ever served).
#pragma once

namespace duvak::web {

extern const char* const kConsoleCss;
extern const char* const kConsoleJs;

}  // namespace duvak::web
