// The setup window's frame: a fixed border that cannot be resized, a title
// bar with the system menu and a Close button only, and a system menu whose
// Size, Minimize and Maximize do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "click_target.h"
#include "harness.h"

namespace {

using e2e::Launcher;

class WindowFrame : public e2e::ShownSetupWindow {
 protected:
  void SetUp() override {
    e2e::ShownSetupWindow::SetUp();
    if (HasFatalFailure()) return;
    placed_ = e2e::WindowRectOf(window_.form);
  }

  // After an attempt that must change nothing: a Tab, and once the focus has
  // moved on, the attempt has been handled; the window is as it was.
  void ExpectUnchangedAfter(const char* attempt) {
    HWND before = launcher_.Focus();
    ASSERT_TRUE(before == window_.next || before == window_.exit) << attempt << ": focus left the buttons";
    HWND after = before == window_.next ? window_.exit : window_.next;
    e2e::PressKey(VK_TAB);
    EXPECT_TRUE(e2e::WaitFor([&] { return launcher_.Focus() == after; }, 10000))
        << attempt << ": the window no longer takes Tab";
    ASSERT_TRUE(launcher_.Running()) << attempt << " ended the launcher";
    EXPECT_TRUE(IsWindowVisible(window_.form)) << attempt;
    EXPECT_FALSE(IsIconic(window_.form)) << attempt << " minimised the window";
    EXPECT_FALSE(IsZoomed(window_.form)) << attempt << " maximised the window";
    const RECT now = e2e::WindowRectOf(window_.form);
    EXPECT_TRUE(EqualRect(&now, &placed_)) << attempt << " changed the window to (" << now.left << "," << now.top
                                           << ")-(" << now.right << "," << now.bottom << ")";
  }

  RECT placed_{};
};

TEST_F(WindowFrame, TitleBarHasSystemMenuAndCloseOnly) {
  const LONG style = GetWindowLongA(window_.form, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME) << "a sizing border";
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_EQ(e2e::TextOf(window_.form), "Quorvane Driver");

  // What the frame answers where the pointer is: the sizing borders, and the
  // buttons of the title bar, as the window system finds them.
  const std::vector<LRESULT> answers = e2e::HitTestAnswers(window_.form, 2);
  auto has = [&](LRESULT hit) { return std::find(answers.begin(), answers.end(), hit) != answers.end(); };
  const struct {
    const char* what;
    LRESULT hit;
    bool present;
  } kAreas[] = {
      {"system menu icon", HTSYSMENU, true},     {"caption", HTCAPTION, true},
      {"Close button", HTCLOSE, true},           {"Minimize button", HTMINBUTTON, false},
      {"Maximize button", HTMAXBUTTON, false},   {"Help button", HTHELP, false},
      {"left sizing edge", HTLEFT, false},       {"right sizing edge", HTRIGHT, false},
      {"top sizing edge", HTTOP, false},         {"bottom sizing edge", HTBOTTOM, false},
      {"top-left corner", HTTOPLEFT, false},     {"top-right corner", HTTOPRIGHT, false},
      {"bottom-left corner", HTBOTTOMLEFT, false}, {"bottom-right corner", HTBOTTOMRIGHT, false},
  };
  for (const auto& area : kAreas) EXPECT_EQ(has(area.hit), area.present) << area.what;
}

TEST_F(WindowFrame, CannotBeResizedWithTheMouse) {
  const RECT r = placed_;
  const int mid_x = (r.left + r.right) / 2;
  const int mid_y = (r.top + r.bottom) / 2;
  POINT caption{};
  bool caption_clicked = false;
  const struct {
    const char* attempt;
    std::function<void()> act;
  } kAttempts[] = {
      {"dragging the right edge", [&] { e2e::Drag(r.right - 1, mid_y, r.right + 60, mid_y); }},
      {"dragging the left edge", [&] { e2e::Drag(r.left, mid_y, r.left - 60, mid_y); }},
      {"dragging the bottom edge", [&] { e2e::Drag(mid_x, r.bottom - 1, mid_x, r.bottom + 60); }},
      {"dragging the top edge", [&] { e2e::Drag(mid_x, r.top, mid_x, r.top - 60); }},
      {"dragging the bottom-right corner", [&] { e2e::Drag(r.right - 1, r.bottom - 1, r.right + 60, r.bottom + 60); }},
      {"dragging the top-left corner", [&] { e2e::Drag(r.left, r.top, r.left - 60, r.top - 60); }},
      {"double-clicking the caption", [&] {
         ASSERT_TRUE(e2e::FindHitTestArea(window_.form, HTCAPTION, &caption));
         e2e::DoubleClick(caption.x, caption.y);
         caption_clicked = true;
       }},
  };
  for (const auto& a : kAttempts) {
    a.act();
    ExpectUnchangedAfter(a.attempt);
  }
  // The same clicks at the same point make a double-click: a window of this
  // program laid over the caption takes them as one. Without this, the
  // double-click above would pass as well if the clicks never made one.
  ASSERT_TRUE(caption_clicked) << "the caption was never double-clicked";
  e2e::DoubleClickTarget target(caption);
  ASSERT_NE(target.Window(), nullptr);
  e2e::DoubleClick(caption.x, caption.y);
  EXPECT_TRUE(target.WaitForDoubleClick(10000)) << "the clicks on the caption are no double-click";
}

TEST_F(WindowFrame, SystemMenuSizeMinimizeMaximizeDoNothing) {
  // Alt+Space opens the system menu; the item's letter picks it. A greyed
  // item closes the menu and does nothing.
  const struct {
    const char* item;
    WORD letter;
  } kItems[] = {{"Size", 'S'}, {"Minimize", 'N'}, {"Maximize", 'X'}};
  for (const auto& item : kItems) {
    e2e::PressChord({VK_MENU}, VK_SPACE);
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::OpenMenuOf(launcher_) != nullptr; }, 10000))
        << "Alt+Space opened no system menu";
    e2e::Settle(launcher_);
    e2e::PressKey(item.letter);
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::OpenMenuOf(launcher_) == nullptr; }, 10000))
        << item.item << ": the menu stays open";
    if (e2e::OpenMenuOf(launcher_)) {
      e2e::PressKey(VK_ESCAPE);
      e2e::WaitFor([&] { return e2e::OpenMenuOf(launcher_) == nullptr; }, 10000);
    }
    ExpectUnchangedAfter(item.item);
  }
}

}  // namespace
