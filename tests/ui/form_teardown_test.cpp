// The class layer's teardown, inside the test program's own process: a form
// built from a layout, its window watched from outside the class layer
// (subclassed), then deleted. The derived form's destructor runs first;
// after it, no message may reach the window while the window still leads
// to the half-destroyed object.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/form_file/form_stream.h"
#include "ui/forms.h"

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

// Sees every message before the class layer does.
LRESULT CALLBACK Watch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_derived_gone && GetWindowLongPtrA(hwnd, GWLP_USERDATA) != 0) g_reached_while_bound.push_back(message);
  return CallWindowProcA(g_form_procedure, hwnd, message, wparam, lparam);
}

std::vector<std::uint8_t> ProbeLayout() {
  layout::Object form;
  form.class_name = "TProbeForm";
  form.name = "ProbeForm";
  form.properties = {{"Caption", layout::Value::String("Probe")},
                     {"ClientWidth", layout::Value::Int(200)},
                     {"ClientHeight", layout::Value::Int(100)}};
  return layout::WriteFormStream(form);
}

TEST(FormTeardown, NoMessageReachesTheFormOnceItsDerivedPartIsGone) {
  const std::vector<std::uint8_t> stream = ProbeLayout();
  auto* form = new TProbeForm();
  ui::LoadError error;
  ASSERT_TRUE(form->Load(stream.data(), stream.size(), &error)) << error.message;
  HWND hwnd = form->Handle();
  ASSERT_NE(hwnd, nullptr);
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

}  // namespace
