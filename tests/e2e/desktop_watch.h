// Another program's window on the desktop, and a thread that watches a
// window of the program under test and its owner from outside.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "thread_window.h"

namespace e2e {

// Another program on the desktop: a top-level window of its own, made and
// served by a thread of the test program, which also watches a window of the
// program under test and that window's owner from outside, as fast as it
// can look. A look reads the owner's state, then the window's, then the
// owner's again, and counts only when both readings of the owner agree: the
// owner did not change while the window was read, so the look is one moment.
class DesktopWatch {
 public:
  struct State {
    bool shown = false;          // the watched window is visible
    bool owner_exists = false;   // its owner is still a window
    bool owner_enabled = false;  // ... and takes input
    HWND foreground = nullptr;
    DWORD foreground_process = 0;  // the process of that window
  };

  // Once constructed, the other program's window is up (Window() is null if
  // it could not be made).
  DesktopWatch();
  ~DesktopWatch();
  DesktopWatch(const DesktopWatch&) = delete;
  DesktopWatch& operator=(const DesktopWatch&) = delete;

  HWND Window() const { return window_.Window(); }
  // Starts recording the states of window and owner.
  void Watch(HWND window, HWND owner);
  // Stops recording; every state seen since Watch, each one that differs
  // from the one before, in order.
  std::vector<State> Stop();

 private:
  // The window thread's work between its messages: a look while recording.
  static bool LookWhileRecording(void* self);
  void Look();

  ThreadWindow window_;
  CRITICAL_SECTION lock_;
  volatile LONG recording_ = 0;
  HWND watched_ = nullptr;
  HWND owner_ = nullptr;
  HWND last_foreground_ = nullptr;
  DWORD last_foreground_process_ = 0;
  std::vector<State> states_;
};
// The states one a line, windows by the names given ("none" for no window).
std::string Describe(const std::vector<DesktopWatch::State>& states,
                     const std::vector<std::pair<HWND, const char*>>& names);

}  // namespace e2e
