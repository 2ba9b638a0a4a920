/*
 * Drives a launcher process from outside, much as a person at the desktop does, and reads back
 * what it shows. Launcher holds the started process and finds its windows by process id; mouse
 * input goes to screen positions and keys to whatever has the focus, so the target must be in
 * front first. Effects arrive later than the input that causes them, hence the polling with
 * WaitFor and the round trip in Settle. DesktopWatch records foreground and window changes on a
 * thread of its own between Watch and Stop, handing the list over under a lock.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>

namespace e2e {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable comes back as null, from which a std::string must not be built, so it is
  // turned into an empty one.
  return value ? value : "";
}

std::string LauncherPath() { return Env("E2E_LAUNCHER"); }
std::string WorkDir() { return Env("E2E_WORK"); }
std::string Scenario() { return Env("E2E_SCENARIO"); }
std::string BannerPath() { return Env("E2E_BANNER"); }

bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms) {
  // The condition is tried before the clock is read, so it runs at least once even with a timeout
  // of 0, and once more after the last pause. The call can therefore outlast the timeout by a 20
  // ms sleep and the time the condition itself takes.
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    if (cond()) return true;
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
}

// ---------------------------------------------------------------- Launcher

Launcher::~Launcher() {
  if (info_.hProcess) {
    // A program still running is ended with code 99. Termination is asynchronous, so the wait
    // keeps the next step from meeting a process that is still going away.
    if (Running()) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
}

bool Launcher::Start(const std::string& exe, const std::string& cwd, int show, HANDLE std_error) {
  std::string path = exe.empty() ? LauncherPath() : exe;
  std::string dir = cwd;
  // Without a working folder the program starts in the folder of its own file: C:\t\a.exe gives
  // C:\t.
  if (dir.empty()) dir = path.substr(0, path.find_last_of('\\'));
  // The quotes keep a path with spaces together as the program's first argument.
  std::string command = "\"" + path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  // A negative show leaves the flag out, so the program is started with no wish about how its
  // window is shown.
  if (show >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
  }
  // The flag makes the system take all three standard handles from si, so the input has to be
  // passed on as well. The handle given must be inheritable, and inheritance is turned on just for
  // this case.
  if (std_error) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = std_error;
    si.hStdError = std_error;
  }
  if (CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, std_error ? TRUE : FALSE, 0, nullptr, dir.c_str(),
                     &si, &info_))
    return true;
  std::fprintf(stderr, "CreateProcess \"%s\" in \"%s\" failed: error %lu\n", path.c_str(), dir.c_str(),
               GetLastError());
  return false;
}

bool Launcher::StartW(const std::wstring& exe, const std::wstring& cwd) {
  // CreateProcessW may write into its command line, so it gets a string of its own and not a
  // constant.
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  return CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &info_) !=
         FALSE;
}

namespace {

// Search terms and result of FindProcessWindow, passed through the LPARAM of the enumeration.
struct FindData {
  DWORD pid;
  const char* class_name;
  bool visible_only;
  HWND found;
};

// Returns TRUE to go on to the next window and FALSE at the first match, so with several windows
// of the class the one enumerated first is taken.
BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<FindData*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != data->pid) return TRUE;
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (lstrcmpA(cls, data->class_name) != 0) return TRUE;
  if (data->visible_only && !IsWindowVisible(hwnd)) return TRUE;
  data->found = hwnd;
  return FALSE;
}

HWND FindProcessWindow(DWORD pid, const char* class_name, bool visible_only) {
  FindData data{pid, class_name, visible_only, nullptr};
  // The return value says nothing here: stopping early at a match makes EnumWindows return FALSE
  // too. A null found means no match.
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

}  // namespace

HWND Launcher::WaitForForm(DWORD timeout_ms) {
  HWND form = nullptr;
  // The wait also ends when the process does, so a program that dies at start does not cost the
  // whole timeout; form is then null.
  WaitFor([&] { return (form = FindProcessWindow(Pid(), "TForm1", true)) != nullptr || !Running(); }, timeout_ms);
  if (form) Settle(*this);
  return form;
}

// Hidden windows count here and for AppWindow, while WaitForForm and VisibleWindowOfClass take
// visible ones.
HWND Launcher::Form() const { return FindProcessWindow(Pid(), "TForm1", false); }
HWND Launcher::AppWindow() const { return FindProcessWindow(Pid(), "TApplication", false); }
HWND Launcher::VisibleWindowOfClass(const char* class_name) const {
  return FindProcessWindow(Pid(), class_name, true);
}

namespace {

// Filter and output list for ListTopLevel; the vector belongs to TopLevelWindows and outlives the
// enumeration.
struct ListData {
  DWORD pid;
  bool visible_only;
  std::vector<HWND>* out;
};

BOOL CALLBACK ListTopLevel(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<ListData*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == data->pid && (!data->visible_only || IsWindowVisible(hwnd))) data->out->push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> Launcher::TopLevelWindows(bool visible_only) const {
  std::vector<HWND> windows;
  ListData data{Pid(), visible_only, &windows};
  EnumWindows(ListTopLevel, reinterpret_cast<LPARAM>(&data));
  return windows;
}

DWORD Launcher::WaitForExit(DWORD timeout_ms) {
  // STILL_ACTIVE stands for "did not end in time", so a caller can compare the result with an
  // expected exit code directly.
  if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

// A process handle is signalled once the process has ended, so a wait of 0 ms that times out means
// it still runs. This also holds for a program that exits with the value of STILL_ACTIVE, 259,
// which a look at the exit code would take for running.
bool Launcher::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

HWND Launcher::Focus() const {
  // GetFocus sees just the calling thread's own queue; this call reads the launcher's. cbSize must
  // be set beforehand or the call fails, which would read as no focus.
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndFocus : nullptr;
}

HWND Launcher::Active() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndActive : nullptr;
}

void ShownSetupWindow::SetUp() {
  ASSERT_TRUE(launcher_.Start());
  HWND form = launcher_.WaitForForm();
  ASSERT_NE(form, nullptr);
  window_ = FindSetupWindow(form);
  ASSERT_TRUE(window_) << "the setup window lacks a control";
  // Being in front is not enough: keys go to the focused control, and the focus can arrive after
  // the foreground does. A test that typed between the two would lose its keys.
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form && launcher_.Focus() != nullptr; }))
      << "the setup window never took the keyboard";
}

// Plays the system's part when a session ends: it asks the launcher's top-level windows, hidden
// ones included, and then tells them the outcome. The two loops stay apart so that all answers are
// in before the first WM_ENDSESSION. A window that gives no answer within 10 seconds stops the
// function; a refusal is recorded as a failure and the messages still go out. With ends false the
// windows hear that the session goes on after all.
void EndTheSession(const Launcher& launcher, LPARAM reason, bool ends) {
  const std::vector<HWND> windows = launcher.TopLevelWindows(false);
  ASSERT_FALSE(windows.empty());
  for (HWND w : windows) {
    DWORD_PTR agreed = 0;
    ASSERT_TRUE(SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, reason, SMTO_BLOCK, 10000, &agreed))
        << ClassOf(w) << " did not answer WM_QUERYENDSESSION";
    EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE)) << ClassOf(w) << " refused to end the session";
  }
  for (HWND w : windows) {
    DWORD_PTR ignored = 0;
    // The program may end while it handles the message: no answer then.
    SendMessageTimeoutA(w, WM_ENDSESSION, ends ? TRUE : FALSE, reason, SMTO_BLOCK, 10000, &ignored);
  }
}

// ---------------------------------------------------------------- desktop watch

namespace {

constexpr char kOtherProgramClass[] = "E2EAnotherProgram";

}  // namespace

// The lock and the event must exist before the thread starts, since Serve uses both. The wait then
// holds the caller until the thread has tried to create its window, so that Window() has its final
// value.
DesktopWatch::DesktopWatch() {
  InitializeCriticalSection(&lock_);
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  if (thread_) WaitForSingleObject(ready_, kTimeoutMs);
}

DesktopWatch::~DesktopWatch() {
  // The flag has to be set before the wait, or the thread's loop would not end. The event and the
  // lock go last because the thread may use them until it is finished.
  InterlockedExchange(&quit_, 1);
  if (thread_) {
    WaitForSingleObject(thread_, kTimeoutMs);
    CloseHandle(thread_);
  }
  CloseHandle(ready_);
  DeleteCriticalSection(&lock_);
}

DWORD WINAPI DesktopWatch::ThreadMain(void* self) {
  static_cast<DesktopWatch*>(self)->Serve();
  return 0;
}

void DesktopWatch::Serve() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kOtherProgramClass;
  RegisterClassA(&wc);  // fails harmlessly when an earlier watch registered it
  window_ = CreateWindowExA(0, kOtherProgramClass, "Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240,
                            120, nullptr, nullptr, instance, nullptr);
  // Signalled whether or not the window was created, so a failure shows as a null window and does
  // not hold the constructor for its full timeout.
  SetEvent(ready_);
  // Messages are taken on each round, so the window goes on answering the system. While recording,
  // the loop runs without a pause, to miss as few short states as it can; otherwise it sleeps
  // until a message comes or 10 ms have passed.
  while (!quit_) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (recording_) Look();
    else MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  // A window can be destroyed only by the thread that created it, so this is done here and not in
  // the destructor.
  if (window_) DestroyWindow(window_);
}

void DesktopWatch::Look() {
  // One call for each reading: a short state can fall between two looks, and
  // the quicker the look, the fewer do. The watched window is top-level, so
  // its own WS_VISIBLE is whether it is shown (and a window that is gone
  // reads as hidden).
  State now;
  // The owner is read before and after the dialog's style. If the two answers differ, the owner
  // changed in between and the pair might describe a moment that never was, so the look is dropped
  // and the next one tries again.
  const bool enabled_before = IsWindowEnabled(owner_) != FALSE;
  now.shown = (GetWindowLongA(watched_, GWL_STYLE) & WS_VISIBLE) != 0;
  now.owner_enabled = IsWindowEnabled(owner_) != FALSE;
  // An enabled window must exist, so the extra question is asked only when the owner is not
  // enabled: it tells a disabled owner from one that is gone.
  now.owner_exists = now.owner_enabled || IsWindow(owner_) != FALSE;
  now.foreground = GetForegroundWindow();
  if (enabled_before != now.owner_enabled) return;
  // Whose window it is, asked once for each foreground.
  if (now.foreground != last_foreground_) {
    last_foreground_process_ = 0;
    if (now.foreground) GetWindowThreadProcessId(now.foreground, &last_foreground_process_);
    last_foreground_ = now.foreground;
  }
  now.foreground_process = last_foreground_process_;
  EnterCriticalSection(&lock_);
  // Asked again under the lock because Stop may have run since the loop tested the flag; without
  // this a late state would land in the list after it was handed over.
  if (recording_) {
    const State* last = states_.empty() ? nullptr : &states_.back();
    // Only changes are kept: a thousand equal looks in a row leave one entry. The process is not
    // compared, as it is looked up from the foreground window.
    if (!last || last->shown != now.shown || last->owner_exists != now.owner_exists ||
        last->owner_enabled != now.owner_enabled || last->foreground != now.foreground) {
      states_.push_back(now);
    }
  }
  LeaveCriticalSection(&lock_);
}

void DesktopWatch::Watch(HWND window, HWND owner) {
  EnterCriticalSection(&lock_);
  watched_ = window;
  owner_ = owner;
  last_foreground_ = nullptr;
  last_foreground_process_ = 0;
  states_.clear();
  // Recording is turned on last, when the windows are set and the list is empty, so the first
  // entry belongs to this watch.
  InterlockedExchange(&recording_, 1);
  LeaveCriticalSection(&lock_);
}

std::vector<DesktopWatch::State> DesktopWatch::Stop() {
  EnterCriticalSection(&lock_);
  InterlockedExchange(&recording_, 0);
  std::vector<State> states;
  // The swap hands the list over without copying it and leaves an empty one behind.
  states.swap(states_);
  LeaveCriticalSection(&lock_);
  return states;
}

std::string Describe(const std::vector<DesktopWatch::State>& states,
                     const std::vector<std::pair<HWND, const char*>>& names) {
  // The first entry with the same handle names the window; one that is not listed is shown by its
  // handle, so an unexpected foreground can still be told from the others.
  auto name = [&](HWND hwnd) -> std::string {
    if (!hwnd) return "none";
    for (const auto& n : names)
      if (n.first == hwnd) return n.second;
    char text[32];
    std::snprintf(text, sizeof(text), "window %p", static_cast<void*>(hwnd));
    return text;
  };
  std::string text;
  for (const DesktopWatch::State& s : states) {
    text += std::string("  shown: ") + (s.shown ? "yes" : "no") + ", owner: " +
            (!s.owner_exists ? "gone" : s.owner_enabled ? "enabled" : "disabled") +
            ", foreground: " + name(s.foreground) + "\n";
  }
  return text;
}

// ---------------------------------------------------------------- windows

namespace {

// Search terms and result for FindChild; a null text accepts a child with any text.
struct ChildFind {
  const char* class_name;
  const char* text;
  HWND found;
};

// The class is compared without regard to case, the text exactly, so a caption must be given with
// its "&" and brackets. The search ends at the first match.
BOOL CALLBACK FindChild(HWND hwnd, LPARAM lparam) {
  auto* data = reinterpret_cast<ChildFind*>(lparam);
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (lstrcmpiA(cls, data->class_name) != 0) return TRUE;
  if (data->text) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    if (lstrcmpA(text, data->text) != 0) return TRUE;
  }
  data->found = hwnd;
  return FALSE;
}

}  // namespace

HWND FindButton(HWND form, const char* caption) {
  ChildFind data{"Button", caption, nullptr};
  // EnumChildWindows goes down into children of children, so a button inside a panel is found as
  // well.
  EnumChildWindows(form, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

HWND FindChildOfClass(HWND parent, const char* class_name) {
  ChildFind data{class_name, nullptr, nullptr};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

SetupWindow FindSetupWindow(HWND form) {
  SetupWindow w;
  w.form = form;
  w.next = FindButton(form, "(&N)Next->");
  w.exit = FindButton(form, "(&E)Exit Setup");
  w.panel = FindChildOfClass(form, "TPanel");
  w.image = w.panel ? FindChildOfClass(w.panel, "TImage") : nullptr;
  // All or nothing: a window that fails its own test comes back empty, so a caller needs one check
  // and not one for each control.
  if (!w) return SetupWindow{};
  return w;
}

bool HasDefaultLook(HWND button) {
  // The button type is a number in the low bits, not a set of flags, so it is masked and compared
  // whole. BS_DEFPUSHBUTTON is 1 and BS_AUTOCHECKBOX is 3: testing the bit alone would take such a
  // check box for a default button.
  return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// #32768 is the window class the system uses for open menus.
HWND OpenMenuOf(const Launcher& launcher) { return launcher.VisibleWindowOfClass("#32768"); }

std::string ClassOf(HWND hwnd) {
  char cls[256] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  return cls;
}

std::string TextOf(HWND hwnd) {
  char text[512] = {};
  GetWindowTextA(hwnd, text, sizeof(text));
  return text;
}

RECT WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT ClientRectOnScreen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  // The client rectangle starts at (0,0); mapping to the null window turns its two corners, passed
  // as two points, into screen coordinates.
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT RectInParent(HWND child) {
  RECT r = WindowRectOf(child);
  // From the screen to the parent's client area: a child at screen (130,90) in a parent whose
  // client area starts at (100,50) ends up at (30,40).
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

namespace {

// Adds the points of `area` (of hwnd's frame) that answer hit to *found.
bool ScanHitTest(HWND hwnd, const RECT& area, const RECT& client, int step, LRESULT hit, RECT* found) {
  bool any = false;
  for (int y = area.top; y < area.bottom; y += step) {
    for (int x = area.left; x < area.right; x += step) {
      const POINT p{x, y};
      if (PtInRect(&client, p)) continue;
      DWORD_PTR answer = 0;
      // One question without an answer in 5 seconds ends the scan, even if earlier points matched:
      // a hung program would cost that time again at each point.
      if (!SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_BLOCK, 5000, &answer)) return false;
      if (static_cast<LRESULT>(answer) != hit) continue;
      // An empty rectangle takes the first hit as its start. Otherwise the minimum below would
      // keep its left and top at 0. The right and bottom edges are exclusive, hence the + 1.
      if (!any && IsRectEmpty(found)) *found = RECT{x, y, x + 1, y + 1};
      any = true;
      found->left = x < found->left ? x : found->left;
      found->top = y < found->top ? y : found->top;
      found->right = x + 1 > found->right ? x + 1 : found->right;
      found->bottom = y + 1 > found->bottom ? y + 1 : found->bottom;
    }
  }
  return any;
}

}  // namespace

// Collects the different answers of the frame in the order they are first met, looking at one
// point in each step both ways. An area narrower than step can fall between the points, and a
// point that gets no answer is passed over.
std::vector<LRESULT> HitTestAnswers(HWND hwnd, int step) {
  const RECT outer = WindowRectOf(hwnd);
  const RECT client = ClientRectOnScreen(hwnd);
  std::vector<LRESULT> answers;
  for (int y = outer.top; y < outer.bottom; y += step) {
    for (int x = outer.left; x < outer.right; x += step) {
      const POINT p{x, y};
      if (PtInRect(&client, p)) continue;
      DWORD_PTR answer = 0;
      if (!SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_BLOCK, 5000, &answer)) continue;
      const LRESULT hit = static_cast<LRESULT>(answer);
      bool known = false;
      for (LRESULT a : answers) known = known || a == hit;
      if (!known) answers.push_back(hit);
    }
  }
  return answers;
}

bool FindHitTestArea(HWND hwnd, LRESULT hit, POINT* middle, RECT* area) {
  // Each question crosses to the launcher's thread: a coarse pass over the
  // frame (the client area answers HTCLIENT and is skipped), then every
  // point of the row and the column through the middle of what it found,
  // which gives the edges of a rectangular area. Frame areas are wider than
  // the coarse step.
  constexpr int kStep = 3;
  const RECT outer = WindowRectOf(hwnd);
  const RECT client = ClientRectOnScreen(hwnd);
  RECT coarse{};
  if (!ScanHitTest(hwnd, outer, client, kStep, hit, &coarse)) return false;
  // With a step of 3 the first hits can lie up to two pixels inside the true edges, so the search
  // widens by one step. For an area from x 100 up to 118 and a scan that starts at 0, the coarse
  // hits run from 102 to 117; widened, the row covers 99 to 120 and finds 100 and 118.
  RECT around = coarse;
  InflateRect(&around, kStep, kStep);
  IntersectRect(&around, &around, &outer);
  // The right edge is exclusive, so 1 is taken off to stay within the hits: 102 and 118 give 109.
  const int mid_x = (coarse.left + coarse.right - 1) / 2;
  const int mid_y = (coarse.top + coarse.bottom - 1) / 2;
  RECT row{}, column{};
  if (!ScanHitTest(hwnd, RECT{around.left, mid_y, around.right, mid_y + 1}, client, 1, hit, &row)) return false;
  if (!ScanHitTest(hwnd, RECT{mid_x, around.top, mid_x + 1, around.bottom}, client, 1, hit, &column)) return false;
  const RECT fine{row.left, column.top, row.right, column.bottom};
  middle->x = (fine.left + fine.right) / 2;
  middle->y = (fine.top + fine.bottom) / 2;
  if (area) *area = fine;
  return true;
}

// ---------------------------------------------------------------- input

namespace {

void SendOne(INPUT input) { SendInput(1, &input, sizeof(INPUT)); }

// Every mouse event carries its position, the presses and releases too:
// under Wine a window that comes up under the X pointer can set the cursor
// back to where the X pointer last was, and a press without a position lands
// there.
INPUT MouseInput(DWORD flags, int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // The whole desktop, every monitor: with a second monitor it reaches
  // beyond the primary screen, also to negative coordinates.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // Absolute positions are 65536ths of the desktop. Aim a quarter pixel into
  // the pixel, so that the system's way back to pixels, truncating or
  // rounding, lands on it.
  input.mi.dx = static_cast<LONG>(((4LL * (x - left) + 1) * 65536) / (4LL * w));
  // On a desktop 1080 high that starts at 0, y = 50 gives 201 * 65536 / 4320 = 3049, which goes
  // back to 50.2 and so to pixel 50. 4LL keeps the product in 64 bits; in 32 it would overflow
  // from 8192 pixels on.
  input.mi.dy = static_cast<LONG>(((4LL * (y - top) + 1) * 65536) / (4LL * h));
  // VIRTUALDESK must go with the origin and size used above: without it, absolute positions are
  // spread over the primary screen alone.
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  return input;
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  // The scan code goes along with the virtual key, for programs that read it from the key message.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

void MoveMouse(int x, int y) {
  SendOne(MouseInput(MOUSEEVENTF_MOVE, x, y));
  // The cursor gets there once the system has taken the move.
  WaitFor(
      [&] {
        POINT p{};
        // If the cursor does not arrive within 2 seconds, the move still counts as done and the
        // caller goes on.
        return GetCursorPos(&p) && p.x == x && p.y == y;
      },
      2000);
  Sleep(30);
}

void Click(int x, int y) {
  MoveMouse(x, y);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, x, y));
  Sleep(30);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, x, y));
  Sleep(30);
}

void DoubleClick(int x, int y) {
  // The fixed pauses put at least 90 ms between the two presses. Together with the waits they must
  // stay below the system's double-click time, or the program sees two single clicks.
  Click(x, y);
  Click(x, y);
}

void Drag(int x, int y, int to_x, int to_y) {
  MoveMouse(x, y);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, x, y));
  Sleep(30);
  const int steps = 5;
  // Several moves with the button held, as a hand makes them, not one jump. Multiplying before
  // dividing makes the last step land exactly on the target: from 10 to 22 the positions are 12,
  // 14, 17, 19 and 22.
  for (int i = 1; i <= steps; ++i) MoveMouse(x + (to_x - x) * i / steps, y + (to_y - y) * i / steps);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, to_x, to_y));
  Sleep(30);
}

void ClickCentre(HWND hwnd) {
  const RECT r = WindowRectOf(hwnd);
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void PressKey(WORD vk) { PressChord({}, vk); }

// The held keys go down in the order given and come up in reverse, around the press of vk: Alt and
// N make Alt down, N down, N up, Alt up. With an empty list this is a plain key press.
void PressChord(std::initializer_list<WORD> held, WORD vk) {
  for (WORD h : held) SendOne(KeyInput(h, false));
  SendOne(KeyInput(vk, false));
  Sleep(20);
  SendOne(KeyInput(vk, true));
  for (auto it = held.end(); it != held.begin();) SendOne(KeyInput(*--it, true));
  Sleep(20);
}

void Settle(const Launcher& launcher) {
  WaitForInputIdle(launcher.Process(), 5000);
  HWND form = launcher.Form();
  DWORD_PTR result = 0;
  // WM_NULL changes nothing, but its answer comes only when the form's thread gets round to its
  // messages, so the call waits out work in progress. The wait for input idle mainly covers the
  // program's start.
  if (form) SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
  WaitForInputIdle(launcher.Process(), 5000);
}

// ---------------------------------------------------------------- pixels

Capture CaptureScreen(const RECT& r) {
  Capture c;
  c.left = r.left;
  c.top = r.top;
  c.width = r.right - r.left;
  c.height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = c.width;
  // A negative height stores the rows from the top down, so the pixel at (x, y) of the capture is
  // at y * width + x.
  bi.bmiHeader.biHeight = -c.height;
  bi.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel the rows need no padding, which lets the copy below run through them as one
  // array.
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, c.width, c.height, screen, c.left, c.top, SRCCOPY);
  // GDI may hold drawing calls back in a batch; the flush makes sure the blit is done before the
  // bits are read directly.
  GdiFlush();
  c.pixels.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  const auto* p = static_cast<const DWORD*>(bits);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const DWORD v = p[i];  // 0x00RRGGBB
    // The bitmap keeps red in the high byte, a COLORREF in the low one: 0x00FF8000 becomes
    // 0x000080FF.
    c.pixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // The bitmap has to leave the DC before it is deleted, and its bits go with it, so the pixels
  // are copied out first.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return c;
}

// ---------------------------------------------------------------- files

std::string CopyLauncher(const std::string& dir, const std::string& file_name) {
  // The result is not looked at because the folder may already be there; just the last folder of
  // the path is created.
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string target = dir + "\\" + file_name;
  CopyFileA(LauncherPath().c_str(), target.c_str(), FALSE);
  return target;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  // Sharing for writing lets the file be read while another program still has it open to write,
  // such as a log in use.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // No error is reported: the caller gets an empty string, as for an empty file.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace e2e
