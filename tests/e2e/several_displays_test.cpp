// The launcher on a desktop of two monitors: the setup window is placed from
// the primary monitor alone, wherever the other one lies; the confirmation
// dialog is centred on the primary monitor, or on the setup window's monitor
// when the window has been moved there, and its message wraps at half the
// primary monitor's width either way. Run by run_e2e_monitors.sh, which says
// the layout in E2E_MONITORS ("1920x1200,1024x768,left").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "setup_program.h"
#include "worked_placements.h"

namespace {

using namespace e2e;

struct Layout {
  SIZE primary{};
  SIZE second{};
  bool left = false;  // the second monitor left of the primary
};

bool ParseSize(const std::string& text, SIZE* size) {
  return std::sscanf(text.c_str(), "%ldx%ld", &size->cx, &size->cy) == 2;
}

bool ParseLayout(const std::string& text, Layout* layout) {
  const size_t first = text.find(',');
  const size_t second = text.find(',', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const std::string side = text.substr(second + 1);
  layout->left = side == "left";
  return ParseSize(text.substr(0, first), &layout->primary) &&
         ParseSize(text.substr(first + 1, second - first - 1), &layout->second) && (side == "left" || side == "right");
}

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM lparam) {
  reinterpret_cast<std::vector<HMONITOR>*>(lparam)->push_back(monitor);
  return TRUE;
}

RECT MonitorRect(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoA(monitor, &info);
  return info.rcMonitor;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Where the dialog goes on a monitor: centred, each coordinate an integer
// division, 0 (the monitor's edge) where it would be negative.
RECT CentredOn(const RECT& area, int width, int height) {
  const int left = area.left + std::max(0, static_cast<int>((area.right - area.left - width) / 2));
  const int top = area.top + std::max(0, static_cast<int>((area.bottom - area.top - height) / 2));
  return RECT{left, top, left + width, top + height};
}

class SeveralDisplays : public SetupProgramTest {
 protected:
  void SetUp() override {
    SetupProgramTest::SetUp();
    ASSERT_TRUE(ParseLayout(Env("E2E_MONITORS"), &layout_)) << "E2E_MONITORS: \"" << Env("E2E_MONITORS") << "\"";
    // The desktop as the recipe lays it out: the primary at 0,0, the second
    // beside it, left at negative coordinates or right after the primary.
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_EQ(monitors.size(), 2u) << "the desktop has not two monitors";
    primary_ = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    second_ = monitors[0] == primary_ ? monitors[1] : monitors[0];
    const RECT primary{0, 0, layout_.primary.cx, layout_.primary.cy};
    const LONG second_left = layout_.left ? -layout_.second.cx : layout_.primary.cx;
    const RECT second{second_left, 0, second_left + layout_.second.cx, layout_.second.cy};
    primary_rect_ = MonitorRect(primary_);
    second_rect_ = MonitorRect(second_);
    ASSERT_TRUE(EqualRect(&primary_rect_, &primary)) << "primary monitor " << Describe(primary_rect_);
    ASSERT_TRUE(EqualRect(&second_rect_, &second)) << "second monitor " << Describe(second_rect_);
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), layout_.primary.cx);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), layout_.primary.cy);
  }

  // Opens the confirmation dialog with a click on Exit Setup, checks its
  // place on `on` and its message wrapped at half the primary's width, then
  // answers Cancel with a click.
  void CheckDialog(Launcher& launcher, HWND form, const RECT& on, const char* where) {
    ClickCentre(FindButton(form, "(&E)Exit Setup"));
    HWND dialog = nullptr, cancel = nullptr, message = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      dialog = launcher.VisibleWindowOfClass("#32770");
      cancel = dialog ? FindButton(dialog, "Cancel") : nullptr;
      message = dialog ? FindWindowExA(dialog, nullptr, "Static", kConfirmMessage) : nullptr;
      return cancel && message;
    })) << "no dialog after Exit Setup";
    const RECT outer = WindowRectOf(dialog);
    const RECT expected = CentredOn(on, outer.right - outer.left, outer.bottom - outer.top);
    EXPECT_TRUE(EqualRect(&outer, &expected))
        << "dialog at " << Describe(outer) << ", centred on the " << where << " it would be at " << Describe(expected);
    const RECT text = WindowRectOf(message);
    const SIZE wrapped = WrappedConfirmMessage(layout_.primary.cx / 2);
    EXPECT_LE(text.right - text.left, layout_.primary.cx / 2) << "a line is wider than half the primary";
    EXPECT_EQ(text.bottom - text.top, wrapped.cy) << "not wrapped at half the primary's width";
    std::printf("%s: dialog %s, message %ldx%ld\n", where, Describe(outer).c_str(), text.right - text.left,
                text.bottom - text.top);
    ClickCentre(cancel);
  }

  // Whether the window's thread runs the system's move loop, which holds
  // the mouse (the capture) until Enter, Esc or a button's release.
  static bool InMoveLoop(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info) && (info.flags & GUI_INMOVESIZE) &&
           info.hwndMoveSize == form && info.hwndCapture == form;
  }

  // Opens the setup window's menu with Alt+Space and lets the launcher take
  // the keys it has been sent before.
  static void OpenWindowMenu(Launcher& launcher) {
    PressChord({VK_MENU}, VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return OpenMenuOf(launcher) != nullptr; }, 10000)) << "Alt+Space opened no menu";
    Settle(launcher);
  }

  // Starts moving the window as a person does without a window manager's
  // help: Move on the window's menu (Alt+Space, M). Returns once the move
  // loop holds the mouse. Under Wine the loop first puts the cursor on the
  // caption and takes the mouse only later (after WM_ENTERSIZEMOVE): a
  // mouse move in between goes to whatever window lies under the pointer,
  // and the loop never sees it. The cursor on the caption is no sign that
  // the loop is ready; the capture is. (Under Wine on an X server without a
  // window manager, this run, a drag on the caption moves nothing: after the
  // press the setup window is no longer the foreground window and stays
  // where it was, measured.)
  void StartKeyboardMove(Launcher& launcher, HWND form) {
    ASSERT_NO_FATAL_FAILURE(OpenWindowMenu(launcher));
    PressKey('M');
    ASSERT_TRUE(WaitFor([&] { return InMoveLoop(form); }, 10000)) << "Move did not start";
  }

  Layout layout_;
  HMONITOR primary_ = nullptr, second_ = nullptr;
  RECT primary_rect_{}, second_rect_{};
};

TEST_F(SeveralDisplays, WindowPlacedOnPrimaryAndDialogCentredThere) {
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const RECT placed = WindowRectOf(form);
        const SIZE outer{placed.right - placed.left, placed.bottom - placed.top};
        RECT expected{};
        ASSERT_TRUE(WorkedPlacement(layout_.primary, outer, &expected))
            << "no worked placement for a " << DescribePlacementKey(layout_.primary, outer);
        EXPECT_TRUE(EqualRect(&placed, &expected))
            << "window at " << Describe(placed) << ", the rule puts it at " << Describe(expected);
        EXPECT_EQ(MonitorFromWindow(form, MONITOR_DEFAULTTONULL), primary_) << "the window is not on the primary";
        CheckDialog(launcher, form, primary_rect_, "primary");
      },
      false);
  EXPECT_TRUE(starts.empty());
}

TEST_F(SeveralDisplays, DialogFollowsWindowMovedToOtherMonitor) {
  if (MoveLoopEndsAtOnce()) {
    GTEST_SKIP() << "Wine " << WineVersion() << ": the move loop started from the window's menu ends before "
                 << "any key or mouse move reaches it (system_move_test.cpp shows it with a standard window)";
  }
  // The sizes make the case tell the two widths apart: the message wraps
  // otherwise at half the other monitor's width.
  ASSERT_NE(WrappedConfirmMessage(layout_.primary.cx / 2).cy, WrappedConfirmMessage(layout_.second.cx / 2).cy)
      << "the layout cannot show which width the message wraps at";
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        // Moved as a person moves it: Move on the window's menu, the mouse,
        // Enter.
        const RECT before = WindowRectOf(form);
        MoveMouse(primary_rect_.left, primary_rect_.bottom - 1);  // off the window
        ASSERT_NO_FATAL_FAILURE(StartKeyboardMove(launcher, form));
        // The loop put the cursor on the caption: the window follows it from there.
        POINT grip{};
        ASSERT_TRUE(GetCursorPos(&grip) && PtInRect(&before, grip)) << "the cursor is not on the window";
        const int width = before.right - before.left, height = before.bottom - before.top;
        const POINT target{(second_rect_.left + second_rect_.right - width) / 2,
                           (second_rect_.top + second_rect_.bottom - height) / 2};
        MoveMouse(grip.x + target.x - before.left, grip.y + target.y - before.top);
        // A top-level window moves with the mouse while the loop runs; Enter
        // ends the loop where the window is.
        ASSERT_TRUE(WaitFor([&] { return MonitorFromWindow(form, MONITOR_DEFAULTTONULL) == second_; }, 10000))
            << "the window did not follow the mouse onto the other monitor: it is at "
            << Describe(WindowRectOf(form));
        PressKey(VK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return !InMoveLoop(form); }, 10000)) << "Enter did not end the move";
        EXPECT_EQ(MonitorFromWindow(form, MONITOR_DEFAULTTONULL), second_)
            << "the window went back: it is at " << Describe(WindowRectOf(form));
        CheckDialog(launcher, form, second_rect_, "other monitor");
      },
      false);
  EXPECT_TRUE(starts.empty());
}

// The move loop takes only the mouse moves made while it holds the mouse: a
// move made before (here, while the window's menu is still open) is not
// seen, and Enter ends the move where it began. A test that moves the mouse
// as soon as the cursor reaches the caption can fall into that gap.
TEST_F(SeveralDisplays, MoveLoopIgnoresMouseMovedBeforeItHoldsTheMouse) {
  if (MoveLoopEndsAtOnce()) {
    GTEST_SKIP() << "Wine " << WineVersion() << ": the move loop started from the window's menu ends before "
                 << "any key or mouse move reaches it (system_move_test.cpp shows it with a standard window)";
  }
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const RECT before = WindowRectOf(form);
        ASSERT_NO_FATAL_FAILURE(OpenWindowMenu(launcher));
        const POINT aside{(second_rect_.left + second_rect_.right) / 2, (second_rect_.top + second_rect_.bottom) / 2};
        MoveMouse(aside.x, aside.y);
        PressKey('M');
        ASSERT_TRUE(WaitFor([&] { return InMoveLoop(form); }, 10000)) << "Move did not start";
        POINT grip{};
        EXPECT_TRUE(GetCursorPos(&grip) && PtInRect(&before, grip)) << "the loop did not put the cursor on the window";
        PressKey(VK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return !InMoveLoop(form); }, 10000)) << "Enter did not end the move";
        Settle(launcher);
        const RECT after = WindowRectOf(form);
        EXPECT_TRUE(EqualRect(&after, &before)) << "the window moved to " << Describe(after);
        CheckDialog(launcher, form, primary_rect_, "primary, after a move that moved nothing");
      },
      false);
  EXPECT_TRUE(starts.empty());
}

}  // namespace
