#include "click_target.h"

#include "test_run.h"

namespace e2e {

namespace {

constexpr char kTargetClass[] = "E2EDoubleClickTarget";

}  // namespace

DoubleClickTarget::DoubleClickTarget(POINT on) : on_(on) {
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  double_clicked_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  if (thread_) WaitForSingleObject(ready_, kTimeoutMs);
}

DoubleClickTarget::~DoubleClickTarget() {
  if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
  if (thread_) {
    WaitForSingleObject(thread_, kTimeoutMs);
    CloseHandle(thread_);
  }
  CloseHandle(double_clicked_);
  CloseHandle(ready_);
}

bool DoubleClickTarget::WaitForDoubleClick(DWORD timeout_ms) {
  return WaitForSingleObject(double_clicked_, timeout_ms) == WAIT_OBJECT_0;
}

DWORD WINAPI DoubleClickTarget::ThreadMain(void* self) {
  static_cast<DoubleClickTarget*>(self)->Serve();
  return 0;
}

void DoubleClickTarget::Serve() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kTargetClass;
  RegisterClassA(&wc);  // fails harmlessly when an earlier target registered it
  // The caption bar's middle row at on_.y, on_.x well inside it.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, 200, 60};
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOPMOST);
  const int caption_middle = -frame.top - GetSystemMetrics(SM_CYCAPTION) / 2;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kTargetClass, "Double-click here", style, on_.x - 100,
                                on_.y - caption_middle, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, nullptr);
  if (window) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
  }
  window_ = window;
  SetEvent(ready_);
  if (!window) return;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
}

LRESULT CALLBACK DoubleClickTarget::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<DoubleClickTarget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCLBUTTONDBLCLK:
      if (self && wparam == HTCAPTION) SetEvent(self->double_clicked_);
      return 0;  // taken: no maximising, nothing else
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace e2e
