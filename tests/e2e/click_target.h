// A window of the test program that says whether the system took a pair of
// clicks on its caption as a double-click: the positive control of a test
// that double-clicks a window which must do nothing. Without it such a test
// passes as well when the clicks never make a double-click at all.
#pragma once

#include <windows.h>

#include "thread_window.h"

namespace e2e {

class DoubleClickTarget {
 public:
  // A topmost window, served by a thread of its own, whose caption bar lies
  // under the screen point `on`; shown and painted once constructed
  // (Window() is null if it could not be made).
  explicit DoubleClickTarget(POINT on);
  ~DoubleClickTarget();
  DoubleClickTarget(const DoubleClickTarget&) = delete;
  DoubleClickTarget& operator=(const DoubleClickTarget&) = delete;

  HWND Window() const { return window_.Window(); }
  // Waits for the system's WM_NCLBUTTONDBLCLK on the caption (HTCAPTION);
  // true once it came, false after timeout_ms.
  bool WaitForDoubleClick(DWORD timeout_ms);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HANDLE double_clicked_ = nullptr;
  ThreadWindow window_;
};

}  // namespace e2e
