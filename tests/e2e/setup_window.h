// The setup window as a person meets it: the window and its controls, and a
// fixture that starts each test with it shown and taking the keyboard.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher.h"

namespace e2e {

// The setup window and its controls: Next, Exit Setup, the framed panel and
// the picture inside it. All null when one of them is missing.
struct SetupWindow {
  HWND form = nullptr;
  HWND next = nullptr;
  HWND exit = nullptr;
  HWND panel = nullptr;
  HWND image = nullptr;
  explicit operator bool() const { return form && next && exit && panel && image; }
};
SetupWindow FindSetupWindow(HWND form);

// A test that starts with the launcher up: its setup window shown, in the
// foreground and taking the keyboard.
class ShownSetupWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  Launcher launcher_;
  SetupWindow window_;
};

}  // namespace e2e
