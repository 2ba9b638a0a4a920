/*
 * Copies a rectangle of the screen into a 32-bit memory bitmap and stores it as COLORREFs, row by
 * row, the order in which Capture::At looks pixels up.
 */
#include "screen_capture.h"

namespace e2e {

Capture CaptureScreen(const RECT& r) {
  Capture c;
  c.left = r.left;
  c.top = r.top;
  c.width = r.right - r.left;
  c.height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = c.width;
  // A negative height puts the top row first; a positive one would turn the picture upside down.
  bi.bmiHeader.biHeight = -c.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, c.width, c.height, screen, c.left, c.top, SRCCOPY);
  // GDI may still hold the blit in its batch, and bits is read directly below.
  GdiFlush();
  c.pixels.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  const auto* p = static_cast<const DWORD*>(bits);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const DWORD v = p[i];  // 0x00RRGGBB
    c.pixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return c;
}

}  // namespace e2e
