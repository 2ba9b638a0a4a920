// Exit Setup asks first: the confirmation dialog as a person meets it, every
// way of answering it, its size and place, its modality, and where the
// foreground goes when it ends, as the rest of the desktop sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "setup_program.h"

namespace {

using namespace e2e;

int VisibleTopLevelCount(const Launcher& launcher, const char* class_name) {
  int count = 0;
  for (HWND hwnd : launcher.TopLevelWindows(true))
    if (ClassOf(hwnd) == class_name) ++count;
  return count;
}

struct Dialog {
  HWND window = nullptr;
  HWND cancel = nullptr;
  HWND retry = nullptr;
  HWND message = nullptr;
  HWND icon = nullptr;
};

BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM lparam) {
  auto* d = reinterpret_cast<Dialog*>(lparam);
  if (ClassOf(hwnd) != "Static") return TRUE;
  if ((GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) d->icon = hwnd;
  else d->message = hwnd;
  return TRUE;
}

Dialog FindDialog(const Launcher& launcher) {
  Dialog d;
  d.window = launcher.VisibleWindowOfClass("#32770");
  if (!d.window) return d;
  d.cancel = FindButton(d.window, "Cancel");
  d.retry = FindButton(d.window, "&Retry");
  EnumChildWindows(d.window, CollectStatic, reinterpret_cast<LPARAM>(&d));
  return d;
}

// Chooses Exit Setup with a click and waits for the dialog.
Dialog OpenDialog(Launcher& launcher, HWND form) {
  ClickCentre(FindButton(form, "(&E)Exit Setup"));
  Dialog d;
  EXPECT_TRUE(WaitFor([&] {
    d = FindDialog(launcher);
    return d.window && d.cancel && d.retry && launcher.Focus() == d.cancel;
  })) << "the dialog did not open with the focus on Cancel";
  return d;
}

// Moves the focus from Cancel to Retry with key and waits for it.
void FocusRetryWith(Launcher& launcher, const Dialog& d, WORD key) {
  PressKey(key);
  EXPECT_TRUE(WaitFor([&] { return launcher.Focus() == d.retry; })) << "the focus did not reach Retry";
}

struct Answer {
  const char* name;
  bool retry;  // the answer the road must give
  void (*answer)(Launcher& launcher, const Dialog& d);
};

const Answer kAnswers[] = {
    {"RetryClick", true, [](Launcher&, const Dialog& d) { ClickCentre(d.retry); }},
    {"RetryR", true, [](Launcher&, const Dialog&) { PressChord({VK_SHIFT}, 'R'); }},
    {"Retryr", true, [](Launcher&, const Dialog&) { PressKey('R'); }},
    {"RetryAltR", true, [](Launcher&, const Dialog&) { PressChord({VK_MENU}, 'R'); }},
    {"RetryTabEnter", true,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_TAB);
       PressKey(VK_RETURN);
     }},
    {"RetryArrowEnter", true,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_RIGHT);
       PressKey(VK_RETURN);
     }},
    {"RetryTabSpace", true,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_TAB);
       PressKey(VK_SPACE);
     }},
    {"RetryRWithFocusOnRetry", true,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_TAB);
       PressKey('R');
     }},
    {"CancelClick", false, [](Launcher&, const Dialog& d) { ClickCentre(d.cancel); }},
    {"CancelEnterAtOnce", false, [](Launcher&, const Dialog&) { PressKey(VK_RETURN); }},
    {"CancelSpace", false, [](Launcher&, const Dialog&) { PressKey(VK_SPACE); }},
    {"CancelEsc", false, [](Launcher&, const Dialog&) { PressKey(VK_ESCAPE); }},
    {"CancelEscWithFocusOnRetry", false,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_TAB);
       PressKey(VK_ESCAPE);
     }},
    {"CancelCloseBox", false,
     [](Launcher&, const Dialog& d) {
       POINT close{};
       ASSERT_TRUE(FindHitTestArea(d.window, HTCLOSE, &close)) << "the dialog has no close box";
       Click(close.x, close.y);
     }},
    {"CancelAltF4", false, [](Launcher&, const Dialog&) { PressChord({VK_MENU}, VK_F4); }},
    {"CancelShiftTabBackThenEnter", false,
     [](Launcher& l, const Dialog& d) {
       FocusRetryWith(l, d, VK_TAB);
       PressChord({VK_SHIFT}, VK_TAB);
       ASSERT_TRUE(WaitFor([&] { return l.Focus() == d.cancel; }));
       PressKey(VK_RETURN);
     }},
};

class ExitSetupAnswer : public SetupProgramTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(ExitSetupAnswer, RetryStartsSetupAsNextDoesAndEverythingElseStartsNothing) {
  const Answer& a = GetParam();
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const Dialog d = OpenDialog(launcher, form);
        if (!d.window) return;
        a.answer(launcher, d);
      },
      a.retry);
  if (a.retry) {
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].command_line, QuotedSetupPath(dir));
    EXPECT_EQ(starts[0].show, static_cast<unsigned long>(SW_SHOW));
    EXPECT_TRUE(starts[0].flags & STARTF_USESHOWWINDOW);
    EXPECT_FALSE(starts[0].setup_window_visible);
  } else {
    EXPECT_TRUE(starts.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitSetupAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<Answer>& param_info) { return param_info.param.name; });

// Where the foreground goes when the dialog ends, as another program on the
// desktop sees it, in one run answered with Cancel. A look from outside can
// miss a state that lasts microseconds, but not the one that the fault
// leaves: a foreground handed to another program's window (or to none)
// stays there, since the launcher cannot take it back. So what is checked is
// what lasts: the first foreground after the dialog's is the setup window.
// (The order inside the launcher, the setup window enabled before the dialog
// is hidden and active by then, is recorded on every run by the class
// layer's own test.)
using ExitSetupEnding = SetupProgramTest;

TEST_F(ExitSetupEnding, TheForegroundGoesFromTheDialogBackToTheSetupWindow) {
  DesktopWatch other;
  ASSERT_NE(other.Window(), nullptr) << "no window for the other program";
  const std::wstring dir = FolderWithSetup(L"disc");
  HWND dialog = nullptr;
  HWND setup = nullptr;
  std::vector<DesktopWatch::State> states;
  Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        setup = form;
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the setup window is not in front";
        const Dialog d = OpenDialog(launcher, form);
        ASSERT_TRUE(d.window);
        dialog = d.window;
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == d.window; })) << "the dialog is not in front";
        other.Watch(d.window, form);
        ClickCentre(d.cancel);
        // Until the program has ended: every foreground after the dialog's.
        launcher.WaitForExit();
        states = other.Stop();
      },
      false);
  ASSERT_FALSE(HasFatalFailure());
  const std::string seen =
      "seen from outside (shown: the dialog; owner: the setup window):\n" +
      Describe(states, {{dialog, "the dialog"}, {setup, "the setup window"}, {other.Window(), "the other program"}});
  std::printf("%s", seen.c_str());
  ASSERT_FALSE(states.empty());
  ASSERT_EQ(states.front().foreground, dialog) << "the watch did not start on the dialog in front; " << seen;
  const auto after = std::find_if(states.begin(), states.end(),
                                  [&](const DesktopWatch::State& s) { return s.foreground != dialog; });
  ASSERT_NE(after, states.end()) << "the dialog kept the foreground; " << seen;
  EXPECT_EQ(after->foreground, setup) << "the first foreground after the dialog's was not the setup window; " << seen;
}

using ExitSetupDialog = SetupProgramTest;

TEST_F(ExitSetupDialog, ShowsTitleIconMessageAndCancelThenRetryWithFocusOnCancel) {
  const std::wstring dir = FolderWithSetup(L"disc");
  Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const Dialog d = OpenDialog(launcher, form);
        ASSERT_TRUE(d.window);
        EXPECT_EQ(TextOf(d.window), "Confirm");
        ASSERT_NE(d.message, nullptr);
        EXPECT_EQ(TextOf(d.message), kConfirmMessage);
        ASSERT_NE(d.icon, nullptr);
        EXPECT_NE(SendMessageA(d.icon, STM_GETICON, 0, 0), 0) << "no icon shown";
        const RECT icon = WindowRectOf(d.icon);
        EXPECT_EQ(icon.right - icon.left, 32);
        EXPECT_EQ(icon.bottom - icon.top, 32);
        const RECT text = WindowRectOf(d.message);
        EXPECT_LT(icon.right, text.left) << "the icon stands left of the message";
        // Cancel on the left, Retry on the right, one row below both, equal widths.
        const RECT cancel = WindowRectOf(d.cancel);
        const RECT retry = WindowRectOf(d.retry);
        EXPECT_LT(cancel.right, retry.left);
        EXPECT_EQ(cancel.top, retry.top);
        EXPECT_EQ(cancel.right - cancel.left, retry.right - retry.left);
        EXPECT_GT(cancel.top, text.bottom);
        EXPECT_GT(cancel.top, icon.bottom);
        // Centred row.
        const RECT client = ClientRectOnScreen(d.window);
        EXPECT_LE(std::abs((cancel.left - client.left) - (client.right - retry.right)), 1);
        // The focus and the default look start on Cancel; F1 changes nothing.
        EXPECT_EQ(launcher.Focus(), d.cancel);
        EXPECT_TRUE(HasDefaultLook(d.cancel));
        EXPECT_FALSE(HasDefaultLook(d.retry));
        // No minimise or maximise box: a fixed dialog frame.
        const LONG style = GetWindowLongA(d.window, GWL_STYLE);
        EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
        EXPECT_TRUE(style & WS_SYSMENU);
        PressKey(VK_F1);
        // The default look moves with the focus; a later Tab shows F1 was handled.
        FocusRetryWith(launcher, d, VK_TAB);
        EXPECT_TRUE(IsWindow(d.window) && IsWindowVisible(d.window)) << "F1 closed the dialog";
        EXPECT_TRUE(WaitFor([&] { return HasDefaultLook(d.retry) && !HasDefaultLook(d.cancel); }));
        PressChord({VK_SHIFT}, VK_TAB);
        EXPECT_TRUE(WaitFor([&] { return launcher.Focus() == d.cancel && HasDefaultLook(d.cancel); }));
        EXPECT_EQ(VisibleTopLevelCount(launcher, "#32770"), 1) << "F1 opened a window";
        PressKey(VK_ESCAPE);
      },
      false);
}

TEST_F(ExitSetupDialog, WrapsAtHalfTheScreenAndIsCentred) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  const SIZE one_line = WrappedConfirmMessage(100000);
  const SIZE wrapped = WrappedConfirmMessage(screen_width / 2);
  const std::wstring dir = FolderWithSetup(L"disc");
  Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const Dialog d = OpenDialog(launcher, form);
        ASSERT_TRUE(d.window && d.message);
        const RECT text = WindowRectOf(d.message);
        const RECT outer = WindowRectOf(d.window);
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        std::printf("screen %dx%d: dialog %dx%d at (%ld,%ld), message %ldx%ld, one line %ld wide\n", screen_width,
                    screen_height, width, height, outer.left, outer.top, text.right - text.left,
                    text.bottom - text.top, one_line.cx);
        EXPECT_LE(text.right - text.left, screen_width / 2) << "a line is wider than half the screen";
        EXPECT_EQ(text.bottom - text.top, wrapped.cy) << "not wrapped at half the screen";
        if (one_line.cx <= screen_width / 2) {
          EXPECT_EQ(text.bottom - text.top, one_line.cy) << "fits on one line but was wrapped";
        } else {
          EXPECT_GT(text.bottom - text.top, one_line.cy) << "wider than half the screen but not wrapped";
        }
        EXPECT_EQ(outer.left, std::max(0, (screen_width - width) / 2));
        EXPECT_EQ(outer.top, std::max(0, (screen_height - height) / 2));
        PressKey(VK_ESCAPE);
      },
      false);
}

TEST_F(ExitSetupDialog, SetupWindowTakesNoInputWhileOpen) {
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const Dialog d = OpenDialog(launcher, form);
        ASSERT_TRUE(d.window);
        EXPECT_FALSE(IsWindowEnabled(form)) << "the setup window is not disabled";
        EXPECT_TRUE(IsWindowVisible(form)) << "the setup window was hidden";
        EXPECT_FALSE(IsWindowEnabled(launcher.AppWindow())) << "the application window is not disabled";
        // The parts of the setup window the dialog leaves uncovered.
        const RECT next = WindowRectOf(FindButton(form, "(&N)Next->"));
        const RECT exit = WindowRectOf(FindButton(form, "(&E)Exit Setup"));
        const RECT frame = WindowRectOf(form);
        const RECT dialog = WindowRectOf(d.window);
        RECT covered{};
        if (!IntersectRect(&covered, &next, &dialog)) ClickCentre(FindButton(form, "(&N)Next->"));
        if (!IntersectRect(&covered, &exit, &dialog)) ClickCentre(FindButton(form, "(&E)Exit Setup"));
        Click(frame.left + 20, frame.top + 40);
        PressKey('N');
        PressKey('E');
        PressChord({VK_MENU}, 'N');
        // A Tab handled by the dialog shows the keys before it were handled too.
        FocusRetryWith(launcher, d, VK_TAB);
        EXPECT_EQ(VisibleTopLevelCount(launcher, "#32770"), 1) << "a second dialog opened";
        EXPECT_TRUE(IsWindowVisible(form));
        EXPECT_TRUE(launcher.Running());
        EXPECT_TRUE(ReadProbeLog(log_).empty()) << "Next was chosen through the dialog";
        PressKey(VK_ESCAPE);
      },
      false);
  EXPECT_TRUE(starts.empty());
}

TEST_F(ExitSetupDialog, QuitRequestEndsDialogAsCancelAndEndsProgram) {
  const std::wstring dir = FolderWithSetup(L"disc");
  const auto starts = Run(
      dir,
      [&](Launcher& launcher, HWND form) {
        const Dialog d = OpenDialog(launcher, form);
        ASSERT_TRUE(d.window);
        PostThreadMessageA(launcher.ThreadId(), WM_QUIT, 0, 0);
      },
      false);
  EXPECT_TRUE(starts.empty());
}

}  // namespace
