#include "ui/dialogs.h"

#include <windows.h>

#include <vector>

#include "core/geometry/dialog_layout.h"
#include "ui/message_loop.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr int kIconId = 20;
constexpr int kMessageId = 21;

// The open dialog, bound to its window from WM_INITDIALOG to WM_NCDESTROY:
// the answer once it is given, and the dialog's keys.
class TMessageDialog : public TWindowBase {
 public:
  // Either half of a double-byte character goes to the focused button as it
  // is; every other message of the dialog and its controls goes through the
  // dialog manager: Tab, the arrows, Enter, Esc and the buttons' letters
  // with or without Alt.
  bool PreTranslateMessage(MSG& msg) override {
    if (double_byte_.IsHalf(msg)) {
      DispatchMessageA(&msg);
      return true;
    }
    return IsDialogMessageA(handle, &msg) != FALSE;
  }

  HWND handle = nullptr;
  TModalResult result = mrNone;

 private:
  DoubleByteInput double_byte_;
};

INT_PTR CALLBACK MessageDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* dialog = reinterpret_cast<TMessageDialog*>(lparam);
      SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
      dialog->handle = hwnd;
      dialog->BindWindow(hwnd);
      return FALSE;  // the focus is set once the buttons exist
    }
    case WM_NCDESTROY:
      TWindowBase::UnbindWindow(hwnd);
      return FALSE;
    case WM_COMMAND: {
      // The dialog manager turns Esc, the close box and Alt+F4 into
      // IDCANCEL, and Enter into the focused button's id.
      auto* dialog = reinterpret_cast<TMessageDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
      const int id = LOWORD(wparam);
      if (dialog && HIWORD(wparam) == BN_CLICKED && (id == IDCANCEL || id == IDRETRY)) {
        dialog->result = id == IDRETRY ? mrRetry : mrCancel;
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
      return TRUE;  // no help topic: F1 does nothing
    default:
      return FALSE;
  }
}

// An empty dialog: a fixed frame with a caption and a close box. Its
// controls are added once their sizes are known.
HWND CreateEmptyDialog(HWND owner, TMessageDialog* object) {
  struct {
    DLGTEMPLATE header;
    WORD menu, window_class, title;
  } dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &dialog_template.header, owner, MessageDialogProc,
                                    reinterpret_cast<LPARAM>(object));
}

struct TextMetrics {
  int average_width;
  int height;
};

TextMetrics MeasureFont(HDC dc) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  GetTextExtentPoint32A(dc, kAlphabet, 52, &size);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  return TextMetrics{(size.cx / 26 + 1) / 2, tm.tmHeight};
}

HWND AddControl(HWND dialog, const char* window_class, const char* text, DWORD style, int id,
                const core::Rect& r, HFONT font) {
  HWND hwnd = CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.width,
                              r.height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleA(nullptr), nullptr);
  if (hwnd && font) SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

struct ButtonKind {
  TMsgDlgBtn flag;
  const char* caption;
  int id;
};

// The order in which the buttons stand, left to right.
const ButtonKind kButtonKinds[] = {
    {mbCancel, "Cancel", IDCANCEL},
    {mbRetry, "&Retry", IDRETRY},
};

struct Disabled {
  std::vector<HWND> windows;
};

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lparam) {
  auto* disabled = reinterpret_cast<Disabled*>(lparam);
  if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    disabled->windows.push_back(hwnd);
  }
  return TRUE;
}

bool Answered(void* data) { return static_cast<TMessageDialog*>(data)->result != mrNone; }

}  // namespace

TModalResult MessageDlg(HWND owner, const std::string& message, TMsgDlgType, unsigned buttons, int) {
  TMessageDialog modal;
  HWND dialog = CreateEmptyDialog(owner, &modal);
  if (!dialog) return mrCancel;
  SetWindowTextA(dialog, "Confirm");

  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);

  // The message wraps at blanks to at most half the primary screen's width.
  HDC dc = GetDC(dialog);
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT text{0, 0, core::MessageWrapWidth(GetSystemMetrics(SM_CXSCREEN)), 0};
  DrawTextA(dc, message.c_str(), static_cast<int>(message.size()), &text,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  const TextMetrics tm = MeasureFont(dc);
  SelectObject(dc, old_font);
  ReleaseDC(dialog, dc);

  std::vector<ButtonKind> shown;
  for (const ButtonKind& kind : kButtonKinds)
    if (buttons & kind.flag) shown.push_back(kind);

  // Spacing in dialog units of the message font: 4 to a character's width,
  // 8 to its height.
  auto dlu_x = [&](int units) { return core::MulDiv(units, tm.average_width, 4); };
  auto dlu_y = [&](int units) { return core::MulDiv(units, tm.height, 8); };
  core::DialogMetrics m;
  m.icon = core::Size{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  m.text = core::Size{text.right - text.left, text.bottom - text.top};
  m.button = core::Size{dlu_x(50), dlu_y(14)};
  m.button_count = static_cast<int>(shown.size());
  m.margin_x = dlu_x(8);
  m.margin_y = dlu_y(8);
  m.icon_gap = dlu_x(8);
  m.button_gap = dlu_x(4);
  m.row_gap = dlu_y(8);
  const core::DialogLayout lay = core::LayOutDialog(m);

  HWND icon = AddControl(dialog, "STATIC", "", SS_ICON, kIconId, lay.icon, nullptr);
  SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_QUESTION)), 0);
  AddControl(dialog, "STATIC", message.c_str(), SS_LEFT | SS_NOPREFIX, kMessageId, lay.text, font);
  core::Rect button = lay.first_button;
  HWND first = nullptr;
  for (const ButtonKind& kind : shown) {
    const DWORD style = WS_TABSTOP | (first ? BS_PUSHBUTTON : WS_GROUP | BS_DEFPUSHBUTTON);
    HWND hwnd = AddControl(dialog, "BUTTON", kind.caption, style, kind.id, button, font);
    if (!first) first = hwnd;
    button.left += m.button.width + m.button_gap;
  }
  // The first button is the default until the focus moves.
  if (first) SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(first)), 0);

  RECT outer{0, 0, lay.client.width, lay.client.height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  core::Point place =
      core::CentreOnScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
  // Centred on the primary screen, unless the setup window stands on another
  // monitor than the one the dialog would be on: then on that monitor.
  if (owner) {
    RECT placed{place.x, place.y, place.x + width, place.y + height};
    HMONITOR owner_monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST);
    if (MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST) != owner_monitor) {
      MONITORINFO info{};
      info.cbSize = sizeof(info);
      GetMonitorInfoA(owner_monitor, &info);
      const RECT& area = info.rcMonitor;
      place = core::CentreOnScreen(area.right - area.left, area.bottom - area.top, width, height);
      place.x += area.left;
      place.y += area.top;
    }
  }
  SetWindowPos(dialog, nullptr, place.x, place.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // Modal: every other window of ours that could take input is disabled
  // while the dialog is open; the setup window stays visible and repaints.
  Disabled disabled;
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
  EnableWindow(dialog, TRUE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  if (first) SetFocus(first);

  RunMessageLoop(Answered, &modal);
  // A quit request ended the loop: it counts as Cancel, and the request
  // has been passed on to the loop outside.
  if (modal.result == mrNone) modal.result = mrCancel;

  // Ended as the system's own modal dialogs end: the windows disabled for it
  // are enabled first (those that still exist: one may have been destroyed
  // while the dialog was open), then the activation goes
  // to the owner, and only then is the dialog hidden. Windows hands the
  // activation of a hidden active window whose owner is disabled to another
  // window, often another program's. A thread that has lost the foreground
  // cannot take it back, and SetActiveWindow does not bring it back: when the
  // dialog had the foreground, the owner is given it (SetForegroundWindow, as
  // the system's EndDialog does); when another program has it, the owner
  // becomes the thread's active window without taking it from that program.
  for (HWND hwnd : disabled.windows)
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  if (owner && IsWindow(owner)) {
    if (GetForegroundWindow() == dialog) SetForegroundWindow(owner);
    else SetActiveWindow(owner);
  }
  SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  DestroyWindow(dialog);
  DeleteObject(font);
  return modal.result;
}

}  // namespace ui
