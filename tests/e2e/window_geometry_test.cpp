// Where the setup window comes up and how it is laid out, at several screen
// sizes, resolutions and fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dpi_views.h"
#include "harness.h"
#include "worked_placements.h"

namespace {

using e2e::Launcher;

struct Layout {
  int text_height;  // of the window's font, as the launcher measures it
  SIZE client;
  RECT button1, button2, panel, image;  // left, top, right, bottom
};

// The stored layout as the launcher lays it out: as stored where its font
// measures 13, rescaled by 16/13 where it measures 16 (the stored face at
// 120 pixels per inch) and by 12/13 where it measures 12 (a fallback face).
const Layout kLayouts[] = {
    {13, {542, 202}, {374, 165, 449, 190}, {456, 165, 531, 190}, {0, 0, 542, 153}, {2, 2, 540, 151}},
    {16, {667, 249}, {460, 203, 553, 234}, {561, 203, 654, 234}, {0, 0, 667, 188}, {2, 2, 665, 186}},
    {12, {500, 186}, {345, 152, 414, 175}, {421, 152, 490, 175}, {0, 0, 500, 141}, {2, 2, 498, 139}},
};

// The screen's own resolution in this run's prefix.
int PixelsPerInchOfRun() { return e2e::Scenario() == "dpi120" ? 120 : 96; }

// The layout for what the system tells a program that is not DPI-aware, as
// the launcher and this test program are: the text height its font measures
// at the resolution it is told (the screen's own, or 96 where the system
// stretches such programs' windows to the screen). The face the system maps
// the stored one to and its sizes come with the prefix: a prefix at 120 per
// inch has the stored face's 120-per-inch sizes even where a program is told
// 96, and a system without the stored face draws another.
const Layout* LayoutForRun() {
  const int text_height = e2e::StoredFontTextHeight();
  std::printf("the screen is at %d pixels per inch; a program that is not DPI-aware is told %d and measures its "
              "font %d high\n",
              e2e::ScreenPixelsPerInch(), e2e::SeenPixelsPerInch(), text_height);
  for (const auto& l : kLayouts)
    if (l.text_height == text_height) return &l;
  return nullptr;
}

::testing::AssertionResult RectIs(const char* what, const RECT& got, const RECT& want) {
  if (EqualRect(&got, &want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " is (" << got.left << "," << got.top << ")-(" << got.right << ","
                                       << got.bottom << "), want (" << want.left << "," << want.top << ")-("
                                       << want.right << "," << want.bottom << ")";
}

// The screen size this run's virtual desktop gives, from E2E_SCREEN.
SIZE ScreenOfRun() {
  SIZE s{0, 0};
  std::sscanf(e2e::Env("E2E_SCREEN").c_str(), "%ldx%ld", &s.cx, &s.cy);
  return s;
}

// Where the window stays once it is up. That it is never seen anywhere else
// on its way up is recorded, message by message, by the class layer's
// tests (tests/ui, SetupWindowFirstShow), which build it in their own process.
TEST(WindowGeometry, PlacedByTheRule) {
  ASSERT_EQ(e2e::ScreenPixelsPerInch(), PixelsPerInchOfRun());
  const Layout* layout = LayoutForRun();
  ASSERT_NE(layout, nullptr) << "no layout for a text height of " << e2e::StoredFontTextHeight();
  const SIZE screen = ScreenOfRun();
  // The virtual desktop of this run is the screen.
  const SIZE physical = e2e::ScreenSize();
  ASSERT_EQ(physical.cx, screen.cx);
  ASSERT_EQ(physical.cy, screen.cy);
  // The screen the launcher is told: the same where it is told the screen's
  // own resolution; where the system stretches its windows, the screen in
  // units of 1/96 inch (whole pixels, within one of the exact quotient).
  const SIZE seen = e2e::SeenScreen();
  const int ppi = e2e::ScreenPixelsPerInch();
  if (ppi == e2e::SeenPixelsPerInch()) {
    ASSERT_EQ(seen.cx, screen.cx);
    ASSERT_EQ(seen.cy, screen.cy);
  } else {
    ASSERT_LT(std::abs(seen.cx * ppi - screen.cx * e2e::SeenPixelsPerInch()), ppi);
    ASSERT_LT(std::abs(seen.cy * ppi - screen.cy * e2e::SeenPixelsPerInch()), ppi);
  }

  Launcher launcher;
  ASSERT_TRUE(launcher.Start());
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr) << "the setup window never came up";
  e2e::Settle(launcher);
  const RECT outer = e2e::WindowRectOf(form);

  // The outer size is the laid-out client area plus the frame and caption bar
  // the system draws for this window's style.
  RECT from_client{0, 0, layout->client.cx, layout->client.cy};
  AdjustWindowRectEx(&from_client, static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)));
  EXPECT_EQ(outer.right - outer.left, from_client.right - from_client.left);
  EXPECT_EQ(outer.bottom - outer.top, from_client.bottom - from_client.top);

  // Where the rule puts a window of this outer size on this screen, as
  // worked by hand.
  const SIZE outer_size{outer.right - outer.left, outer.bottom - outer.top};
  RECT worked{};
  ASSERT_TRUE(e2e::WorkedPlacement(seen, outer_size, &worked))
      << "no worked placement for a " << e2e::DescribePlacementKey(seen, outer_size);
  EXPECT_TRUE(RectIs("window", outer, worked));

  // Where the system stretches the window, it shows it on the screen at the
  // same place and size in inches: every edge within a pixel of the worked
  // one scaled to the screen's resolution.
  if (ppi != e2e::SeenPixelsPerInch()) {
    const RECT shown = e2e::PhysicalWindowRect(form);
    const LONG got[] = {shown.left, shown.top, shown.right, shown.bottom};
    const LONG want[] = {worked.left, worked.top, worked.right, worked.bottom};
    for (int i = 0; i < 4; ++i)
      EXPECT_LT(std::abs(got[i] * e2e::SeenPixelsPerInch() - want[i] * ppi), e2e::SeenPixelsPerInch())
          << "edge " << i << " of the window as shown is " << got[i] << " pixels";
  }
}

TEST(WindowGeometry, LaidOutAsStoredAndRescaled) {
  ASSERT_EQ(e2e::ScreenPixelsPerInch(), PixelsPerInchOfRun());
  const Layout* want = LayoutForRun();
  ASSERT_NE(want, nullptr) << "no layout for a text height of " << e2e::StoredFontTextHeight();
  Launcher launcher;
  ASSERT_TRUE(launcher.Start());
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);

  // The launcher asks for the outer size AdjustWindowRectEx gives for its
  // client area, so the client area is the laid-out one. Wine 10.0 reports a
  // taller frame than it draws to a program whose windows it stretches
  // (StretchedFrameReportedTaller, shown with standard windows by
  // system_move_test.cpp): there the client area is taller by the difference.
  RECT client{};
  GetClientRect(form, &client);
  const RECT outer = e2e::WindowRectOf(form);
  RECT reported{0, 0, 0, 0};
  AdjustWindowRectEx(&reported, static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)));
  const SIZE reported_frame{reported.right - reported.left, reported.bottom - reported.top};
  const SIZE drawn_frame{outer.right - outer.left - client.right, outer.bottom - outer.top - client.bottom};
  std::printf("frame reported %ldx%ld, drawn %ldx%ld\n", reported_frame.cx, reported_frame.cy, drawn_frame.cx,
              drawn_frame.cy);
  SIZE client_wanted = want->client;
  if (e2e::StretchedFrameReportedTaller()) {
    client_wanted.cx += reported_frame.cx - drawn_frame.cx;
    client_wanted.cy += reported_frame.cy - drawn_frame.cy;
  }
  EXPECT_EQ(client.right, client_wanted.cx);
  EXPECT_EQ(client.bottom, client_wanted.cy);

  HWND next = e2e::FindButton(form, "(&N)Next->");
  HWND exit = e2e::FindButton(form, "(&E)Exit Setup");
  HWND panel = e2e::FindChildOfClass(form, "TPanel");
  ASSERT_TRUE(next && exit && panel);
  HWND image = e2e::FindChildOfClass(panel, "TImage");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(RectIs("Next", e2e::RectInParent(next), want->button1));
  EXPECT_TRUE(RectIs("Exit Setup", e2e::RectInParent(exit), want->button2));
  EXPECT_TRUE(RectIs("panel", e2e::RectInParent(panel), want->panel));
  EXPECT_TRUE(RectIs("picture", e2e::RectInParent(image), want->image));
}

}  // namespace
