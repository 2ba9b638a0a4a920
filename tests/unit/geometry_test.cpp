// Geometry of the setup window: MulDiv, rescaling, alignment and placement.

#include "core/geometry/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace core {

// Readable failure messages for the value types.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ") " << r.width << "x" << r.height;
}
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// ---------------------------------------------------------------------------
// MulDiv

struct MulDivCase {
  const char* what;
  int number;
  int numerator;
  int denominator;
  int expected;
};

TEST(GeometryMulDiv, RoundsHalvesAwayFromZeroAndReportsFailureAsMinusOne) {
  const MulDivCase cases[] = {
      {"exact quotient", 10, 3, 5, 6},
      {"zero number", 0, 120, 96, 0},
      // Halves go away from zero whatever carries the sign.
      {"+2.5", 5, 1, 2, 3},
      {"-2.5 from number", -5, 1, 2, -3},
      {"-2.5 from numerator", 5, -1, 2, -3},
      {"-2.5 from denominator", 5, 1, -2, -3},
      {"+2.5 from two negatives", -5, -1, 2, 3},
      {"+2.5 from number and denominator", -5, 1, -2, 3},
      {"-2.5 from three negatives", -5, -1, -2, -3},
      {"font height at 144 ppi: -16.5", -11, 144, 96, -17},
      {"+16.5", 11, 144, 96, 17},
      // Other fractions go to the nearest integer, symmetric about zero.
      {"font height at 120 ppi: -13.75", -11, 120, 96, -14},
      {"+13.75", 11, 120, 96, 14},
      {"font height at 72 ppi: -8.25", -11, 72, 96, -8},
      {"+1.25", 5, 1, 4, 1},
      {"-1.25", -5, 1, 4, -1},
      {"+0.75", 3, 1, 4, 1},
      {"-0.75", -3, 1, 4, -1},
      {"+0.25", 1, 1, 4, 0},
      {"-0.25", -1, 1, 4, 0},
      // Odd denominators have no halves: 6/13 is below one half, 7/13 above.
      {"6/13", 6, 1, 13, 0},
      {"7/13", 7, 1, 13, 1},
      {"-6/13", -6, 1, 13, 0},
      {"-7/13", -7, 1, 13, -1},
      // The product is kept on 64 bits.
      {"product beyond 32 bits", 65536, 65536, 65536, 65536},
      {"INT_MAX squared over INT_MAX", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {"INT_MIN halved", INT_MIN, 1, 2, -1073741824},
      {"-INT_MAX", -INT_MAX, 1, 1, -INT_MAX},
      // 9241 * 464773 = 2^32 - 3: a half just below the limit still fits.
      {"2147483646.5", 9241, 464773, 2, INT_MAX},
      {"-2147483646.5", 9241, -464773, 2, -INT_MAX},
      // Zero denominator.
      {"zero denominator", 5, 3, 0, -1},
      {"all zero", 0, 0, 0, -1},
      // Results whose magnitude does not fit in 31 bits, -2^31 included.
      {"2 * INT_MAX", INT_MAX, 2, 1, -1},
      {"INT_MAX * 3 / 2", INT_MAX, 3, 2, -1},
      // 65535 * 65537 = 2^32 - 1: the half rounds up to 2^31, out of range.
      {"2147483647.5", 65535, 65537, 2, -1},
      {"-2147483647.5", 65535, 65537, -2, -1},
      {"INT_MIN", INT_MIN, 1, 1, -1},
      {"-INT_MIN", INT_MIN, -1, 1, -1},
      {"INT_MIN squared", INT_MIN, INT_MIN, 1, -1},
      {"INT_MIN squared over INT_MIN", INT_MIN, INT_MIN, INT_MIN, -1},
  };
  for (const MulDivCase& c : cases) {
    EXPECT_EQ(core::MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.what << ": MulDiv(" << c.number << ", " << c.numerator << ", " << c.denominator
        << ")";
  }
}

TEST(GeometryMulDiv, FontHeightFollowsTheResolution) {
  struct Case {
    int stored;
    int designed_pixels_per_inch;
    int pixels_per_inch;
    int expected;
  };
  const Case cases[] = {
      {-11, 96, 96, -11},    // the layout's own resolution
      {-11, 96, 120, -14},   // -13.75
      {-11, 96, 144, -17},   // -16.5, away from zero
      {-11, 96, 72, -8},     // -8.25
      {-11, 96, 192, -22},
      {11, 96, 120, 14},     // a cell height scales the same way
      {-11, 120, 96, -9},    // laid out at 120: -8.8
      {-14, 120, 120, -14},  // laid out at 120, shown at 120
      {-11, 0, 120, -11},    // no resolution stored: the height as it is
      {-11, -96, 120, -11},
      {0, 96, 120, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FontHeightAt(c.stored, c.designed_pixels_per_inch, c.pixels_per_inch), c.expected)
        << "height " << c.stored << " laid out at " << c.designed_pixels_per_inch << " ppi, shown at "
        << c.pixels_per_inch << " ppi";
  }
}

// ---------------------------------------------------------------------------
// Rescaling and alignment

TEST(GeometryScale, RectScalesEdgesNotExtents) {
  struct Case {
    const char* what;
    Rect in;
    int measured;
    int designed;
    Rect expected;
  };
  const Case cases[] = {
      // 456*16/13 = 561.23 -> 561, (456+75)*16/13 = 653.54 -> 654: width 93,
      // where 75*16/13 = 92.3 would give 92.
      {"edges rounded apart", {456, 165, 75, 25}, 16, 13, {561, 203, 93, 31}},
      {"same measure", {456, 165, 75, 25}, 13, 13, {456, 165, 75, 25}},
      // Left -15; right 10*3/2 = 15. Top -4.5 -> -5 (away from zero), bottom 4.5 -> 5.
      {"negative edges", {-10, -3, 20, 6}, 3, 2, {-15, -5, 30, 10}},
      {"empty rect", {0, 0, 0, 0}, 16, 13, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleRect(c.in, c.measured, c.designed), c.expected) << c.what;
  }
  EXPECT_EQ(ScaleSize(Size{542, 202}, 16, 13), (Size{667, 249}));
  EXPECT_EQ(ScaleSize(Size{-3, 3}, 1, 2), (Size{-2, 2}));
}

TEST(GeometryAlign, PanelFrameCountsBorderAndEachBevel) {
  struct Case {
    int border;
    int bevel;
    bool outer;
    bool inner;
    int expected;
  };
  const Case cases[] = {
      {0, 1, true, true, 2},  // the banner panel: raised outer, lowered inner
      {0, 1, true, false, 1}, {0, 1, false, true, 1}, {0, 1, false, false, 0},
      {3, 2, true, true, 7},  {3, 2, false, true, 5}, {3, 2, false, false, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PanelFrameWidth(c.border, c.bevel, c.outer, c.inner), c.expected)
        << "border " << c.border << ", bevel " << c.bevel << ", outer " << c.outer
        << ", inner " << c.inner;
  }
}

TEST(GeometryAlign, TopAndClientAlignment) {
  // The panel takes the client width, whatever its stored width, and keeps its height.
  EXPECT_EQ(AlignTop(Size{542, 202}, 153), (Rect{0, 0, 542, 153}));
  EXPECT_EQ(AlignTop(Size{667, 249}, 188), (Rect{0, 0, 667, 188}));
  // The image fills the panel less its frame on every side.
  EXPECT_EQ(AlignClient(Size{542, 153}, 2), (Rect{2, 2, 538, 149}));
  EXPECT_EQ(AlignClient(Size{542, 153}, 0), (Rect{0, 0, 542, 153}));
  EXPECT_EQ(AlignClient(Size{667, 188}, 2), (Rect{2, 2, 663, 184}));
  // A frame wider than the parent leaves an empty area, never a negative one.
  EXPECT_EQ(AlignClient(Size{3, 10}, 2), (Rect{2, 2, 0, 6}));
  EXPECT_EQ(AlignClient(Size{10, 3}, 2), (Rect{2, 2, 6, 0}));
}

// The window's layout as the form stores it, laid out for a text height of 13.
constexpr int kDesignedTextHeight = 13;
const Size kClient{542, 202};
const Rect kButton1{374, 165, 75, 25};
const Rect kButton2{456, 165, 75, 25};
const Rect kPanel1{0, 0, 542, 153};

struct ScaledLayout {
  Size client;
  Rect button1;
  Rect button2;
  Rect panel;
  Rect image;
};

// The rescaling followed by the alignment, in the order the form applies them.
ScaledLayout LayOut(int measured_text_height) {
  ScaledLayout out;
  if (measured_text_height == kDesignedTextHeight) {
    out.client = kClient;
    out.button1 = kButton1;
    out.button2 = kButton2;
    out.panel = kPanel1;
  } else {
    out.client = ScaleSize(kClient, measured_text_height, kDesignedTextHeight);
    out.button1 = ScaleRect(kButton1, measured_text_height, kDesignedTextHeight);
    out.button2 = ScaleRect(kButton2, measured_text_height, kDesignedTextHeight);
    out.panel = ScaleRect(kPanel1, measured_text_height, kDesignedTextHeight);
  }
  out.panel = AlignTop(out.client, out.panel.height);
  const int frame = PanelFrameWidth(0, 1, true, true);
  out.image = AlignClient(Size{out.panel.width, out.panel.height}, frame);
  return out;
}

TEST(GeometryScale, WindowLayoutAtEachMeasuredTextHeight) {
  struct Case {
    int text_height;
    ScaledLayout expected;
  };
  const Case cases[] = {
      // As stored: 12 pixels between panel and buttons, 7 between the buttons,
      // 11 to the right edge and 12 to the bottom.
      {13,
       {{542, 202}, {374, 165, 75, 25}, {456, 165, 75, 25}, {0, 0, 542, 153}, {2, 2, 538, 149}}},
      // 120 pixels per inch: 542*16/13 = 667.08, 202*16/13 = 248.6; Button1
      // 374 -> 460.3, 165 -> 203.1, 449 -> 552.6 (553), 190 -> 233.8 (234).
      {16,
       {{667, 249}, {460, 203, 93, 31}, {561, 203, 93, 31}, {0, 0, 667, 188}, {2, 2, 663, 184}}},
      // The Liberation Sans fallback measures 12; every value is x * 12 / 13:
      //   client  542 -> 6504/13 = 500.31 -> 500,  202 -> 2424/13 = 186.46 -> 186
      //   Button1 left 374 -> 4488/13 = 345.23 -> 345, right 449 -> 5388/13 = 414.46 -> 414: width 69
      //           top  165 -> 1980/13 = 152.31 -> 152, bottom 190 -> 2280/13 = 175.38 -> 175: height 23
      //   Button2 left 456 -> 5472/13 = 420.92 -> 421, right 531 -> 6372/13 = 490.15 -> 490: width 69
      //   Panel1  bottom 153 -> 1836/13 = 141.23 -> 141; width taken from the client: 500
      //   image   500 - 2*2 = 496 by 141 - 2*2 = 137 at (2, 2)
      {12,
       {{500, 186}, {345, 152, 69, 23}, {421, 152, 69, 23}, {0, 0, 500, 141}, {2, 2, 496, 137}}},
  };
  for (const Case& c : cases) {
    const ScaledLayout got = LayOut(c.text_height);
    SCOPED_TRACE("text height " + std::to_string(c.text_height));
    EXPECT_EQ(got.client, c.expected.client);
    EXPECT_EQ(got.button1, c.expected.button1);
    EXPECT_EQ(got.button2, c.expected.button2);
    EXPECT_EQ(got.panel, c.expected.panel);
    EXPECT_EQ(got.image, c.expected.image);
  }
}

TEST(GeometryScale, DesignedTextHeightIsAFixedPoint) {
  // Scaling by 13/13 must leave every stored value as it is, so the short cut
  // in the form loader and the full computation agree.
  EXPECT_EQ(ScaleSize(kClient, 13, 13), kClient);
  for (const Rect& r : {kButton1, kButton2, kPanel1}) EXPECT_EQ(ScaleRect(r, 13, 13), r);
}

// ---------------------------------------------------------------------------
// Placement

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
TEST(GeometryPlacement, TestsRunWithTheX87AtExtendedPrecision) {
  // The expectations below hold for the x87 unit at 64-bit precision and
  // rounding to nearest, the state the program sets at start-up (0x037F).
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  EXPECT_EQ((control >> 8) & 3, 3) << "precision control, control word 0x" << std::hex << control;
  EXPECT_EQ((control >> 10) & 3, 0) << "rounding control, control word 0x" << std::hex << control;
}
#endif

struct PlacementCase {
  const char* what;
  int screen_width;
  int screen_height;
  int window_width;
  int window_height;
  Point expected;
};

TEST(GeometryPlacement, CentresHorizontallyAndPutsFiveSixthsAboveTheMiddle) {
  const PlacementCase cases[] = {
      // Left = SW/2 - W/2; Top = SH/2 - H/1.2; both truncated toward zero.
      {"1024x768: 512-274, 384-189.17", 1024, 768, 548, 227, {238, 194}},
      {"800x600: 400-274, 300-189.17", 800, 600, 548, 227, {126, 110}},
      {"640x480: 320-274, 240-189.17", 640, 480, 548, 227, {46, 50}},
      {"half dropped: 512-274.5, 384-190.83", 1024, 768, 549, 229, {237, 193}},
      {"Left -0.5 -> 0", 640, 480, 641, 227, {0, 50}},
      {"Left -24.5 -> -24", 500, 480, 549, 227, {-24, 50}},
      {"Top 150-400.83 -> -250", 1024, 300, 548, 481, {238, -250}},
      {"window as large as the screen", 1024, 768, 1024, 768, {0, -256}},
      {"empty window", 1024, 768, 0, 0, {512, 384}},
      // 462 / 1.2 rounds to 385 - 2^-55 in extended: Top is -1 + 2^-55 -> 0.
      {"extended quotient just below 385", 1024, 768, 548, 462, {238, 0}},
      // 372 / 1.2 rounds back to exactly 310 in extended: Top stays -10. An
      // implementation that nudges every quotient down would give -9.
      {"extended quotient rounds to 310", 600, 600, 372, 372, {114, -10}},
      // Out of any real range: the 64-bit truncation keeps its low 32 bits.
      // 1073741823.5 + 1789569706.67 = 2863311530.17 -> 2863311530 - 2^32.
      {"low 32 bits, positive", INT_MAX, INT_MAX, INT_MIN, INT_MIN, {INT_MAX, -1431655766}},
      {"low 32 bits, negative", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {-INT_MAX, 1431655767}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(PositionForm(c.screen_width, c.screen_height, c.window_width, c.window_height),
              c.expected)
        << c.what << ": screen " << c.screen_width << "x" << c.screen_height << ", window "
        << c.window_width << "x" << c.window_height;
  }
}

// The same rule in double arithmetic, each step rounded to double.
int NaiveDoubleTop(int screen_height, int window_height) {
  volatile double half_screen = screen_height / 2.0;
  volatile double share = window_height / 1.2;
  volatile double y = half_screen - share;
  return static_cast<int>(y);
}

TEST(GeometryPlacement, ExtendedPrecisionDecidesTheTopEdge) {
  struct Case {
    int screen_height;
    int window_height;
    int extended_top;
    int double_top;
  };
  // Cases where the two arithmetics disagree: an implementation in double, or
  // one with a double constant 1.2 (which lies below 1.2), lands a pixel higher.
  const Case cases[] = {
      {768, 462, 0, -1},
      {200, 126, -4, -5},
      {200, 300, -149, -150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaiveDoubleTop(c.screen_height, c.window_height), c.double_top)
        << "double arithmetic, screen height " << c.screen_height << ", window height "
        << c.window_height;
    EXPECT_EQ(PositionForm(1024, c.screen_height, 548, c.window_height).y, c.extended_top)
        << "screen height " << c.screen_height << ", window height " << c.window_height;
  }
}

}  // namespace
}  // namespace core
