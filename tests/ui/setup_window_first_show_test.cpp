// Where the setup window is while it comes up, inside the test program's own
// process: the launcher's main form (TForm1, built from the launcher's own
// stored layout, TFORM1) is created, placed and shown by the application
// object as the launcher's WinMain has it, and its window is watched from
// its creation on (subclassed as it is created, before its first message).
// Every change of its place, size or visibility is recorded in order with the
// rectangle and visibility it leaves, so that no moment in which the window
// could be seen falls between two looks: the window must never be visible
// anywhere but at its final rectangle, and that one is where the placement
// rule puts a window of its outer size on this screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "launcher/Unit1.h"
#include "ui/application.h"
#include "ui/screen.h"
#include "worked_placements.h"

namespace {

// One moment of the window: what happened, and the rectangle and visibility
// the window had right after (before, for a request that is still to be
// carried out: a WINDOWPOSCHANGING or a WM_SHOWWINDOW).
struct Moment {
  std::string what;
  RECT rect;
  bool visible;
};

struct Record {
  std::vector<Moment> moments;
  HWND form = nullptr;
  WNDPROC form_procedure = nullptr;
  bool shown = false;  // a WINDOWPOSCHANGED that showed the window came
};
Record* g_record = nullptr;

std::string PositionFlags(UINT flags) {
  std::string text;
  if (!(flags & SWP_NOMOVE)) text += " move";
  if (!(flags & SWP_NOSIZE)) text += " size";
  if (flags & SWP_SHOWWINDOW) text += " SHOW";
  if (flags & SWP_HIDEWINDOW) text += " HIDE";
  return text.empty() ? " -" : text;
}

void Note(HWND hwnd, const std::string& what) {
  Moment moment{what, {}, (GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0};
  GetWindowRect(hwnd, &moment.rect);
  g_record->moments.push_back(moment);
}

LRESULT CALLBACK WatchForm(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      Note(hwnd, "WINDOWPOSCHANGING" + PositionFlags(reinterpret_cast<const WINDOWPOS*>(lparam)->flags));
      break;
    case WM_SHOWWINDOW:
      Note(hwnd, wparam ? "WM_SHOWWINDOW show" : "WM_SHOWWINDOW hide");
      break;
    default:
      break;
  }
  const LRESULT result = CallWindowProcA(g_record->form_procedure, hwnd, message, wparam, lparam);
  switch (message) {
    case WM_WINDOWPOSCHANGED: {
      const UINT flags = reinterpret_cast<const WINDOWPOS*>(lparam)->flags;
      Note(hwnd, "WINDOWPOSCHANGED" + PositionFlags(flags));
      // The show the application gives its main form: the window is up the
      // way the program brings it up once what the show posted is handled.
      if ((flags & SWP_SHOWWINDOW) && !g_record->shown) {
        g_record->shown = true;
        PostQuitMessage(0);
      }
      break;
    }
    case WM_STYLECHANGED:
      if (wparam == static_cast<WPARAM>(GWL_STYLE)) {
        const auto* change = reinterpret_cast<const STYLESTRUCT*>(lparam);
        if ((change->styleOld ^ change->styleNew) & WS_VISIBLE) Note(hwnd, "WM_STYLECHANGED WS_VISIBLE");
      }
      break;
    default:
      break;
  }
  return result;
}

// The form's window is subclassed as it is created, and the rectangle and
// visibility it is created with are the first moment.
LRESULT CALLBACK CatchTheForm(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && !g_record->form) {
    HWND hwnd = reinterpret_cast<HWND>(wparam);
    if (e2e::ClassOf(hwnd) == "TForm1") {
      const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lparam)->lpcs;
      g_record->moments.push_back(Moment{"created",
                                         {create->x, create->y, create->x + create->cx, create->y + create->cy},
                                         (create->style & WS_VISIBLE) != 0});
      g_record->form_procedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchForm)));
      g_record->form = hwnd;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::string Describe(const RECT& r) {
  char text[64];
  std::snprintf(text, sizeof(text), "(%ld,%ld) %ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return text;
}

std::string Describe(const std::vector<Moment>& moments) {
  std::string text;
  for (const Moment& m : moments)
    text += "  " + m.what + std::string(m.what.size() < 34 ? 34 - m.what.size() : 1, ' ') + Describe(m.rect) +
            (m.visible ? "  visible" : "  hidden") + "\n";
  return text;
}

// The test gives up on a show that never comes: the message loop ends.
void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

TEST(SetupWindowFirstShow, NeverSeenAnywhereButWhereTheRulePlacesIt) {
  // The screen of this run, as its virtual desktop gives it.
  SIZE screen{0, 0};
  std::sscanf(e2e::Env("E2E_SCREEN").c_str(), "%ldx%ld", &screen.cx, &screen.cy);
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.cx);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.cy);

  Record record;
  g_record = &record;
  HHOOK hook = SetWindowsHookExA(WH_CBT, CatchTheForm, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const UINT_PTR give_up = SetTimer(nullptr, 0, e2e::kTimeoutMs, GiveUp);

  // WinMain's body, up to the end of the message loop: the loop ends once
  // the show has come and what was queued before it has been handled.
  ui::StartUp();
  ui::Application->Initialize();
  ui::Application->CreateForm(&Form1);
  ui::Application->Run();

  KillTimer(nullptr, give_up);
  UnhookWindowsHookEx(hook);
  ASSERT_NE(record.form, nullptr) << "no TForm1 window was created";
  RECT final_rect{};
  GetWindowRect(record.form, &final_rect);
  const bool visible_at_end = IsWindowVisible(record.form) != FALSE;
  SetWindowLongPtrA(record.form, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record.form_procedure));
  delete ui::Application;
  ui::Application = nullptr;
  Form1 = nullptr;
  delete ui::Screen;
  ui::Screen = nullptr;
  g_record = nullptr;

  std::printf("the setup window, from its creation to its show:\n%s  final: %s\n", Describe(record.moments).c_str(),
              Describe(final_rect).c_str());
  ASSERT_TRUE(record.shown) << "the window was never shown";
  EXPECT_TRUE(visible_at_end);
  for (const Moment& m : record.moments) {
    EXPECT_FALSE(m.visible && !EqualRect(&m.rect, &final_rect))
        << "visible at " << Describe(m.rect) << " (" << m.what << "), away from its final " << Describe(final_rect);
  }

  const SIZE outer{final_rect.right - final_rect.left, final_rect.bottom - final_rect.top};
  RECT worked{};
  ASSERT_TRUE(e2e::WorkedPlacement(screen, outer, &worked))
      << "no worked placement for a " << e2e::DescribePlacementKey(screen, outer);
  EXPECT_TRUE(EqualRect(&final_rect, &worked))
      << "shown at " << Describe(final_rect) << ", the rule places it at " << Describe(worked);
}

}  // namespace
