/*
 * Takes the same readings of the screen and of windows from two points of view: on the calling
 * thread, and on a short-lived thread switched to per-monitor DPI awareness. The observer's
 * functions fill their result on the calling thread first and let a callback run by
 * AsDpiAwareObserver overwrite it, so the caller's own view remains where the switch is
 * impossible. Comparing the two resolutions tells whether windows are stretched.
 */
#include "dpi_views.h"

namespace e2e {

namespace {

using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));

DWORD WINAPI AwareThread(LPVOID arg) {
  const auto set = reinterpret_cast<SetThreadDpiAwarenessContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetThreadDpiAwarenessContext")));
  // The context call returns null when it is refused, so the V2 context falls back to the older
  // per-monitor one. Code 1 means the callback was not run.
  if (!set || (!set(kPerMonitorAwareV2) && !set(kPerMonitorAware))) return 1;
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

int PixelsPerInchOfScreen() {
  HDC screen = GetDC(nullptr);
  const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return ppi;
}

SIZE ScreenOfMetrics() { return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace

int SeenPixelsPerInch() { return PixelsPerInchOfScreen(); }

SIZE SeenScreen() { return ScreenOfMetrics(); }

bool AsDpiAwareObserver(const std::function<void()>& look) {
  HANDLE thread = CreateThread(nullptr, 0, AwareThread, const_cast<std::function<void()>*>(&look), 0, nullptr);
  if (!thread) return false;
  // The thread uses `look`, and through it the caller's locals, by address, so the wait has no
  // limit: returning earlier would leave it writing to a dead stack frame.
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return code == 0;
}

int ScreenPixelsPerInch() {
  int ppi = PixelsPerInchOfScreen();
  AsDpiAwareObserver([&] { ppi = PixelsPerInchOfScreen(); });
  return ppi;
}

SIZE ScreenSize() {
  SIZE size = ScreenOfMetrics();
  AsDpiAwareObserver([&] { size = ScreenOfMetrics(); });
  return size;
}

RECT PhysicalWindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  AsDpiAwareObserver([&] { GetWindowRect(hwnd, &r); });
  return r;
}

int StoredFontTextHeight() {
  // The stored height at each resolution a program is told, worked by hand:
  // -11 at 96; -11 x 120 / 96 = -13.75, to -14 at 120.
  const struct {
    int pixels_per_inch, height;
  } kHeights[] = {{96, -11}, {120, -14}};
  const int seen = SeenPixelsPerInch();
  int height = 0;
  for (const auto& h : kHeights)
    if (h.pixels_per_inch == seen) height = h.height;
  // A resolution that is not in the table gives 0, not a guess.
  if (height == 0) return 0;
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{};
  GetTextExtentPoint32A(screen, "0", 1, &size);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return size.cy;
}

bool UnawareProgramsStretched() { return ScreenPixelsPerInch() != SeenPixelsPerInch(); }

}  // namespace e2e
