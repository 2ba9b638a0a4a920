// What the class layer leaves behind when a form is built and when it goes:
// the window class's icon outlives every form of the class; a form that
// fails to build is freed before the start fails (in a program of the class
// layer alone, form_failure_probe.cpp, since a failed start ends the
// process); and extended arithmetic under the precision guard gives the
// extended result whatever control word the thread had, which the guard
// gives back.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/geometry/geometry.h"
#include "form_resource.h"
#include "harness.h"
#include "two_button_form.h"
#include "ui/process.h"

namespace {

bool IsLiveIcon(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return false;
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return true;
}

HICON ClassIcon(HWND hwnd) { return reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)); }

TEST(FormBuild, TheWindowClassKeepsItsIconWhenAFormOfTheClassGoes) {
  const ui_tests::FormResource layout = ui_tests::FindFormResource("TTWOBUTTONFORM");
  ASSERT_TRUE(layout.data) << "no layout resource";
  ui::LoadError error;
  auto* first = new TTwoButtonForm();
  ASSERT_TRUE(first->Load(layout.data, layout.size, nullptr, &error)) << error.message;
  const HICON class_icon = ClassIcon(first->Handle());
  ASSERT_TRUE(IsLiveIcon(class_icon)) << "the class has no icon";
  delete first;
  EXPECT_TRUE(IsLiveIcon(class_icon)) << "the class's icon was destroyed with a form";

  TTwoButtonForm second;
  ASSERT_TRUE(second.Load(layout.data, layout.size, nullptr, &error)) << error.message;
  EXPECT_TRUE(IsLiveIcon(ClassIcon(second.Handle()))) << "a later form of the class shows a destroyed icon";
  const HICON own = reinterpret_cast<HICON>(SendMessageA(second.Handle(), WM_GETICON, ICON_BIG, 0));
  EXPECT_TRUE(!own || IsLiveIcon(own));
}

// The probe beside this test program.
std::string ProbeBesideUs(const char* file_name) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\') + 1) + file_name;
}

TEST(FormBuild, AFormWhoseLayoutDoesNotFitIsFreedBeforeTheStartFails) {
  const std::string folder = e2e::WorkDir() + "\\form-failure";
  CreateDirectoryA(folder.c_str(), nullptr);
  e2e::Launcher probe;
  ASSERT_TRUE(probe.Start(ProbeBesideUs("form_failure_probe.exe"), folder));
  EXPECT_EQ(probe.WaitForExit(), 1u) << "the failed start did not end with its failure code";
  EXPECT_EQ(e2e::ReadFileBytes(folder + "\\record.txt"), "freed\r\n");
}

// The thread's control word around the guard, and the placement rule's
// extended case under it: 462 / 1.2 lies just below 385 in 64-bit
// precision and rounds to 385 in 53-bit precision, which moves Top from 0
// to -1.
TEST(ExtendedPrecision, SetsTheControlWordTheRuleNeedsAndGivesTheOldOneBack) {
  const unsigned short before = ui::X87ControlWord();
  const unsigned short double_precision = 0x027F;
  ui::SetX87ControlWord(double_precision);
  const int top_in_double_precision = core::PositionForm(1024, 768, 548, 462).y;
  int top_under_guard = 0;
  unsigned short inside = 0;
  {
    const ui::ExtendedPrecision guard;
    inside = ui::X87ControlWord();
    top_under_guard = core::PositionForm(1024, 768, 548, 462).y;
  }
  const unsigned short after = ui::X87ControlWord();
  ui::SetX87ControlWord(before);
  EXPECT_EQ(top_in_double_precision, -1) << "the case does not depend on the precision";
  EXPECT_EQ(inside, 0x037F);
  EXPECT_EQ(top_under_guard, 0);
  EXPECT_EQ(after, double_precision) << "the guard did not give the old control word back";
}

}  // namespace
