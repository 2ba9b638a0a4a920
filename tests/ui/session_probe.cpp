// A program of the class layer alone, which the tests of the end of a
// session (session_end_test.cpp) start as the end-to-end tests start the
// launcher: the two-button form is its main form, and &Quit asks with the
// message dialog (Cancel, Retry), as Exit Setup does. It writes down, one
// line each in record.txt in its working directory, what it acts on and
// what of its teardown no person could see:
//   answer: Retry       the dialog answered Retry (the launcher would start
//                       the setup program now)
//   answer: Cancel      the dialog answered Cancel
//   teardown: activated MESSAGE     once the session ends, the main form's
//                       window was activated or given the focus
//   teardown: destroyed while the main form     its window went while the
//                       application still led to it
#include <windows.h>

#include <string>

#include "two_button_form.h"
#include "ui/application.h"
#include "ui/dialogs.h"

namespace {

TTwoButtonForm* Form = nullptr;
WNDPROC g_application_procedure = nullptr;
WNDPROC g_form_procedure = nullptr;
bool g_session_ends = false;

// Written through at once: the process may end with the next call.
void Record(const std::string& line) {
  HANDLE file = CreateFileA("record.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Both watches see their window's messages before the class layer does.
LRESULT CALLBACK WatchApplication(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ENDSESSION && wparam) g_session_ends = true;
  return CallWindowProcA(g_application_procedure, hwnd, message, wparam, lparam);
}

LRESULT CALLBACK WatchForm(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_session_ends) {
    if (message == WM_DESTROY && ui::Application && ui::Application->MainForm())
      Record("teardown: destroyed while the main form");
    const bool activated = (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) ||
                           (message == WM_NCACTIVATE && wparam) || message == WM_SETFOCUS;
    if (activated) Record("teardown: activated " + std::to_string(message));
  }
  return CallWindowProcA(g_form_procedure, hwnd, message, wparam, lparam);
}

WNDPROC Watch(HWND hwnd, WNDPROC watch) {
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch)));
}

void AskToQuit() {
  const ui::TModalResult answer =
      ui::MessageDlg(Form->Handle(), "Quit the probe?", ui::TMsgDlgType::mtConfirmation, ui::mbRetry | ui::mbCancel, 0);
  Record(answer == ui::mrRetry ? "answer: Retry" : "answer: Cancel");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::StartUp();
  ui::Application->Initialize();
  ui::Application->CreateForm(&Form);
  Form->OnQuit = AskToQuit;
  g_application_procedure = Watch(ui::Application->Handle(), WatchApplication);
  g_form_procedure = Watch(Form->Handle(), WatchForm);
  ui::Application->Run();
  ui::Finish();
}
