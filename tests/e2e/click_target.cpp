/*
 * Places a captioned popup under a given screen point, has its window procedure set an event on a
 * caption double-click, and lets the caller wait on that event.
 */
#include "click_target.h"

namespace e2e {

DoubleClickTarget::DoubleClickTarget(POINT on) {
  // Manual reset: once set it stays set, so a wait begun after the double-click still succeeds.
  double_clicked_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The caption bar's middle row at on.y, on.x well inside it.
  ThreadWindow::Look look;
  look.class_name = "E2EDoubleClickTarget";
  look.procedure = Proc;
  look.title = "Double-click here";
  look.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  look.ex_style = WS_EX_TOPMOST;
  RECT frame{0, 0, 200, 60};
  AdjustWindowRectEx(&frame, look.style, FALSE, look.ex_style);
  // AdjustWindowRectEx leaves frame.top negative. With -26 and a 22 pixel caption, the middle lies
  // 26 - 11 = 15 pixels below the window's top.
  const int caption_middle = -frame.top - GetSystemMetrics(SM_CYCAPTION) / 2;
  const int left = on.x - 100;
  const int top = on.y - caption_middle;
  look.rect = RECT{left, top, left + frame.right - frame.left, top + frame.bottom - frame.top};
  look.user_data = this;
  look.show = SW_SHOWNOACTIVATE;
  window_.Open(look);
}

DoubleClickTarget::~DoubleClickTarget() {
  // The window goes first, because Proc sets the event.
  window_.Close();
  CloseHandle(double_clicked_);
}

bool DoubleClickTarget::WaitForDoubleClick(DWORD timeout_ms) {
  return WaitForSingleObject(double_clicked_, timeout_ms) == WAIT_OBJECT_0;
}

LRESULT CALLBACK DoubleClickTarget::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCLBUTTONDBLCLK) {
    auto* self = reinterpret_cast<DoubleClickTarget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && wparam == HTCAPTION) SetEvent(self->double_clicked_);
    return 0;  // taken: no maximising, nothing else
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace e2e
