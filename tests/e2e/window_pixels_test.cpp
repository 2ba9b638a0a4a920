// What the setup window looks like on the screen, read back pixel by pixel:
// the panel's two bevels in the system's colours, and the banner picture
// stretched over the whole picture area.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

TEST_F(WindowPixels, PanelBevelsInTheSystemColours) {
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

TEST_F(WindowPixels, BannerFillsThePictureAreaEdgeToEdge) {
  // The picture area is the panel less its 2-pixel frame on every side.
  const RECT panel = e2e::WindowRectOf(window_.panel);
  const RECT image = e2e::WindowRectOf(window_.image);
  const RECT inside{panel.left + 2, panel.top + 2, panel.right - 2, panel.bottom - 2};
  ASSERT_TRUE(EqualRect(&image, &inside)) << "picture area (" << image.left << "," << image.top << ")-("
                                          << image.right << "," << image.bottom << ")";
  const int width = image.right - image.left;
  const int height = image.bottom - image.top;
  if (e2e::Scenario() == "dpi120") {
    EXPECT_EQ(width, 663);
    EXPECT_EQ(height, 184);
  } else if (e2e::Scenario() == "font") {
    EXPECT_EQ(width, 538);
    EXPECT_EQ(height, 149);
  }

  const std::string banner_file = e2e::ReadFileBytes(e2e::BannerPath());
  ASSERT_FALSE(banner_file.empty()) << "cannot read the banner " << e2e::BannerPath();
  const std::vector<COLORREF> want = StretchedBanner(banner_file, width, height);
  ASSERT_EQ(want.size(), static_cast<size_t>(width) * static_cast<size_t>(height)) << "cannot stretch the banner";
  // The panel's face colour appears nowhere in the stretched banner, so a
  // face pixel on the screen can only be the panel showing through.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (COLORREF c : want) ASSERT_NE(c, face) << "the banner itself holds the button-face colour";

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
