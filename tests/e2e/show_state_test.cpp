// The show request the launcher is started with: maximised, minimised without
// activation, and every other request, which shows the window normally.
#include <gtest/gtest.h>

#include "harness.h"
#include "worked_placements.h"

namespace {

using e2e::Launcher;

::testing::AssertionResult AtPlacedRect(HWND form) {
  const RECT r = e2e::WindowRectOf(form);
  const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const SIZE outer{r.right - r.left, r.bottom - r.top};
  RECT want{};
  if (!e2e::WorkedPlacement(screen, outer, &want))
    return ::testing::AssertionFailure() << "no worked placement for a " << e2e::DescribePlacementKey(screen, outer);
  if (EqualRect(&r, &want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "window at (" << r.left << "," << r.top << ")-(" << r.right << ","
                                       << r.bottom << "), placed rectangle (" << want.left << "," << want.top
                                       << ")-(" << want.right << "," << want.bottom << ")";
}

// The outer size of the window as laid out: its client area plus the frame
// for its style. A maximised window's client area is the screen's, so the
// laid-out size comes from a normal run.
SIZE LaidOutSize() {
  Launcher normal;
  if (!normal.Start()) return SIZE{0, 0};
  HWND form = normal.WaitForForm();
  if (!form) return SIZE{0, 0};
  const RECT r = e2e::WindowRectOf(form);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

struct NormalCase {
  const char* name;
  int show;  // -1: no show request in the start-up information
};

// Only SW_SHOWMAXIMIZED (3) and SW_SHOWMINNOACTIVE (7) change how the window
// comes up. Every other request, SW_HIDE and the minimising ones among them,
// shows it normally, active, with the focus on Next.
const NormalCase kNormalCases[] = {
    {"NoRequest", -1},
    {"SW_HIDE", SW_HIDE},
    {"SW_SHOWNORMAL", SW_SHOWNORMAL},
    {"SW_SHOWMINIMIZED", SW_SHOWMINIMIZED},
    {"SW_SHOWNOACTIVATE", SW_SHOWNOACTIVATE},
    {"SW_SHOW", SW_SHOW},
    {"SW_MINIMIZE", SW_MINIMIZE},
    {"SW_SHOWNA", SW_SHOWNA},
    {"SW_RESTORE", SW_RESTORE},
    {"SW_SHOWDEFAULT", SW_SHOWDEFAULT},
    {"SW_FORCEMINIMIZE", SW_FORCEMINIMIZE},
};

class OtherShowRequest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(OtherShowRequest, ShowsTheWindowNormally) {
  Launcher launcher;
  ASSERT_TRUE(launcher.Start("", "", GetParam().show));
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr) << "the setup window never came up";
  const e2e::SetupWindow window = e2e::FindSetupWindow(form);
  ASSERT_TRUE(window);
  EXPECT_TRUE(e2e::WaitFor([&] { return launcher.Focus() == window.next; }, 10000)) << "focus not on Next";
  EXPECT_EQ(GetForegroundWindow(), form);
  EXPECT_FALSE(IsIconic(form));
  EXPECT_FALSE(IsZoomed(form));
  EXPECT_TRUE(AtPlacedRect(form));
  HWND app = launcher.AppWindow();
  EXPECT_TRUE(IsWindowVisible(app)) << "no taskbar button";
  EXPECT_FALSE(IsIconic(app));
}

INSTANTIATE_TEST_SUITE_P(ShowState, OtherShowRequest, ::testing::ValuesIn(kNormalCases),
                         [](const ::testing::TestParamInfo<NormalCase>& param_info) { return param_info.param.name; });

TEST(ShowState, MaximizedStartRestoresToThePlacedRect) {
  const SIZE laid_out = LaidOutSize();
  ASSERT_GT(laid_out.cx, 0);

  Launcher launcher;
  ASSERT_TRUE(launcher.Start("", "", SW_SHOWMAXIMIZED));
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(IsZoomed(form)) << "not maximised";
  ASSERT_TRUE(launcher.WaitUntilInFront(form, 10000)) << e2e::DescribeForeground();

  // A person restores it from the system menu: Alt+Space, Restore.
  e2e::PressChord({VK_MENU}, VK_SPACE);
  ASSERT_TRUE(e2e::WaitFor([&] { return e2e::OpenMenuOf(launcher) != nullptr; }, 10000)) << "no system menu";
  e2e::Settle(launcher);
  e2e::PressKey('R');
  EXPECT_TRUE(e2e::WaitFor([&] { return !IsZoomed(form); }, 10000)) << "Restore left it maximised";
  e2e::Settle(launcher);
  const RECT r = e2e::WindowRectOf(form);
  EXPECT_EQ(r.right - r.left, laid_out.cx);
  EXPECT_EQ(r.bottom - r.top, laid_out.cy);
  EXPECT_TRUE(AtPlacedRect(form));
  EXPECT_TRUE(IsWindowVisible(form));
}

TEST(ShowState, MinimizedStartShowsOnlyTheProgramUntilRestored) {
  const SIZE laid_out = LaidOutSize();
  ASSERT_GT(laid_out.cx, 0);

  Launcher launcher;
  ASSERT_TRUE(launcher.Start("", "", SW_SHOWMINNOACTIVE));
  HWND app = nullptr;
  ASSERT_TRUE(e2e::WaitFor([&] {
    app = launcher.AppWindow();
    return (app && IsWindowVisible(app) && IsIconic(app)) || !launcher.Running();
  })) << "the program never showed minimised";
  ASSERT_TRUE(launcher.Running());
  e2e::Settle(launcher);
  EXPECT_EQ(launcher.VisibleWindowOfClass("TForm1"), nullptr) << "the setup window shows";
  EXPECT_EQ(e2e::TextOf(app), "Setup");

  // In the virtual desktop the minimised program is a small title bar near
  // the bottom-left corner; a person double-clicks its title.
  POINT title{};
  ASSERT_TRUE(e2e::FindHitTestArea(app, HTCAPTION, &title)) << "no title to double-click";
  e2e::DoubleClick(title.x, title.y);
  HWND form = launcher.WaitForForm(10000);
  ASSERT_NE(form, nullptr) << "restoring did not show the setup window";
  EXPECT_FALSE(IsIconic(form));
  EXPECT_FALSE(IsZoomed(form));
  const RECT r = e2e::WindowRectOf(form);
  EXPECT_EQ(r.right - r.left, laid_out.cx);
  EXPECT_EQ(r.bottom - r.top, laid_out.cy);
  EXPECT_TRUE(AtPlacedRect(form));
  EXPECT_FALSE(IsIconic(app)) << "the program stays minimised";
  const e2e::SetupWindow window = e2e::FindSetupWindow(form);
  ASSERT_TRUE(window);
  EXPECT_TRUE(e2e::WaitFor([&] { return launcher.Focus() == window.next; }, 10000)) << "focus not on Next";
}

}  // namespace
