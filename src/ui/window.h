// The class layer's window base: what each window of ours is to the message
// loop. The loop is generic: before it translates and dispatches a message
// it asks the window the message is for, then that window's parents up to
// its top-level window and on to the owner of a popup (GetParent: a dialog's
// owner), to pre-translate it, and stops at the first that takes it. The
// keys live with the window that owns them: the form takes its mnemonics
// and its dialog manager's keys, the message dialog those of its own dialog
// manager, each with the double-byte state of its own character input.
#pragma once

#include <windows.h>

namespace ui {

class TWindowBase {
 public:
  TWindowBase() = default;
  virtual ~TWindowBase() = default;
  TWindowBase(const TWindowBase&) = delete;
  TWindowBase& operator=(const TWindowBase&) = delete;

  // The object bound to hwnd, or null: a window of a system class that we
  // create as a control (the push button) has none, its keys are its
  // parent's.
  static TWindowBase* FromHandle(HWND hwnd);
  // Binds hwnd to this object, for the message loop to find; unbound at the
  // latest when the window goes (WM_NCDESTROY), before the object does.
  void BindWindow(HWND hwnd);
  static void UnbindWindow(HWND hwnd);

  // The window's pre-translate step, for a message meant for it or for one of
  // its children: true when msg was taken here, and is then neither
  // translated nor dispatched by the loop. By default nothing is taken.
  virtual bool PreTranslateMessage(MSG& msg);
};

// The double-byte state of one window's character input. A double-byte
// character of the ANSI code page comes as two character messages, lead byte
// then trail byte (from an input method; under Wine SendInput with
// KEYEVENTF_UNICODE does the same). A trail byte can read as a letter (ウ is
// 83 45, an E; コ is 83 52, an R), but neither half is a key: a window that
// takes keys dispatches both halves to the focused control as they are.
class DoubleByteInput {
 public:
  // True when msg is a character message that is either half of a
  // double-byte character; the state follows every character message.
  bool IsHalf(const MSG& msg);

 private:
  // The last character message was a lead byte: its trail byte comes next.
  bool trail_byte_next_ = false;
};

// The message loop's pre-translate step: msg is offered to the bound windows
// from msg.hwnd up through its parents (GetParent); true when one took it.
bool PreTranslateUpTheParents(MSG& msg);

}  // namespace ui
