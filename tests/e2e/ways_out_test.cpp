// Every way out of the setup window other than its two buttons ends the
// program at once with exit code 0, asking nothing; clicks elsewhere in the
// window do nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::Launcher;

// Long enough for a slow start; a question left open would outlast it.
constexpr DWORD kExitTimeoutMs = 20000;

void ClickCloseBox(Launcher&, HWND form) {
  POINT close{};
  ASSERT_TRUE(e2e::FindHitTestArea(form, HTCLOSE, &close)) << "no close box";
  e2e::Click(close.x, close.y);
}

void PressAltF4(Launcher&, HWND) { e2e::PressChord({VK_MENU}, VK_F4); }

void ChooseCloseInSystemMenu(Launcher& launcher, HWND) {
  e2e::PressChord({VK_MENU}, VK_SPACE);
  ASSERT_TRUE(e2e::WaitFor([&] { return e2e::OpenMenuOf(launcher) != nullptr; }, 10000)) << "no system menu";
  e2e::Settle(launcher);
  e2e::PressKey('C');
}

void ShutDown(Launcher& launcher, HWND) { e2e::EndTheSession(launcher, 0); }
void LogOff(Launcher& launcher, HWND) { e2e::EndTheSession(launcher, ENDSESSION_LOGOFF); }

struct WayOut {
  const char* name;
  void (*take)(Launcher& launcher, HWND form);
};

const WayOut kWaysOut[] = {
    {"CloseBox", ClickCloseBox},
    {"AltF4", PressAltF4},
    {"CloseInSystemMenu", ChooseCloseInSystemMenu},
    {"EndOfSessionShutDown", ShutDown},
    {"EndOfSessionLogOff", LogOff},
};

class WayOutOfTheWindow : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutOfTheWindow, EndsTheProgramWithExitCodeZero) {
  Launcher launcher;
  ASSERT_TRUE(launcher.Start());
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(launcher.WaitUntilInFront(form, 10000)) << e2e::DescribeForeground();
  GetParam().take(launcher, form);
  EXPECT_EQ(launcher.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_FALSE(launcher.Running()) << "still running";
  EXPECT_TRUE(launcher.TopLevelWindows(false).empty()) << "windows of the program are left";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, WayOutOfTheWindow, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& param_info) { return param_info.param.name; });

TEST(WaysOut, ClicksBesideTheButtonsDoNothing) {
  Launcher launcher;
  ASSERT_TRUE(launcher.Start());
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);
  const e2e::SetupWindow window = e2e::FindSetupWindow(form);
  ASSERT_TRUE(window);
  ASSERT_TRUE(e2e::WaitFor([&] { return GetForegroundWindow() == form && launcher.Focus() == window.next; }, 10000));
  const RECT placed = e2e::WindowRectOf(form);
  const std::vector<HWND> windows = launcher.TopLevelWindows(true);

  const RECT panel = e2e::WindowRectOf(window.panel);
  const RECT image = e2e::WindowRectOf(window.image);
  const RECT client = e2e::ClientRectOnScreen(form);
  const RECT next = e2e::WindowRectOf(window.next);
  const struct {
    const char* where;
    POINT at;
  } kClicks[] = {
      {"the banner", {(image.left + image.right) / 2, (image.top + image.bottom) / 2}},
      {"the banner's corner", {image.left, image.top}},
      {"the panel's outer frame", {panel.left, (panel.top + panel.bottom) / 2}},
      {"the panel's inner frame", {panel.right - 2, (panel.top + panel.bottom) / 2}},
      {"the background below the panel", {client.left + 20, panel.bottom + 5}},
      {"the background beside the buttons", {next.left - 30, (next.top + next.bottom) / 2}},
  };
  // One window for every click, in turn: each click reports for itself, and
  // only a click that ended the program stops the ones after it.
  for (const auto& c : kClicks) {
    SCOPED_TRACE(std::string("a click on ") + c.where);
    HWND before = launcher.Focus();
    EXPECT_TRUE(before == window.next || before == window.exit) << "the focus left the buttons";
    HWND after = before == window.exit ? window.next : window.exit;
    e2e::Click(c.at.x, c.at.y);
    // A Tab afterwards: once the focus has moved on, the click has been
    // handled too.
    e2e::PressKey(VK_TAB);
    EXPECT_TRUE(e2e::WaitFor([&] { return launcher.Focus() == after; }, 10000)) << "Tab does not move the focus";
    ASSERT_TRUE(launcher.Running()) << "the launcher ended with exit code " << launcher.WaitForExit(0);
    EXPECT_TRUE(IsWindowVisible(form)) << "the window is hidden";
    EXPECT_TRUE(IsWindowEnabled(form)) << "a modal window opened";
    EXPECT_EQ(launcher.TopLevelWindows(true), windows) << "a window opened or closed";
    const RECT now = e2e::WindowRectOf(form);
    EXPECT_TRUE(EqualRect(&now, &placed)) << "the window moved";
  }
}

}  // namespace
