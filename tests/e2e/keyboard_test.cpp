// The setup window from the keyboard: where the focus starts, how Tab and
// Shift+Tab move it, that the default-button look follows it, and that Esc
// does nothing.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

namespace {

using e2e::Launcher;

class Keyboard : public e2e::ShownSetupWindow {
 protected:
  // The button that has the focus, and that it alone has the default look.
  ::testing::AssertionResult FocusedWithDefaultLook(HWND button) {
    HWND other = button == window_.next ? window_.exit : window_.next;
    if (launcher_.Focus() != button) return ::testing::AssertionFailure() << "focus is on " << Name(launcher_.Focus());
    if (!e2e::HasDefaultLook(button)) return ::testing::AssertionFailure() << Name(button) << " lacks the default look";
    if (e2e::HasDefaultLook(other)) return ::testing::AssertionFailure() << Name(other) << " keeps the default look";
    return ::testing::AssertionSuccess();
  }

  // Waits until the focus and the default look are on button.
  ::testing::AssertionResult WaitForFocusOn(HWND button) {
    e2e::WaitFor([&] { return static_cast<bool>(FocusedWithDefaultLook(button)); }, 10000);
    return FocusedWithDefaultLook(button);
  }

  const char* Name(HWND hwnd) const {
    if (hwnd == window_.next) return "Next";
    if (hwnd == window_.exit) return "Exit Setup";
    if (hwnd == window_.form) return "the window itself";
    return hwnd ? "another window" : "no window";
  }

};

TEST_F(Keyboard, FirstFocusAndDefaultLookOnNext) { EXPECT_TRUE(WaitForFocusOn(window_.next)); }

enum class Target { kNext, kExit };

struct FocusStep {
  const char* keys;
  bool shift;
  Target then;
};

// From Next: Tab forward through both buttons and around, then back with
// Shift+Tab, again around. The panel and the picture are never stops.
const FocusStep kTabSteps[] = {
    {"Tab", false, Target::kExit},       {"Tab", false, Target::kNext},
    {"Shift+Tab", true, Target::kExit},  {"Shift+Tab", true, Target::kNext},
    {"Tab", false, Target::kExit},       {"Shift+Tab", true, Target::kNext},
};

TEST_F(Keyboard, TabAndShiftTabMoveFocusAndDefaultLook) {
  ASSERT_TRUE(WaitForFocusOn(window_.next));
  int step = 0;
  for (const auto& s : kTabSteps) {
    ++step;
    if (s.shift) e2e::PressChord({VK_SHIFT}, VK_TAB);
    else e2e::PressKey(VK_TAB);
    EXPECT_TRUE(WaitForFocusOn(s.then == Target::kNext ? window_.next : window_.exit))
        << "step " << step << ": " << s.keys;
  }
}

TEST_F(Keyboard, EscChangesNothing) {
  const RECT placed = e2e::WindowRectOf(window_.form);
  const std::vector<HWND> windows = launcher_.TopLevelWindows(true);
  // Esc once on each button. Each time a Tab follows: when the focus has
  // moved on from where Esc left it, Esc has been handled, and nothing else
  // may have changed.
  struct Case {
    const char* on;
    HWND focus, after_tab;
  };
  const Case cases[] = {{"Next", window_.next, window_.exit}, {"Exit Setup", window_.exit, window_.next}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WaitForFocusOn(c.focus)) << "before Esc on " << c.on;
    e2e::PressKey(VK_ESCAPE);
    e2e::PressKey(VK_TAB);
    EXPECT_TRUE(WaitForFocusOn(c.after_tab)) << "Esc on " << c.on << " moved the focus";
    ASSERT_TRUE(launcher_.Running()) << "Esc on " << c.on << " ended the launcher";
    EXPECT_TRUE(IsWindowVisible(window_.form)) << "Esc on " << c.on;
    EXPECT_TRUE(IsWindowEnabled(window_.form)) << "Esc on " << c.on << ": a modal window is open";
    EXPECT_EQ(launcher_.TopLevelWindows(true), windows) << "Esc on " << c.on << " opened or closed a window";
    const RECT now = e2e::WindowRectOf(window_.form);
    EXPECT_TRUE(EqualRect(&now, &placed)) << "Esc on " << c.on << " moved the window";
  }
}

}  // namespace
