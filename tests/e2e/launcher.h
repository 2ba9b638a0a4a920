// The program under test as a process: started, found on the desktop,
// waited for, and ended if a test leaves it running.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "test_run.h"

namespace e2e {

class Launcher {
 public:
  Launcher() = default;
  ~Launcher();  // ends the process if a test left it running
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Starts exe (default: the launcher under test) in working directory cwd
  // (default: the exe's folder); show >= 0 passes that show request. With
  // std_error (an inheritable handle) the program's standard error goes there.
  bool Start(const std::string& exe = "", const std::string& cwd = "", int show = -1, HANDLE std_error = nullptr);
  // Starts exe in cwd by their UTF-16 names, which need not fit the ANSI
  // code page.
  bool StartW(const std::wstring& exe, const std::wstring& cwd);
  DWORD Pid() const { return info_.dwProcessId; }
  DWORD ThreadId() const { return info_.dwThreadId; }
  HANDLE Process() const { return info_.hProcess; }

  // The setup window (class TForm1) of this process, once it is visible.
  HWND WaitForForm(DWORD timeout_ms = kTimeoutMs);
  // Waits until form, shown by this process, is the foreground window and
  // the focus is in it: the system hands keys to the foreground thread's
  // focus window, so a key sent before reaches some other window.
  bool WaitUntilInFront(HWND form, DWORD timeout_ms = kTimeoutMs);
  // The setup window whether visible or not (null before it exists).
  HWND Form() const;
  // The application window that carries the taskbar button.
  HWND AppWindow() const;
  // Every top-level window of this process (only the visible ones with
  // visible_only), the zero-size application window included.
  std::vector<HWND> TopLevelWindows(bool visible_only) const;
  // The first visible top-level window of this process of that class.
  HWND VisibleWindowOfClass(const char* class_name) const;
  // Exit code once the process has ended, or STILL_ACTIVE after the timeout.
  DWORD WaitForExit(DWORD timeout_ms = kTimeoutMs);
  bool Running() const;
  // The window with the keyboard focus in the launcher's GUI thread.
  HWND Focus() const;
  HWND Active() const;

 private:
  PROCESS_INFORMATION info_{};
};

// What Windows does when the user logs off (reason ENDSESSION_LOGOFF) or shuts
// down (reason 0): asks every top-level window of the process whether the
// session may end (WM_QUERYENDSESSION; each must agree), then tells each of
// them whether it ends (WM_ENDSESSION): with ends false, as when another
// program refused and the end was cancelled.
void EndTheSession(const Launcher& launcher, LPARAM reason, bool ends = true);

}  // namespace e2e
