#include "ui/window.h"

namespace ui {

namespace {

// The window property that names a window's object. A property, not
// GWLP_USERDATA: the message dialog is a system dialog, and a window of a
// system class may keep anything in its own user data.
const char kObjectProperty[] = "ui.TWindowBase";

}  // namespace

TWindowBase* TWindowBase::FromHandle(HWND hwnd) {
  return static_cast<TWindowBase*>(GetPropA(hwnd, kObjectProperty));
}

void TWindowBase::BindWindow(HWND hwnd) { SetPropA(hwnd, kObjectProperty, this); }

void TWindowBase::UnbindWindow(HWND hwnd) { RemovePropA(hwnd, kObjectProperty); }

bool TWindowBase::PreTranslateMessage(MSG&) { return false; }

bool DoubleByteInput::IsHalf(const MSG& msg) {
  if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) return false;
  const bool half = trail_byte_next_ || IsDBCSLeadByte(static_cast<BYTE>(msg.wParam));
  trail_byte_next_ = half && !trail_byte_next_;
  return half;
}

bool PreTranslateUpTheParents(MSG& msg) {
  for (HWND hwnd = msg.hwnd; hwnd; hwnd = GetParent(hwnd)) {
    TWindowBase* window = TWindowBase::FromHandle(hwnd);
    if (window && window->PreTranslateMessage(msg)) return true;
  }
  return false;
}

}  // namespace ui
