// What the end-to-end tests use to meet the launcher as a person does: start
// it, find its windows, press keys and click with real input, read pixels.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// How long any condition is waited for before a test gives up. Emulated
// 32-bit runs are slow; a passing run never waits this long.
constexpr DWORD kTimeoutMs = 60000;

std::string Env(const char* name);
// The launcher under test and the scratch folder of this run (Windows paths).
std::string LauncherPath();
std::string WorkDir();
// "font", "nofont" or "dpi120": the prefix this run started from.
std::string Scenario();

// Polls cond until it holds or timeout_ms passes; true when it held.
bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms = kTimeoutMs);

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

  HWND Window() const { return window_; }
  // Starts recording the states of window and owner.
  void Watch(HWND window, HWND owner);
  // Stops recording; every state seen since Watch, each one that differs
  // from the one before, in order.
  std::vector<State> Stop();

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();
  void Look();

  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
  CRITICAL_SECTION lock_;
  volatile LONG quit_ = 0;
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

// Child windows of the setup window, found as a person reads them.
HWND FindButton(HWND form, const char* caption);
HWND FindChildOfClass(HWND parent, const char* class_name);

// The setup window and its controls: Next, Exit Setup, the framed panel and
// the picture inside it. All null when one of them is missing.
struct SetupWindow {
  HWND form = nullptr;
  HWND next = nullptr;
  HWND exit = nullptr;
  HWND panel = nullptr;
  HWND image = nullptr;
  explicit operator bool() const { return form && next && exit && panel && image; }
};
SetupWindow FindSetupWindow(HWND form);
// A test that starts with the launcher up: its setup window shown, in the
// foreground and taking the keyboard.
class ShownSetupWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  Launcher launcher_;
  SetupWindow window_;
};

// Whether a push button has the default-button look (BS_DEFPUSHBUTTON).
bool HasDefaultLook(HWND button);

// The visible popup menu of the launcher (class "#32768"), or null.
HWND OpenMenuOf(const Launcher& launcher);

std::string ClassOf(HWND hwnd);
std::string TextOf(HWND hwnd);

RECT WindowRectOf(HWND hwnd);
// The client area in screen coordinates.
RECT ClientRectOnScreen(HWND hwnd);
// A child's rectangle relative to its parent's client area.
RECT RectInParent(HWND child);

// A screen point of hwnd's frame where WM_NCHITTEST answers hit (HTCLOSE,
// HTCAPTION ...): the middle of that (rectangular) area, found by asking the
// window itself over its frame. False when no point answers so.
bool FindHitTestArea(HWND hwnd, LRESULT hit, POINT* middle, RECT* area = nullptr);

// Every answer WM_NCHITTEST gives over hwnd's frame, asked at every step-th
// pixel across and down.
std::vector<LRESULT> HitTestAnswers(HWND hwnd, int step);

// Real input, through the system's input queue.
void MoveMouse(int x, int y);
void Click(int x, int y);
void DoubleClick(int x, int y);
// Presses the left button at (x, y), moves to (to_x, to_y) and releases.
void Drag(int x, int y, int to_x, int to_y);
void ClickCentre(HWND hwnd);
void PressKey(WORD vk);
// Keys held while vk is pressed, e.g. {VK_MENU} for Alt.
void PressChord(std::initializer_list<WORD> held, WORD vk);
// Lets the launcher take the input: waits until it has handled what was sent.
void Settle(const Launcher& launcher);

// Pixels of the screen as it is shown, read back from the screen.
struct Capture {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>((y - top) * width + (x - left))]; }
};
Capture CaptureScreen(const RECT& r);

// A copy of the launcher under another file name, in folder dir (created).
std::string CopyLauncher(const std::string& dir, const std::string& file_name);
std::string ReadFileBytes(const std::string& path);
// The banner picture the launcher was built with (a Windows path).
std::string BannerPath();

}  // namespace e2e
