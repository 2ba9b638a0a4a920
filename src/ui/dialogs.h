// The standard message dialog: an icon, a message and a row of buttons,
// shown modally over the application's windows.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// Modal results.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrRetry = 4;

enum class TMsgDlgType { mtConfirmation };

// The buttons a dialog offers, as a set of flags.
enum TMsgDlgBtn : unsigned { mbRetry = 1u << 0, mbCancel = 1u << 1 };

// Shows the dialog, owned by owner, and returns once it is answered: the
// result of the button chosen, or mrCancel when it was closed in any other
// way (the close box, Alt+F4, Esc, or a quit request, which is passed on to
// the loop outside). Every window of the thread that was visible and enabled
// is disabled meanwhile. At the end those that still exist are enabled, then
// the owner is made active again (and given the foreground, when the dialog
// had it), and only then is the dialog hidden and destroyed.
TModalResult MessageDlg(HWND owner, const std::string& message, TMsgDlgType type, unsigned buttons,
                        int help_context);

}  // namespace ui
