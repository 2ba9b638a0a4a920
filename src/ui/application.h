// The application object: its zero-size window, the main form's lifetime and
// its message loop; and the start and the end of the process around them.
#pragma once

#include <windows.h>

#include <string>

#include "ui/forms.h"

namespace ui {

// The application: its zero-size window carries the taskbar button, the
// title and the program icon; it runs the message loop of the main form.
class TApplication : private TFormHost {
 public:
  TApplication();
  // Ends the main form (DestroyMainForm), then the application window.
  ~TApplication() override;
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
  // Shows the main form as the process was asked to start, then runs the
  // message loop until a quit request comes.
  void Run();
  void Terminate();
  void Minimize();
  void Restore();

  HWND Handle() const { return handle_; }
  TForm* MainForm() const { return main_form_; }

 private:
  // What the forms it builds ask of it: its window owns theirs; the taskbar
  // button goes with the main form's visibility; closing the main form ends
  // the application.
  HWND OwnerWindow() const override { return handle_; }
  void FormShowing(const TForm* form, bool showing) override;
  bool CloseForm(const TForm* form) override;

  // Finds the layout resource of the form's class, builds the form from it
  // and takes it as the main form if it is the first. A missing or damaged
  // layout frees the form and ends the process.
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
  // The show request the process was started with.
  int startup_show_ = SW_SHOWDEFAULT;
};

extern TApplication* Application;

// Sets up the process before the program body runs: the process-wide
// policy (process.h), the screen and the application object.
void StartUp();
// Ends the process after the program body: destroys the application and
// its forms, then exits with code 0.
[[noreturn]] void Finish();

}  // namespace ui
