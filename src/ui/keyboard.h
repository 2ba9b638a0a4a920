// The keyboard's one way through the class layer: the message loop offers
// every message to PreTranslateKeyboard before it translates and dispatches
// it. The halves of a double-byte character are kept away from every
// window's keys; then the window the message is for takes its keys there,
// itself or through the control it is for: the modal message dialog (its
// dialog manager), then the main form (its mnemonics and the dialog manager).
#pragma once

#include <windows.h>

namespace ui {

class TForm;

// The pre-translate step of the message loop, for a message of the thread's
// queue: true when msg was taken here and is neither to be translated nor
// dispatched. dialog is the modal message dialog that is open, or null; form
// the main form, or null.
//
// A double-byte character of the ANSI code page comes as two character
// messages, lead byte then trail byte (from an input method; under Wine
// SendInput with KEYEVENTF_UNICODE does the same). A trail byte can read as
// a letter (ウ is 83 45, an E; コ is 83 52, an R), but neither half is a key
// of any window: both are dispatched to the focused control as they are.
bool PreTranslateKeyboard(MSG* msg, HWND dialog, TForm* form);

}  // namespace ui
