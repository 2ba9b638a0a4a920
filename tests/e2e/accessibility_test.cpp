// The setup window and the confirmation dialog as a screen reader meets
// them: from another process, through the system's accessibility proxies
// (AccessibleObjectFromWindow on each window's client object). Each control
// is read for its name, its keyboard shortcut and whether it has the focus;
// the tree is printed as it is read.
#include <gtest/gtest.h>
#include <ole2.h>
#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "setup_program.h"

namespace {

using namespace e2e;

// IID_IAccessible, spelt out: a static link may resolve the library's
// symbol to another GUID, and every query then answers E_NOINTERFACE.
const IID kIAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct Announced {
  bool read = false;  // the proxy answered
  std::string name;
  std::string shortcut;
  bool focused = false;
};

std::string TakeText(BSTR text) {
  if (!text) return "";
  const std::string utf8 = Utf8(std::wstring(text, SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

Announced Read(HWND hwnd) {
  Announced a;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      !object)
    return a;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  const bool named = SUCCEEDED(object->get_accName(self, &text));
  a.name = TakeText(text);
  text = nullptr;
  const bool keyed = SUCCEEDED(object->get_accKeyboardShortcut(self, &text));
  a.shortcut = TakeText(text);
  VARIANT state;
  VariantInit(&state);
  const bool stated = SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4;
  a.focused = stated && (state.lVal & STATE_SYSTEM_FOCUSED) != 0;
  VariantClear(&state);
  object->Release();
  a.read = named && keyed && stated;
  return a;
}

// What a screen reader must announce for one window.
struct Expected {
  const char* what;
  HWND hwnd;
  std::string name;
  std::string shortcut;
  bool focused;
};

// Reads each window, prints the tree as read, and checks it.
void ExpectAnnounced(const char* tree, const std::vector<Expected>& expected) {
  std::printf("%s\n", tree);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.what);
    const Announced a = Read(e.hwnd);
    std::printf("  %-14s name \"%s\", shortcut \"%s\"%s\n", e.what, a.name.c_str(), a.shortcut.c_str(),
                a.focused ? ", focused" : "");
    ASSERT_TRUE(a.read) << "the accessibility proxy did not answer";
    EXPECT_EQ(a.name, e.name);
    EXPECT_EQ(a.shortcut, e.shortcut);
    EXPECT_EQ(a.focused, e.focused);
  }
}

BOOL CALLBACK FindMessageText(HWND hwnd, LPARAM found) {
  if (ClassOf(hwnd) == "Static" && (GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

class Accessibility : public ShownSetupWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ShownSetupWindow::SetUp();
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(Accessibility, ScreenReaderNamesEveryControlItsShortcutAndTheFocus) {
  const std::string caption = TextOf(window_.form);
  ASSERT_FALSE(caption.empty());
  // The banner is named by the window's caption, the panel around it by
  // nothing: its stored caption is never seen.
  ExpectAnnounced("setup window", {
                                      {"window", window_.form, caption, "", false},
                                      {"Next", window_.next, "(N)Next->", "Alt+N", true},
                                      {"Exit Setup", window_.exit, "(E)Exit Setup", "Alt+E", false},
                                      {"panel", window_.panel, "", "", false},
                                      {"banner", window_.image, caption, "", false},
                                  });

  ClickCentre(window_.exit);
  HWND dialog = nullptr, cancel = nullptr, retry = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    dialog = launcher_.VisibleWindowOfClass("#32770");
    cancel = dialog ? FindButton(dialog, "Cancel") : nullptr;
    retry = dialog ? FindButton(dialog, "&Retry") : nullptr;
    return cancel && retry && launcher_.Focus() == cancel;
  })) << "the dialog did not open with the focus on Cancel";
  HWND message = nullptr;
  EnumChildWindows(dialog, FindMessageText, reinterpret_cast<LPARAM>(&message));
  ASSERT_NE(message, nullptr);
  ExpectAnnounced("confirmation dialog", {
                                             {"dialog", dialog, "Confirm", "", false},
                                             {"message", message, kConfirmMessage, "", false},
                                             {"Cancel", cancel, "Cancel", "", true},
                                             {"Retry", retry, "Retry", "Alt+R", false},
                                         });
  PressKey(VK_ESCAPE);
  EXPECT_EQ(launcher_.WaitForExit(), 0u);
}

}  // namespace
