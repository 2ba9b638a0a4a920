#include "worked_placements.h"

#include <cstdio>

namespace e2e {

namespace {

struct Row {
  SIZE screen;
  SIZE outer;
  POINT place;  // Left, Top
};

// H / 1.2 is worked exactly; where it is a whole number, the launcher's
// extended divisor (a little above 1.2) leaves the quotient a hair below
// it, which truncation never turns into another Top here (SH / 2 is whole).
const Row kRows[] = {
    // 548 x 227: a 542 x 202 client, 3-pixel frame, 19-pixel caption bar
    // (Wine 8 at 96 pixels per inch). H / 1.2 = 189.1666...
    {{1024, 768}, {548, 227}, {238, 194}},   // 512 - 274; 384 - 189.17 = 194.83
    {{800, 600}, {548, 227}, {126, 110}},    // 400 - 274; 300 - 189.17 = 110.83
    {{640, 480}, {548, 227}, {46, 50}},      // 320 - 274; 240 - 189.17 = 50.83
    {{1920, 1200}, {548, 227}, {686, 410}},  // 960 - 274; 600 - 189.17 = 410.83
    // 548 x 234: the same client with 32 pixels of frame and caption bar
    // above and below it (Wine 10 at 96 pixels per inch). H / 1.2 = 195.
    {{1024, 768}, {548, 234}, {238, 189}},   // 384 - 195
    {{800, 600}, {548, 234}, {126, 105}},    // 300 - 195
    {{640, 480}, {548, 234}, {46, 45}},      // 240 - 195
    {{1920, 1200}, {548, 234}, {686, 405}},  // 960 - 274; 600 - 195
    // 673 x 279: the layout rescaled by 16/13 (a 667 x 249 client) under
    // Wine 8's frame at 120 pixels per inch. H / 1.2 = 232.5
    {{1024, 768}, {673, 279}, {175, 151}},  // 512 - 336.5 = 175.5; 384 - 232.5 = 151.5
    // 673 x 287 on 819 x 614: the screen of 1024 x 768 at 120 pixels per
    // inch as Wine 10 tells a program it stretches (1024 x 96 / 120 = 819.2,
    // 768 x 96 / 120 = 614.4), the layout rescaled by 16/13 (its font
    // measures 16 there too) with the 38 pixels of frame and caption bar
    // AdjustWindowRectEx reports there. H / 1.2 = 239.1666...
    {{819, 614}, {673, 287}, {73, 67}},  // (819 - 673) / 2; 307 - 239.17 = 67.83
    // 506 x 211: the layout rescaled by 12/13 (a 500 x 186 client), Wine 8
    // at 96 pixels per inch. H / 1.2 = 175.8333...
    {{1024, 768}, {506, 211}, {259, 208}},  // 512 - 253; 384 - 175.83 = 208.17
};

}  // namespace

bool WorkedPlacement(SIZE screen, SIZE outer, RECT* rect) {
  for (const Row& row : kRows) {
    if (row.screen.cx == screen.cx && row.screen.cy == screen.cy && row.outer.cx == outer.cx &&
        row.outer.cy == outer.cy) {
      *rect = RECT{row.place.x, row.place.y, row.place.x + outer.cx, row.place.y + outer.cy};
      return true;
    }
  }
  return false;
}

std::string DescribePlacementKey(SIZE screen, SIZE outer) {
  char text[96];
  std::snprintf(text, sizeof(text), "%ldx%ld window on a %ldx%ld screen", outer.cx, outer.cy, screen.cx, screen.cy);
  return text;
}

}  // namespace e2e
