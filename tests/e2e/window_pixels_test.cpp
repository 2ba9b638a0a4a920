// What the setup window looks like on the screen, read back pixel by pixel:
// the panel's two bevels in the system's colours, and the banner picture
// stretched over the whole picture area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dpi_views.h"
#include "harness.h"

namespace {

using e2e::Capture;
using e2e::Launcher;

std::string Hex(COLORREF c) {
  char text[16];
  wsprintfA(text, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// The setup window, shown and painted, with nothing in front of it.
class WindowPixels : public e2e::ShownSetupWindow {
 protected:
  void SetUp() override {
    e2e::ShownSetupWindow::SetUp();
    // The pointer rests off the window.
    e2e::MoveMouse(1, 1);
  }
};

// One line of a bevel: pixels from (x, y) for length pixels in direction
// (dx, dy), relative to the panel's top-left corner.
struct BevelLine {
  const char* name;
  int x, y;          // start; negative counts from the right or bottom edge
  int dx, dy;
  int shorten;       // the line's length is the panel's width or height less this
  int color_index;
};

// The raised outer bevel, then the lowered inner one, each 1 pixel wide: top
// and left lines stop short of the corners that the bottom and right lines
// (of the other colour) take.
const BevelLine kBevelLines[] = {
    {"outer top", 0, 0, 1, 0, 1, COLOR_BTNHIGHLIGHT},
    {"outer left", 0, 0, 0, 1, 1, COLOR_BTNHIGHLIGHT},
    {"outer right", -1, 0, 0, 1, 0, COLOR_BTNSHADOW},
    {"outer bottom", 0, -1, 1, 0, 0, COLOR_BTNSHADOW},
    {"inner top", 1, 1, 1, 0, 3, COLOR_BTNSHADOW},
    {"inner left", 1, 1, 0, 1, 3, COLOR_BTNSHADOW},
    {"inner right", -2, 1, 0, 1, 2, COLOR_BTNHIGHLIGHT},
    {"inner bottom", 1, -2, 1, 0, 2, COLOR_BTNHIGHLIGHT},
};

// Each edge of `shown` (as a DPI-aware observer sees it) within a pixel of
// the same edge of `told` (as this program is told it) scaled from the
// resolution it is told to the screen's.
void ExpectShownAtTheScaledPlace(const char* what, const RECT& shown, const RECT& told) {
  const int seen = e2e::SeenPixelsPerInch();
  const int ppi = e2e::ScreenPixelsPerInch();
  const LONG got[] = {shown.left, shown.top, shown.right, shown.bottom};
  const LONG want[] = {told.left, told.top, told.right, told.bottom};
  for (int i = 0; i < 4; ++i)
    EXPECT_LT(std::abs(got[i] * seen - want[i] * ppi), seen) << what << ": edge " << i << " is shown at " << got[i];
}

TEST_F(WindowPixels, PanelBevelsInTheSystemColours) {
  if (e2e::UnawareProgramsStretched()) {
    // The system stretches the launcher's window to the screen: it shows the
    // panel where its place scales to, but blends every 1-pixel line of the
    // bevels with its neighbours (the system's stretching is its own; no
    // pixel of a line keeps the line's colour). What the screen shows of the
    // panel's frame is no longer the launcher's drawing.
    ExpectShownAtTheScaledPlace("panel", e2e::PhysicalWindowRect(window_.panel), e2e::WindowRectOf(window_.panel));
    GTEST_SKIP() << "the bevels' colours are not kept where the system stretches the window";
  }
  const RECT panel = e2e::WindowRectOf(window_.panel);
  const int width = panel.right - panel.left;
  const int height = panel.bottom - panel.top;
  ASSERT_GT(width, 4);
  ASSERT_GT(height, 4);
  // The two frame colours differ here, so a line in the wrong one shows.
  ASSERT_NE(GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));

  Capture shot;
  auto wrong_pixels = [&](const BevelLine& line, std::string* first) {
    const COLORREF want = GetSysColor(line.color_index);
    const int length = (line.dx ? width : height) - line.shorten;
    int x = line.x < 0 ? width + line.x : line.x;
    int y = line.y < 0 ? height + line.y : line.y;
    int wrong = 0;
    for (int i = 0; i < length; ++i, x += line.dx, y += line.dy) {
      const COLORREF got = shot.At(panel.left + x, panel.top + y);
      if (got == want) continue;
      if (wrong++ == 0 && first) {
        std::ostringstream out;
        out << "(" << x << "," << y << ") is " << Hex(got) << ", want " << Hex(want);
        *first = out.str();
      }
    }
    return wrong;
  };
  // The screen is read until the panel shows its frame; a frame that never
  // shows fails below with what was there instead.
  e2e::WaitFor(
      [&] {
        shot = e2e::CaptureScreen(panel);
        for (const auto& line : kBevelLines) {
          if (wrong_pixels(line, nullptr) != 0) return false;
        }
        return true;
      },
      10000);
  for (const auto& line : kBevelLines) {
    std::string first;
    EXPECT_EQ(wrong_pixels(line, &first), 0) << line.name << ": first wrong pixel " << first;
  }
}

// The banner file as the launcher draws it: stretched to width x height with
// COLORONCOLOR (whole rows and columns dropped or repeated) into a 32-bit
// top-down bitmap.
std::vector<COLORREF> StretchedBanner(const std::string& bmp_file, int width, int height) {
  std::vector<COLORREF> pixels;
  if (bmp_file.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return pixels;
  BITMAPFILEHEADER file_header;
  std::memcpy(&file_header, bmp_file.data(), sizeof(file_header));
  if (file_header.bfType != 0x4D42 || file_header.bfOffBits >= bmp_file.size()) return pixels;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bmp_file.data() + sizeof(BITMAPFILEHEADER));
  const void* bits = bmp_file.data() + file_header.bfOffBits;
  const int source_width = info->bmiHeader.biWidth;
  const int source_height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO target{};
  target.bmiHeader.biSize = sizeof(target.bmiHeader);
  target.bmiHeader.biWidth = width;
  target.bmiHeader.biHeight = -height;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  void* target_bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &target, DIB_RGB_COLORS, &target_bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  SetStretchBltMode(memory, COLORONCOLOR);
  const int lines = StretchDIBits(memory, 0, 0, width, height, 0, 0, source_width, source_height, bits, info,
                                  DIB_RGB_COLORS, SRCCOPY);
  GdiFlush();
  if (lines > 0) {
    const auto* p = static_cast<const DWORD*>(target_bits);
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF);
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The picture area `image` (in the launcher's coordinates) holding `want`,
// as the screen shows it where the system stretches the launcher's window:
// read back by a DPI-aware observer in the screen's own pixels. The system
// stretches the whole window (from its rectangle in the launcher's
// coordinates to its rectangle on the screen) and may blend neighbouring
// pixels, so a screen pixel is exact only where the launcher's pixels around
// the place it comes from are all one colour; there it must be that colour.
// Such places cover most of the banner, so a picture missing, misplaced or
// drawn at another size shows; the blended seams between colours are not
// compared.
void ExpectStretchedBanner(HWND form, const RECT& image, const std::vector<COLORREF>& want) {
  const int width = image.right - image.left;
  const int height = image.bottom - image.top;
  const RECT told_window = e2e::WindowRectOf(form);
  const RECT shown_window = e2e::PhysicalWindowRect(form);
  const double sx = double(told_window.right - told_window.left) / (shown_window.right - shown_window.left);
  const double sy = double(told_window.bottom - told_window.top) / (shown_window.bottom - shown_window.top);
  // The picture area on the screen: its place in the window, scaled.
  const RECT shown{shown_window.left + LONG((image.left - told_window.left) / sx),
                   shown_window.top + LONG((image.top - told_window.top) / sy),
                   shown_window.left + LONG((image.right - told_window.left) / sx),
                   shown_window.top + LONG((image.bottom - told_window.top) / sy)};
  // The colour every launcher pixel within 2 of (u, v) has, or -1.
  auto uniform_around = [&](double u, double v) -> long long {
    const int x0 = int(u) - 2, y0 = int(v) - 2;
    if (u < 0 || v < 0 || x0 < 0 || y0 < 0 || x0 + 5 > width || y0 + 5 > height) return -1;
    const COLORREF c = want[size_t(y0) * width + x0];
    for (int y = y0; y < y0 + 5; ++y)
      for (int x = x0; x < x0 + 5; ++x)
        if (want[size_t(y) * width + x] != c) return -1;
    return c;
  };
  int checked = 0, wrong = 0;
  std::string first;
  auto compare = [&](const Capture& shot, bool record) {
    checked = wrong = 0;
    for (int y = shown.top; y < shown.bottom; ++y) {
      for (int x = shown.left; x < shown.right; ++x) {
        const double u = (x - shown_window.left + 0.5) * sx - 0.5 - (image.left - told_window.left);
        const double v = (y - shown_window.top + 0.5) * sy - 0.5 - (image.top - told_window.top);
        const long long c = uniform_around(u, v);
        if (c < 0) continue;
        ++checked;
        const COLORREF got = shot.At(x, y);
        if (got == COLORREF(c)) continue;
        if (wrong++ == 0 && record) {
          std::ostringstream out;
          out << "(" << x - shown.left << "," << y - shown.top << ") is " << Hex(got) << ", want "
              << Hex(COLORREF(c));
          first = out.str();
        }
      }
    }
  };
  Capture shot;
  e2e::WaitFor(
      [&] {
        e2e::AsDpiAwareObserver([&] { shot = e2e::CaptureScreen(shown); });
        compare(shot, false);
        return wrong == 0;
      },
      10000);
  compare(shot, true);
  const int area = (shown.right - shown.left) * (shown.bottom - shown.top);
  EXPECT_GT(checked, area / 2) << "too few places of one colour to compare, of " << area;
  EXPECT_EQ(wrong, 0) << "of " << checked << " screen pixels compared; the first at " << first;
}

TEST_F(WindowPixels, BannerFillsThePictureAreaEdgeToEdge) {
  // The picture area is the panel less its 2-pixel frame on every side.
  const RECT panel = e2e::WindowRectOf(window_.panel);
  const RECT image = e2e::WindowRectOf(window_.image);
  const RECT inside{panel.left + 2, panel.top + 2, panel.right - 2, panel.bottom - 2};
  ASSERT_TRUE(EqualRect(&image, &inside)) << "picture area (" << image.left << "," << image.top << ")-("
                                          << image.right << "," << image.bottom << ")";
  const int width = image.right - image.left;
  const int height = image.bottom - image.top;
  // The picture area as laid out for the text height the launcher measures:
  // as stored (13), rescaled by 16/13 and by 12/13.
  const struct {
    int text_height, width, height;
  } kPictureAreas[] = {{13, 538, 149}, {16, 663, 184}, {12, 496, 137}};
  const int text_height = e2e::StoredFontTextHeight();
  bool known = false;
  for (const auto& area : kPictureAreas) {
    if (area.text_height != text_height) continue;
    known = true;
    EXPECT_EQ(width, area.width);
    EXPECT_EQ(height, area.height);
  }
  EXPECT_TRUE(known) << "no picture area for a text height of " << text_height;

  const std::string banner_file = e2e::ReadFileBytes(e2e::BannerPath());
  ASSERT_FALSE(banner_file.empty()) << "cannot read the banner " << e2e::BannerPath();
  const std::vector<COLORREF> want = StretchedBanner(banner_file, width, height);
  ASSERT_EQ(want.size(), static_cast<size_t>(width) * static_cast<size_t>(height)) << "cannot stretch the banner";
  // The panel's face colour appears nowhere in the stretched banner, so a
  // face pixel on the screen can only be the panel showing through.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (COLORREF c : want) ASSERT_NE(c, face) << "the banner itself holds the button-face colour";

  if (e2e::UnawareProgramsStretched()) {
    ExpectStretchedBanner(window_.form, image, want);
    return;
  }

  Capture shot;
  auto differences = [&] {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += shot.At(image.left + x, image.top + y) != want[y * width + x];
    return n;
  };
  e2e::WaitFor(
      [&] {
        shot = e2e::CaptureScreen(inside);
        return differences() == 0;
      },
      10000);

  int face_pixels = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF got = shot.At(image.left + x, image.top + y);
      if (got == face) ++face_pixels;
      if (first_x < 0 && got != want[y * width + x]) {
        first_x = x;
        first_y = y;
      }
    }
  }
  EXPECT_EQ(differences(), 0) << "pixels that differ from the stretched banner; the first at (" << first_x << ","
                              << first_y << ") is "
                              << (first_x < 0 ? "" : Hex(shot.At(image.left + first_x, image.top + first_y)))
                              << ", want " << (first_x < 0 ? "" : Hex(want[first_y * width + first_x]));
  EXPECT_EQ(face_pixels, 0) << "pixels of the panel's face show inside its frame";
}

}  // namespace
