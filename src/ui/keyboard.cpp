#include "ui/keyboard.h"

#include "ui/forms.h"

namespace ui {

namespace {

// The last character message was a lead byte: its trail byte comes next.
bool g_trail_byte_next = false;

}  // namespace

bool PreTranslateKeyboard(MSG* msg, HWND dialog, TForm* form) {
  if (msg->message == WM_CHAR || msg->message == WM_SYSCHAR) {
    const bool half = g_trail_byte_next || IsDBCSLeadByte(static_cast<BYTE>(msg->wParam));
    g_trail_byte_next = half && !g_trail_byte_next;
    if (half) {
      DispatchMessageA(msg);
      return true;
    }
  }
  // The dialog manager takes only the messages of the dialog and its
  // controls; the form only those of its own window and controls.
  if (dialog && IsDialogMessageA(dialog, msg)) return true;
  return form && form->PreTranslateMessage(msg);
}

}  // namespace ui
