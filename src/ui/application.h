// The application object: its zero-size window, the main form's lifetime and
// the message loop; and the start and the end of the process around them.
#pragma once

#include <windows.h>

#include <string>

#include "ui/forms.h"

namespace ui {

// The application: its zero-size window carries the taskbar button, the
// title and the program icon; it runs the message loop of the main form.
class TApplication {
 public:
  TApplication();
  // Ends the main form (DestroyMainForm), then the application window.
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize() {}
  // Creates a form from the layout resource named after its class, in
  // capitals ("TFORM1"). The first form created becomes the main form.
  template <typename T>
  void CreateForm(T** reference) {
    T* form = new T();
    *reference = form;
    BuildFormFromResource(form, form->ClassName());
  }
  void Run();
  void Terminate();
  void Minimize();
  void Restore();

  HWND Handle() const { return handle_; }
  TForm* MainForm() const { return main_form_; }

  // The taskbar button goes with the main form's visibility.
  void MainFormShowing(bool showing);
  // Runs the message loop until a quit request comes or done(data) is true.
  // Each message is offered first to the window it is for and to its
  // parents (PreTranslateUpTheParents: the form's keys, a modal dialog's);
  // one that none took is translated and dispatched.
  void ProcessMessages(bool (*done)(void* data), void* data);

 private:
  // Finds the layout resource of the form's class, builds the form from it
  // and takes it as the main form if it is the first; a missing or damaged
  // layout ends the process.
  void BuildFormFromResource(TForm* form, const char* class_name);
  // The one way the main form ends, at the end of the run, at the end of a
  // session and after a failed start: detached from the application first,
  // so that nothing of the application leads to it any more (the activation
  // the system gives the application window when the form's window goes
  // hands nothing back to it); then deleted, which unbinds its window from
  // it before destroying it.
  void DestroyMainForm();
  [[noreturn]] void FailStartUp(const std::string& message);
  [[noreturn]] void EndSession();
  static LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

  HWND handle_ = nullptr;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  // The show request the process was started with.
  int startup_show_ = SW_SHOWDEFAULT;
};

extern TApplication* Application;

// Sets up the process before the program body runs: the floating-point
// unit, the DLL search path, the screen and the application object.
void StartUp();
// Ends the process after the program body: destroys the application and
// its forms, then exits with code 0.
[[noreturn]] void Finish();

}  // namespace ui
