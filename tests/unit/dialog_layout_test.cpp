#include "core/geometry/dialog_layout.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(DialogPlacement, CentredWithIntegerDivisionAndNeverNegative) {
  struct Case {
    int screen_width, screen_height, width, height;
    Point want;
  } cases[] = {
      {1024, 768, 567, 114, {228, 327}},   // (457/2, 654/2)
      {1024, 768, 568, 115, {228, 326}},   // odd remainders are dropped
      {640, 480, 337, 167, {151, 156}},
      {1600, 1200, 900, 100, {350, 550}},
      {500, 300, 567, 114, {0, 93}},       // wider than the screen: left edge 0
      {500, 100, 567, 114, {0, 0}},        // larger both ways
      {567, 114, 567, 114, {0, 0}},
      {568, 115, 567, 114, {0, 0}},        // one pixel spare: 1/2 is 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentreOnScreen(c.screen_width, c.screen_height, c.width, c.height), c.want)
        << c.screen_width << "x" << c.screen_height << " dialog " << c.width << "x" << c.height;
  }
}

TEST(DialogPlacement, MessageWrapsAtHalfTheScreen) {
  EXPECT_EQ(MessageWrapWidth(1600), 800);
  EXPECT_EQ(MessageWrapWidth(1024), 512);
  EXPECT_EQ(MessageWrapWidth(640), 320);
  EXPECT_EQ(MessageWrapWidth(1025), 512);
}

DialogMetrics Metrics(Size text, int buttons) {
  DialogMetrics m;
  m.icon = {32, 32};
  m.text = text;
  m.button = {75, 23};
  m.button_count = buttons;
  m.margin_x = 12;
  m.margin_y = 13;
  m.icon_gap = 12;
  m.button_gap = 6;
  m.row_gap = 13;
  return m;
}

TEST(DialogLayout, IconTextAndCentredButtonRow) {
  // A long message: the text sets the width.
  DialogLayout l = LayOutDialog(Metrics({500, 26}, 2));
  EXPECT_EQ(l.icon, (Rect{12, 13, 32, 32}));
  EXPECT_EQ(l.text, (Rect{56, 13, 500, 26}));
  EXPECT_EQ(l.client.width, 56 + 500 + 12);
  // The icon is taller than two lines: the buttons go below the icon.
  EXPECT_EQ(l.first_button.top, 13 + 32 + 13);
  EXPECT_EQ(l.client.height, 13 + 32 + 13 + 23 + 13);
  // Two 75-pixel buttons 6 apart, centred in 568: (568 - 156) / 2.
  EXPECT_EQ(l.first_button, (Rect{206, 58, 75, 23}));
}

TEST(DialogLayout, TallTextPushesTheRowDownAndShortTextLetsTheRowSetTheWidth) {
  DialogLayout tall = LayOutDialog(Metrics({300, 91}, 2));
  EXPECT_EQ(tall.first_button.top, 13 + 91 + 13);
  EXPECT_EQ(tall.client.height, 13 + 91 + 13 + 23 + 13);

  DialogLayout narrow = LayOutDialog(Metrics({40, 13}, 2));
  EXPECT_EQ(narrow.client.width, 156 + 2 * 12);  // the row with its margins
  EXPECT_EQ(narrow.first_button.left, 12);
}

}  // namespace
}  // namespace core
