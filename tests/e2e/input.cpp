#include "input.h"

#include "window_lookup.h"

namespace e2e {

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
  input.mi.dy = static_cast<LONG>(((4LL * (y - top) + 1) * 65536) / (4LL * h));
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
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
  // The cursor gets there once the system has taken the move.
  WaitFor(
      [&] {
        POINT p{};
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
  Click(x, y);
  Click(x, y);
}

void Drag(int x, int y, int to_x, int to_y) {
  MoveMouse(x, y);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, x, y));
  Sleep(30);
  const int steps = 5;
  for (int i = 1; i <= steps; ++i) MoveMouse(x + (to_x - x) * i / steps, y + (to_y - y) * i / steps);
  SendOne(MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, to_x, to_y));
  Sleep(30);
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

}  // namespace e2e
