// The system's Move from a standard window's menu, seen from another process
// as the end-to-end tests see the launcher: Alt+Space opens the window menu,
// M starts the move loop, the arrow keys move the window, Enter ends the loop
// where the window is. Windows documents the loop: the window gets
// WM_ENTERSIZEMOVE when it enters it (also from WM_SYSCOMMAND SC_MOVE), and
// GetGUIThreadInfo reports the thread in it (GUI_INMOVESIZE, hwndMoveSize)
// until it ends:
//   https://learn.microsoft.com/en-us/windows/win32/winmsg/wm-entersizemove
//   https://learn.microsoft.com/en-us/windows/win32/api/winuser/ns-winuser-guithreadinfo
// Wine 10.0 ends the loop at once (see MoveLoopEndsAtOnce): this program
// holds that too, so that a Wine which mends it fails here and the cases that
// skip for it are taken up again. Run by run_e2e_monitors.sh, on the desktop
// where the launcher's window moves to another monitor the same way.
//   system_move_test.exe                  the test (starts the window below)
//   system_move_test.exe --window LOG     a standard window; LOG gets what
//                                         its own thread sees of the loop
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dpi_views.h"
#include "input.h"
#include "test_run.h"

namespace {

const char kClass[] = "SystemMoveProbe";

// The window's side: a standard overlapped window in a process of its own.
// While its thread runs the move loop, a timer (the loop hands it on) notes
// what GetGUIThreadInfo says of the thread itself.
std::FILE* window_log = nullptr;

void Note(const std::string& line) {
  std::fprintf(window_log, "%s\n", line.c_str());
  std::fflush(window_log);
}

LRESULT CALLBACK ProbeWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  static std::string last;
  switch (msg) {
    case WM_ENTERSIZEMOVE:
      Note("WM_ENTERSIZEMOVE");
      SetTimer(hwnd, 1, 50, nullptr);
      break;
    case WM_EXITSIZEMOVE:
      KillTimer(hwnd, 1);
      Note("WM_EXITSIZEMOVE");
      last.clear();
      break;
    case WM_TIMER: {
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      GetGUIThreadInfo(GetCurrentThreadId(), &info);
      const std::string line = "in the loop: flags " + std::to_string(info.flags) + ", moving it " +
                               std::to_string(info.hwndMoveSize == hwnd);
      if (line != last) Note(line);
      last = line;
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int RunWindow(const char* log) {
  window_log = std::fopen(log, "w");
  if (!window_log) return 2;
  WNDCLASSA wc{};
  wc.lpfnWndProc = ProbeWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, kClass, "Move probe", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  std::fclose(window_log);
  return 0;
}

GUITHREADINFO ThreadInfo(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(thread, &info);
  return info;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Starts this program as the standard window, its notes in log; the window
// once it is visible (null if it never is).
HWND StartWindow(const std::string& log, PROCESS_INFORMATION* pi) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, sizeof(exe));
  DeleteFileA(log.c_str());
  std::string command = "\"" + std::string(exe) + "\" --window \"" + log + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi)) return nullptr;
  HWND hwnd = nullptr;
  e2e::WaitFor([&] { return (hwnd = FindWindowA(kClass, nullptr)) && IsWindowVisible(hwnd); }, 20000);
  return hwnd;
}

// Closes the window and waits for its process to end.
bool EndWindow(HWND hwnd, PROCESS_INFORMATION* pi) {
  if (hwnd) PostMessageA(hwnd, WM_CLOSE, 0, 0);
  const bool done = WaitForSingleObject(pi->hProcess, 10000) == WAIT_OBJECT_0;
  if (!done) TerminateProcess(pi->hProcess, 1);
  CloseHandle(pi->hThread);
  CloseHandle(pi->hProcess);
  return done;
}

std::string TempFile(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  return std::string(temp) + name;
}

TEST(SystemMove, KeyboardMoveFromTheWindowMenu) {
  const std::string log = TempFile("system_move_window.log");
  PROCESS_INFORMATION pi{};
  HWND hwnd = StartWindow(log, &pi);
  ASSERT_NE(pi.hProcess, nullptr) << "cannot start the window";
  EXPECT_NE(hwnd, nullptr) << "no window";
  const DWORD thread = hwnd ? GetWindowThreadProcessId(hwnd, nullptr) : 0;
  if (hwnd) {
    EXPECT_TRUE(
        e2e::WaitFor([&] { return GetForegroundWindow() == hwnd && ThreadInfo(thread).hwndFocus == hwnd; }, 20000))
        << "the window is not in front";
    RECT before{};
    GetWindowRect(hwnd, &before);
    e2e::PressChord({VK_MENU}, VK_SPACE);
    EXPECT_TRUE(e2e::WaitFor([&] { return (ThreadInfo(thread).flags & GUI_INMENUMODE) != 0; }, 10000))
        << "Alt+Space opened no menu";
    e2e::PressKey('M');
    const auto noted = [&](const char* what) { return ReadAll(log).find(what) != std::string::npos; };
    EXPECT_TRUE(e2e::WaitFor([&] { return noted("WM_ENTERSIZEMOVE"); }, 10000)) << "M started no move loop";
    if (e2e::MoveLoopEndsAtOnce()) {
      // The loop ends by itself, before any other key: the window's thread
      // notes WM_EXITSIZEMOVE with nothing sent after M.
      EXPECT_TRUE(e2e::WaitFor([&] { return noted("WM_EXITSIZEMOVE"); }, 10000))
          << "Wine 10.0 now keeps the loop: drop MoveLoopEndsAtOnce";
    } else {
      EXPECT_TRUE(e2e::WaitFor(
          [&] {
            const GUITHREADINFO info = ThreadInfo(thread);
            return (info.flags & GUI_INMOVESIZE) && info.hwndMoveSize == hwnd && info.hwndCapture == hwnd;
          },
          10000))
          << "GetGUIThreadInfo never reported the thread in the move loop";
      // The arrow keys move the window, a step a key; Enter ends the loop.
      for (int i = 0; i < 4; ++i) e2e::PressKey(VK_RIGHT);
      EXPECT_TRUE(e2e::WaitFor(
          [&] {
            RECT now{};
            return GetWindowRect(hwnd, &now) && now.left > before.left;
          },
          10000))
          << "the arrow keys did not move the window";
      EXPECT_FALSE(noted("WM_EXITSIZEMOVE")) << "the loop ended before Enter";
      e2e::PressKey(VK_RETURN);
      EXPECT_TRUE(e2e::WaitFor([&] { return noted("WM_EXITSIZEMOVE"); }, 10000)) << "Enter did not end the loop";
    }
    std::printf("Wine %s: the window's thread noted:\n%s", e2e::WineVersion().c_str(), ReadAll(log).c_str());
  }
  EXPECT_TRUE(EndWindow(hwnd, &pi)) << "the window's process did not end";
}

// A process's first window, shown with SW_SHOWNORMAL while no window is in
// front (the one before has ended), becomes the foreground window with the
// focus: ShowWindow activates it, and any process may take the foreground
// while there is none:
//   https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-showwindow
//   https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-setforegroundwindow
// In the suite under Wine 10.0 the launcher's window was left out of the
// foreground now and then: an earlier case's stand-in for Start.Exe, then a
// console program, got a console window that came up late, took the
// foreground and gave it to nobody when it went (probe_start.cpp). This
// counts it for a standard window, which takes it in every start.
TEST(SystemWindow, NewWindowTakesTheForeground) {
  const std::string log = TempFile("system_window.log");
  const int kStarts = 40;
  int behind = 0;
  for (int i = 0; i < kStarts; ++i) {
    PROCESS_INFORMATION pi{};
    HWND hwnd = StartWindow(log, &pi);
    ASSERT_NE(pi.hProcess, nullptr) << "cannot start the window";
    EXPECT_NE(hwnd, nullptr) << "no window";
    const DWORD thread = hwnd ? GetWindowThreadProcessId(hwnd, nullptr) : 0;
    if (hwnd &&
        !e2e::WaitFor([&] { return GetForegroundWindow() == hwnd && ThreadInfo(thread).hwndFocus == hwnd; }, 10000))
      ++behind;
    ASSERT_TRUE(EndWindow(hwnd, &pi)) << "the window's process did not end";
  }
  std::printf("Wine %s: %d of %d new windows stayed out of the foreground\n", e2e::WineVersion().c_str(), behind,
              kStarts);
  EXPECT_EQ(behind, 0);
}

// A standard window sized with AdjustWindowRectEx for a client area gets
// that client area: the function reports the frame the system draws for the
// style, in the coordinates the program is given (also when the system
// stretches the windows of a program that is not DPI-aware):
//   https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-adjustwindowrectex
//   https://learn.microsoft.com/en-us/windows/win32/hidpi/high-dpi-desktop-application-development-on-windows
// The launcher sizes its window so. Wine 10.0 reports a frame taller than the
// one it draws when it stretches the program's windows (120 pixels per inch),
// so the client area comes out taller (see StretchedFrameReportedTaller);
// this shows it with standard windows, and fails once a Wine mends it.
struct Frame {
  const char* name;
  DWORD style;
};
const Frame kFrames[] = {
    {"caption, window menu and minimise box", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN},
    {"overlapped window", WS_OVERLAPPEDWINDOW},
};

TEST(SystemFrame, ClientAreaIsTheOneTheOuterSizeWasAskedFor) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SystemFrameProbe";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  ASSERT_NE(RegisterClassA(&wc), 0);
  const SIZE asked{542, 202};
  std::printf("Wine %s, %d pixels per inch told, windows %sstretched\n", e2e::WineVersion().c_str(),
              e2e::SeenPixelsPerInch(), e2e::UnawareProgramsStretched() ? "" : "not ");
  for (const Frame& frame : kFrames) {
    RECT outer{0, 0, asked.cx, asked.cy};
    ASSERT_TRUE(AdjustWindowRectEx(&outer, frame.style, FALSE, 0));
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Frame", frame.style, 50, 50, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    RECT client{};
    GetClientRect(hwnd, &client);
    const SIZE got{client.right, client.bottom};
    std::printf("%s: asked %ldx%ld, outer %ldx%ld, client %ldx%ld\n", frame.name, asked.cx, asked.cy,
                outer.right - outer.left, outer.bottom - outer.top, got.cx, got.cy);
    EXPECT_EQ(got.cx, asked.cx) << frame.name;
    if (e2e::StretchedFrameReportedTaller())
      EXPECT_GT(got.cy, asked.cy) << frame.name << ": Wine " << e2e::WineVersion()
                                  << " now draws the frame it reports: drop StretchedFrameReportedTaller";
    else
      EXPECT_EQ(got.cy, asked.cy) << frame.name;
    DestroyWindow(hwnd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
