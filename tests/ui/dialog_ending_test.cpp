// How the message dialog ends, inside the test program's own process: the
// dialog is built by the class layer over an owner form, both windows are
// watched from outside the class layer (the owner subclassed, the dialog
// subclassed as it is created), and the dialog is answered with real input
// from another thread. What no one can see from outside the process is
// recorded in order, as it happens: the owner enabled again strictly before
// the dialog is hidden, and the owner active, with the foreground the dialog
// had, by the time the dialog goes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "form_resource.h"
#include "harness.h"
#include "two_button_form.h"
#include "ui/dialogs.h"

namespace {

// What the watches saw, in order.
struct Record {
  std::vector<std::string> events;
  HWND owner = nullptr;
  std::atomic<HWND> dialog{nullptr};
  WNDPROC owner_procedure = nullptr;
  WNDPROC dialog_procedure = nullptr;
  HWND foreground_when_hidden = nullptr;
  HWND active_when_hidden = nullptr;
};
Record* g_record = nullptr;

LRESULT CALLBACK WatchOwner(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ENABLE) g_record->events.push_back(wparam ? "owner enabled" : "owner disabled");
  return CallWindowProcA(g_record->owner_procedure, hwnd, message, wparam, lparam);
}

LRESULT CALLBACK WatchDialog(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_WINDOWPOSCHANGED) {
    const UINT flags = reinterpret_cast<const WINDOWPOS*>(lparam)->flags;
    if (flags & SWP_SHOWWINDOW) g_record->events.push_back("dialog shown");
    if (flags & SWP_HIDEWINDOW) {
      g_record->events.push_back("dialog hidden");
      g_record->foreground_when_hidden = GetForegroundWindow();
      g_record->active_when_hidden = GetActiveWindow();
    }
  } else if (message == WM_NCDESTROY) {
    g_record->events.push_back("dialog destroyed");
  }
  return CallWindowProcA(g_record->dialog_procedure, hwnd, message, wparam, lparam);
}

// The dialog is subclassed as it is created, before its first message.
LRESULT CALLBACK CatchTheDialog(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && !g_record->dialog) {
    HWND hwnd = reinterpret_cast<HWND>(wparam);
    if (e2e::ClassOf(hwnd) == "#32770") {
      g_record->dialog_procedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchDialog)));
      g_record->dialog = hwnd;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

struct Road {
  const char* name;
  ui::TModalResult result;
  // Answers the open dialog as a person does; false when it could not.
  bool (*answer)(HWND dialog);
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

bool ClickButton(HWND dialog, const char* caption) {
  HWND button = e2e::FindButton(dialog, caption);
  if (!button) return false;
  e2e::ClickCentre(button);
  return true;
}

const Road kRoads[] = {
    {"Cancel", ui::mrCancel, [](HWND dialog) { return ClickButton(dialog, "Cancel"); }},
    {"Retry", ui::mrRetry, [](HWND dialog) { return ClickButton(dialog, "&Retry"); }},
    {"CloseBox", ui::mrCancel,
     [](HWND dialog) {
       POINT close{};
       if (!e2e::FindHitTestArea(dialog, HTCLOSE, &close)) return false;
       e2e::Click(close.x, close.y);
       return true;
     }},
};

// The other thread: once the dialog is shown in front with the focus on its
// first button, the answer.
struct Answerer {
  const Road* road = nullptr;
  DWORD dialog_thread = 0;
  bool in_front = false;
  bool answered = false;
};

DWORD WINAPI Answer(void* data) {
  auto* answerer = static_cast<Answerer*>(data);
  answerer->in_front = e2e::WaitFor([&] {
    HWND dialog = g_record->dialog;
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    return dialog && IsWindowVisible(dialog) && GetForegroundWindow() == dialog &&
           GetGUIThreadInfo(answerer->dialog_thread, &gui) && gui.hwndFocus &&
           gui.hwndFocus == e2e::FindButton(dialog, "Cancel");
  });
  if (answerer->in_front) answerer->answered = answerer->road->answer(g_record->dialog);
  return 0;
}

class DialogEnding : public ::testing::TestWithParam<Road> {};

TEST_P(DialogEnding, TheOwnerIsEnabledAndActiveBeforeTheDialogIsHidden) {
  const Road& road = GetParam();
  Record record;
  g_record = &record;

  TTwoButtonForm form;
  ui::LoadError error;
  const ui_tests::FormResource layout = ui_tests::FindFormResource("TTWOBUTTONFORM");
  ASSERT_TRUE(layout.data) << "no layout resource";
  ASSERT_TRUE(form.Load(layout.data, layout.size, nullptr, &error)) << error.message;
  record.owner = form.Handle();
  form.Show();
  SetForegroundWindow(record.owner);
  ASSERT_TRUE(e2e::WaitFor([&] { return GetForegroundWindow() == record.owner; })) << "the owner is not in front";
  record.owner_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(record.owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchOwner)));
  HHOOK hook = SetWindowsHookExA(WH_CBT, CatchTheDialog, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);

  Answerer answerer;
  answerer.road = &road;
  answerer.dialog_thread = GetCurrentThreadId();
  HANDLE thread = CreateThread(nullptr, 0, Answer, &answerer, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const ui::TModalResult result =
      ui::MessageDlg(record.owner, "Answer?", ui::TMsgDlgType::mtConfirmation, ui::mbRetry | ui::mbCancel, 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  UnhookWindowsHookEx(hook);

  ASSERT_TRUE(answerer.in_front) << "the dialog never stood in front with its buttons";
  ASSERT_TRUE(answerer.answered) << "the dialog could not be answered";
  EXPECT_EQ(result, road.result);
  const std::vector<std::string> expected = {"owner disabled", "dialog shown", "owner enabled", "dialog hidden",
                                             "dialog destroyed"};
  EXPECT_EQ(record.events, expected);
  EXPECT_EQ(record.active_when_hidden, record.owner) << "the owner was not active when the dialog was hidden";
  EXPECT_EQ(record.foreground_when_hidden, record.owner)
      << "the dialog had the foreground, and the owner did not have it back when the dialog was hidden";
  EXPECT_EQ(GetActiveWindow(), record.owner);
  EXPECT_EQ(GetForegroundWindow(), record.owner);
  EXPECT_TRUE(IsWindowEnabled(record.owner));
  SetWindowLongPtrA(record.owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record.owner_procedure));
  g_record = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Roads, DialogEnding, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& param_info) { return param_info.param.name; });

}  // namespace
