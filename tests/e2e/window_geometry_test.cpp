// Where the setup window comes up and how it is laid out, at several screen
// sizes, resolutions and fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "worked_placements.h"

namespace {

using e2e::Launcher;

struct Layout {
  const char* scenario;
  SIZE client;
  RECT button1, button2, panel, image;  // left, top, right, bottom
};

// The stored layout as the screen shows it: as stored at text height 13, and
// rescaled by 16/13 (120 pixels per inch) and 12/13 (the fallback face).
const Layout kLayouts[] = {
    {"font", {542, 202}, {374, 165, 449, 190}, {456, 165, 531, 190}, {0, 0, 542, 153}, {2, 2, 540, 151}},
    {"dpi120", {667, 249}, {460, 203, 553, 234}, {561, 203, 654, 234}, {0, 0, 667, 188}, {2, 2, 665, 186}},
    {"nofont", {500, 186}, {345, 152, 414, 175}, {421, 152, 490, 175}, {0, 0, 500, 141}, {2, 2, 498, 139}},
};

// Whether the system draws the window's stored font (MS Sans Serif, 11
// pixels without internal leading) in that face itself rather than in a
// fallback face. A Wine that finds its own sserife.fon (Wine 10 does, in
// every prefix) has no fallback face for it.
bool StoredFaceDrawnAsItself() {
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
  HGDIOBJ old = SelectObject(screen, font);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(screen, sizeof(face), face);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  std::printf("MS Sans Serif is drawn as %s\n", face);
  return std::string(face) == "MS Sans Serif";
}

const Layout* LayoutForScenario() {
  std::string scenario = e2e::Scenario();
  if (scenario == "nofont" && StoredFaceDrawnAsItself()) {
    std::printf("no fallback face here: the layout is as stored\n");
    scenario = "font";
  }
  for (const auto& l : kLayouts)
    if (scenario == l.scenario) return &l;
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
  const Layout* layout = LayoutForScenario();
  ASSERT_NE(layout, nullptr) << "no layout for scenario " << e2e::Scenario();
  const SIZE screen = ScreenOfRun();
  // The virtual desktop of this run is the screen the launcher sees.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.cx);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.cy);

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
  ASSERT_TRUE(e2e::WorkedPlacement(screen, outer_size, &worked))
      << "no worked placement for a " << e2e::DescribePlacementKey(screen, outer_size);
  EXPECT_TRUE(RectIs("window", outer, worked));
}

TEST(WindowGeometry, LaidOutAsStoredAndRescaled) {
  const Layout* want = LayoutForScenario();
  ASSERT_NE(want, nullptr) << "no layout for scenario " << e2e::Scenario();
  Launcher launcher;
  ASSERT_TRUE(launcher.Start());
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);

  RECT client{};
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, want->client.cx);
  EXPECT_EQ(client.bottom, want->client.cy);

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
