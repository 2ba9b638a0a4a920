#include "ui/application.h"

#include "core/taskbar_title/title.h"
#include "ui/message_loop.h"
#include "ui/process.h"
#include "ui/screen.h"

namespace ui {

TApplication* Application = nullptr;

namespace {

const char kAppWindowClass[] = "TApplication";

// The system's ANSI code page: its lead bytes and its own lower-casing, which
// takes a double-byte character as one.
bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }
void LowerAnsi(char* text, unsigned length) { CharLowerBuffA(text, length); }
const core::CodePage kAnsiCodePage = {IsAnsiLeadByte, LowerAnsi};

std::string ModuleTitle() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return core::ApplicationTitle(std::string(path, length), kAnsiCodePage);
}

int StartupShowRequest() {
  STARTUPINFOA info{};
  info.cb = sizeof(info);
  GetStartupInfoA(&info);
  return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

void WriteError(const std::string& message) {
  const std::string line = message + "\r\n";
  OutputDebugStringA(line.c_str());
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

}  // namespace

TApplication::TApplication() : startup_show_(StartupShowRequest()) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = AppWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "MAINICON");
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kAppWindowClass;
  RegisterClassExA(&wc);
  // Zero size: never seen on the screen, it carries the taskbar button.
  handle_ = CreateWindowExA(0, kAppWindowClass, ModuleTitle().c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, instance, this);
}

TApplication::~TApplication() {
  DestroyMainForm();
  if (handle_) DestroyWindow(handle_);
}

void TApplication::DestroyMainForm() {
  TForm* form = main_form_;
  main_form_ = nullptr;
  delete form;
}

void TApplication::BuildFormFromResource(TForm* form, const char* class_name) {
  std::string resource = class_name;
  CharUpperBuffA(&resource[0], static_cast<DWORD>(resource.size()));
  HRSRC found = FindResourceA(nullptr, resource.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  LoadError error;
  if (!data) error.message = "resource not found";
  else if (form->Load(static_cast<const std::uint8_t*>(data), SizeofResource(nullptr, found), this, &error)) {
    if (!main_form_) main_form_ = form;
    return;
  }
  // The form is ours until it is built: one that failed is freed here, with
  // whatever of its windows exists, before the start fails.
  delete form;
  FailStartUp(resource + ": " + error.message);
}

void TApplication::FormShowing(const TForm* form, bool showing) {
  if (form == main_form_) ShowWindow(handle_, showing ? SW_SHOWNA : SW_HIDE);
}

bool TApplication::CloseForm(const TForm* form) {
  if (form != main_form_) return false;
  Terminate();
  return true;
}

void TApplication::EndSession() {
  // Windows may end the process at any time once every program has answered
  // WM_ENDSESSION, so the message loop may never see another message: the
  // program ends before it answers, as it does after its loop. The main form
  // goes first, with its window, its controls and any dialog it owns; then
  // the process exits with code 0. The application object and its window,
  // whose procedure is running this, are not destroyed from inside it: the
  // end of the process takes them.
  DestroyMainForm();
  ExitProcess(0);
}

void TApplication::FailStartUp(const std::string& message) {
  // A damaged layout is a damaged program file: say so where a developer
  // looks, show no half-built window, and end with a failure code.
  WriteError("cannot build the window: " + message);
  DestroyMainForm();
  if (handle_) DestroyWindow(handle_);
  ExitProcess(1);
}

void TApplication::Run() {
  if (!main_form_) return;
  if (startup_show_ == SW_SHOWMAXIMIZED) main_form_->SetWindowState(TWindowState::wsMaximized);
  else if (startup_show_ == SW_SHOWMINNOACTIVE) main_form_->SetWindowState(TWindowState::wsMinimized);
  if (main_form_->WindowState() == TWindowState::wsMinimized) Minimize();
  else main_form_->Show();
  RunMessageLoop(nullptr, nullptr);
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

void TApplication::Minimize() {
  ShowWindow(handle_, SW_SHOWMINNOACTIVE);
}

void TApplication::Restore() {
  ShowWindow(handle_, SW_RESTORE);
  if (main_form_ && main_form_->WindowState() == TWindowState::wsMinimized) {
    main_form_->SetWindowState(TWindowState::wsNormal);
    main_form_->Show();
  }
}

LRESULT CALLBACK TApplication::AppWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TApplication*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->handle_ = hwnd;
  }
  auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->handle_ = nullptr;
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  return self->WindowProc(message, wparam, lparam);
}

LRESULT TApplication::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The taskbar button's commands arrive here.
      switch (wparam & 0xFFF0) {
        case SC_RESTORE:
          Restore();
          return 0;
        case SC_MINIMIZE:
          Minimize();
          return 0;
        case SC_CLOSE:
          if (main_form_) main_form_->Close();
          return 0;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      if (main_form_) main_form_->Close();
      return 0;
    case WM_SETFOCUS:
    case WM_ACTIVATE:
      // Never keep the focus on the invisible window: hand it to the form.
      if ((message == WM_SETFOCUS || LOWORD(wparam) != WA_INACTIVE) && main_form_ && main_form_->IsShown() &&
          IsWindowEnabled(main_form_->Handle()) && !IsIconic(handle_))
        SetActiveWindow(main_form_->Handle());
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) EndSession();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(handle_, message, wparam, lparam);
}

void StartUp() {
  ApplyProcessPolicy();
  Screen = new TScreen();
  Application = new TApplication();
}

void Finish() {
  // The application destroys its forms with their windows and controls.
  delete Application;
  Application = nullptr;
  delete Screen;
  Screen = nullptr;
  ExitProcess(0);
}

}  // namespace ui
