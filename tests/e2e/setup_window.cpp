/*
 * Finds the setup window's controls by caption and class, and starts each test of the fixture with
 * a launcher whose window has them all and holds the keyboard.
 */
#include "setup_window.h"

#include "window_lookup.h"

namespace e2e {

SetupWindow FindSetupWindow(HWND form) {
  SetupWindow w;
  w.form = form;
  w.next = FindButton(form, "(&N)Next->");
  w.exit = FindButton(form, "(&E)Exit Setup");
  w.panel = FindChildOfClass(form, "TPanel");
  w.image = w.panel ? FindChildOfClass(w.panel, "TImage") : nullptr;
  // One missing control empties the whole result, form included, so callers need a single test.
  if (!w) return SetupWindow{};
  return w;
}

void ShownSetupWindow::SetUp() {
  ASSERT_TRUE(launcher_.Start());
  HWND form = launcher_.WaitForForm();
  ASSERT_NE(form, nullptr);
  window_ = FindSetupWindow(form);
  ASSERT_TRUE(window_) << "the setup window lacks a control";
  ASSERT_TRUE(launcher_.WaitUntilInFront(form)) << "the setup window never took the keyboard: " << DescribeForeground();
}

}  // namespace e2e
