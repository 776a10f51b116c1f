// Which thread is the UI thread, and the check that a UI-thread function runs on it.
// No window code: the display queue of the console's logic library checks its thread too.
//
//   void CReportCtrl::SetItemText(...)
//   {
//       platform::ui::AssertUiThread();   // the first statement of every UI-thread function
//       ...
//
// A control touched by another thread would leave the toolkit's state corrupt with no sign
// of who did it; the check stops the program at once and names the function instead.
#pragma once

#include <source_location>

namespace platform::ui {

// True on the UI thread: the thread that called RecordUiThread (InitUiThread does), before
// that the process's main thread. Thread safe, lock free.
bool IsUiThread();

// Returns on the UI thread. Anywhere else it writes the calling function's name and place
// to stderr and aborts the program. Thread safe.
void AssertUiThread(const std::source_location& where = std::source_location::current());

// Records the calling thread as the UI thread. Called by InitUiThread.
void RecordUiThread();

} // namespace platform::ui
