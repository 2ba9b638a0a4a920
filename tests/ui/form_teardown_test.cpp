// The class layer's teardown, inside the test program's own process: a form
// built from a layout, its window watched from outside the class layer
// (subclassed), then deleted, by itself or with the application whose main
// form it is. The derived form's destructor runs first; after it, no message
// may reach the window while the window still leads to the half-destroyed
// object. The application detaches its main form before the form's window
// goes, so that the activation the system hands to the application window
// meanwhile goes back into no dying window.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/form_file/form_stream.h"
#include "two_button_form.h"
#include "ui/application.h"
#include "ui/forms.h"
#include "ui/window.h"

namespace {

bool g_derived_gone = false;
std::vector<UINT> g_reached_while_bound;
WNDPROC g_form_procedure = nullptr;

class TProbeForm : public ui::TForm {
 public:
  ~TProbeForm() override { g_derived_gone = true; }
  const char* ClassName() const override { return "TProbeForm"; }
  const ui::PublishedField* PublishedFields(std::size_t* count) const override {
    *count = 0;
    return nullptr;
  }
  const ui::PublishedMethod* PublishedMethods(std::size_t* count) const override {
    *count = 0;
    return nullptr;
  }
};

// Sees every message before the class layer does. The window leads to the
// form through its procedure's pointer, and the message loop finds the form
// through its binding.
LRESULT CALLBACK Watch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool bound = GetWindowLongPtrA(hwnd, GWLP_USERDATA) != 0 || ui::TWindowBase::FromHandle(hwnd) != nullptr;
  if (g_derived_gone && bound) g_reached_while_bound.push_back(message);
  return CallWindowProcA(g_form_procedure, hwnd, message, wparam, lparam);
}

std::vector<std::uint8_t> ProbeLayout() {
  core::Object form;
  form.class_name = "TProbeForm";
  form.name = "ProbeForm";
  form.properties = {{"Caption", core::Value::String("Probe")},
                     {"ClientWidth", core::Value::Int(200)},
                     {"ClientHeight", core::Value::Int(100)}};
  return core::WriteFormStream(form);
}

TEST(FormTeardown, NoMessageReachesTheFormOnceItsDerivedPartIsGone) {
  const std::vector<std::uint8_t> stream = ProbeLayout();
  auto* form = new TProbeForm();
  ui::LoadError error;
  ASSERT_TRUE(form->Load(stream.data(), stream.size(), nullptr, &error)) << error.message;
  HWND hwnd = form->Handle();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(ui::TWindowBase::FromHandle(hwnd), form) << "the message loop cannot find the form";
  // Shown and active, as the setup window is when the program ends: its
  // destruction then deactivates it and takes the focus away too.
  form->Show();
  SetForegroundWindow(hwnd);
  g_form_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
  ASSERT_NE(g_form_procedure, nullptr);

  delete form;
  EXPECT_TRUE(g_derived_gone);
  EXPECT_FALSE(IsWindow(hwnd)) << "the form's window outlived the form";
  EXPECT_TRUE(g_reached_while_bound.empty()) << g_reached_while_bound.size()
                                             << " message(s) reached the half-destroyed form, the first "
                                             << (g_reached_while_bound.empty() ? 0 : g_reached_while_bound[0]);
}

// What reaches the main form's window once the application's teardown began.
struct Teardown {
  bool began = false;
  bool main_form_at_destroy = true;  // the application still led to the form when its window went
  std::vector<UINT> activations;     // activation and focus given to the dying window
};
Teardown g_teardown;
WNDPROC g_main_form_procedure = nullptr;

LRESULT CALLBACK WatchTeardown(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_teardown.began) {
    if (message == WM_DESTROY) g_teardown.main_form_at_destroy = ui::Application->MainForm() != nullptr;
    const bool activated = (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) ||
                           (message == WM_NCACTIVATE && wparam) || message == WM_SETFOCUS;
    if (activated) g_teardown.activations.push_back(message);
  }
  return CallWindowProcA(g_main_form_procedure, hwnd, message, wparam, lparam);
}

TEST(FormTeardown, TheApplicationDetachesItsMainFormBeforeItsWindowGoes) {
  ui::StartUp();
  TTwoButtonForm* form = nullptr;
  ui::Application->CreateForm(&form);
  ASSERT_EQ(ui::Application->MainForm(), form);
  HWND hwnd = form->Handle();
  ASSERT_NE(hwnd, nullptr);
  // Shown and active, its first button focused, as the setup window is when
  // the program ends: its destruction hands the activation on to the
  // application window.
  form->Show();
  SetForegroundWindow(hwnd);
  ASSERT_EQ(GetActiveWindow(), hwnd);
  g_main_form_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchTeardown)));
  ASSERT_NE(g_main_form_procedure, nullptr);

  // The end of the run: the application ends its main form, then its window.
  g_teardown.began = true;
  delete ui::Application;
  ui::Application = nullptr;
  EXPECT_FALSE(IsWindow(hwnd)) << "the form's window outlived the application";
  EXPECT_FALSE(g_teardown.main_form_at_destroy) << "the form's window went while the application still led to it";
  EXPECT_TRUE(g_teardown.activations.empty())
      << g_teardown.activations.size() << " activation or focus message(s) went back into the dying window, the first "
      << (g_teardown.activations.empty() ? 0 : g_teardown.activations[0]);
}

}  // namespace
