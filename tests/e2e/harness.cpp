#include "harness.h"

#include <cstdlib>

namespace e2e {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string LauncherPath() { return Env("E2E_LAUNCHER"); }
std::string WorkDir() { return Env("E2E_WORK"); }
std::string Scenario() { return Env("E2E_SCENARIO"); }

bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms) {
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
    if (Running()) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
}

bool Launcher::Start(const std::string& exe, const std::string& cwd, int show) {
  std::string path = exe.empty() ? LauncherPath() : exe;
  std::string dir = cwd;
  if (dir.empty()) dir = path.substr(0, path.find_last_of('\\'));
  std::string command = "\"" + path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  if (show >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
  }
  return CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                        &info_) != FALSE;
}

namespace {

struct FindData {
  DWORD pid;
  const char* class_name;
  bool visible_only;
  HWND found;
};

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
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

}  // namespace

HWND Launcher::WaitForForm(DWORD timeout_ms) {
  HWND form = nullptr;
  WaitFor([&] { return (form = FindProcessWindow(Pid(), "TForm1", true)) != nullptr || !Running(); }, timeout_ms);
  if (form) Settle(*this);
  return form;
}

HWND Launcher::Form() const { return FindProcessWindow(Pid(), "TForm1", false); }
HWND Launcher::AppWindow() const { return FindProcessWindow(Pid(), "TApplication", false); }

DWORD Launcher::WaitForExit(DWORD timeout_ms) {
  if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool Launcher::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

HWND Launcher::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndFocus : nullptr;
}

HWND Launcher::Active() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(ThreadId(), &info) ? info.hwndActive : nullptr;
}

// ---------------------------------------------------------------- windows

namespace {

struct ChildFind {
  const char* class_name;
  const char* text;
  HWND found;
};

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
  EnumChildWindows(form, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

HWND FindChildOfClass(HWND parent, const char* class_name) {
  ChildFind data{class_name, nullptr, nullptr};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

RECT WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT ClientRectOnScreen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT RectInParent(HWND child) {
  RECT r = WindowRectOf(child);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// ---------------------------------------------------------------- input

namespace {

void SendOne(INPUT input) { SendInput(1, &input, sizeof(INPUT)); }

INPUT MouseInput(DWORD flags, int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  input.mi.dx = static_cast<LONG>((x * 65536LL + w / 2) / w);
  input.mi.dy = static_cast<LONG>((y * 65536LL + h / 2) / h);
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
  return input;
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

void MoveMouse(int x, int y) {
  SendOne(MouseInput(MOUSEEVENTF_MOVE, x, y));
  Sleep(30);
}

void Click(int x, int y) {
  MoveMouse(x, y);
  SendOne(MouseInput(MOUSEEVENTF_LEFTDOWN, x, y));
  Sleep(30);
  SendOne(MouseInput(MOUSEEVENTF_LEFTUP, x, y));
  Sleep(30);
}

void DoubleClick(int x, int y) {
  Click(x, y);
  Click(x, y);
}

void ClickCentre(HWND hwnd) {
  const RECT r = WindowRectOf(hwnd);
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void PressKey(WORD vk) { PressChord({}, vk); }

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
  bi.bmiHeader.biHeight = -c.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, c.width, c.height, screen, c.left, c.top, SRCCOPY);
  GdiFlush();
  c.pixels.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  const auto* p = static_cast<const DWORD*>(bits);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const DWORD v = p[i];  // 0x00RRGGBB
    c.pixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return c;
}

// ---------------------------------------------------------------- files

std::string CopyLauncher(const std::string& dir, const std::string& file_name) {
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string target = dir + "\\" + file_name;
  CopyFileA(LauncherPath().c_str(), target.c_str(), FALSE);
  return target;
}

}  // namespace e2e
