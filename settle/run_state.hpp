// Where a run stands, as the thread or signal handler that may cancel it
// sees it.
#pragma once

namespace duvak {

// Where a run stands, for whoever may end it from another thread or a signal
// handler (SettleRequest::cancel). A run is cancelled by moving it from
// kSettling to kCancelled; it reaches its commit point by moving it from
// kSettling to kCommitting. Whichever comes first wins: a cancel either ends
// the run with nothing written, or comes too late and the run is stored.
enum RunState : int { kSettling = 0, kCancelled = 1, kCommitting = 2 };

}  // namespace duvak
