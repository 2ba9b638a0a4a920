// The title of the program's taskbar button: the program file's name up to
// its first dot, the first letter as it is, the rest in lower case. The
// window's own caption never changes with it.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Launcher;

struct TitleCase {
  const char* name;  // of the case, and of the folder the copy goes into
  const char* file_name;
  const char* title;
};

const TitleCase kTitles[] = {
    {"CapitalsWithTwoDots", "SETUP.EN.EXE", "Setup"},
    {"Capitalised", "Setup.exe", "Setup"},
    {"ThreeDots", "DRIVER.SETUP.V2.EXE", "Driver"},
    {"LowerCaseWithTwoDots", "my.launcher.exe", "my"},
    {"LowerCase", "setup.exe", "setup"},
    {"HyphenAndUnderscore", "QUORVANE-Driver_V2.exe", "Quorvane-driver_v2"},
};

class TaskbarTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TaskbarTitle, NamedAfterTheProgramFile) {
  const TitleCase& c = GetParam();
  // Each copy in a folder of its own, so that names differing only in case
  // stay apart.
  const std::string copy = e2e::CopyLauncher(e2e::WorkDir() + "\\" + c.name, c.file_name);
  ASSERT_NE(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "cannot copy the launcher";
  Launcher launcher;
  ASSERT_TRUE(launcher.Start(copy));
  HWND form = launcher.WaitForForm();
  ASSERT_NE(form, nullptr);
  HWND app = launcher.AppWindow();
  ASSERT_NE(app, nullptr) << "no application window";
  EXPECT_EQ(e2e::ClassOf(app), "TApplication");
  EXPECT_TRUE(IsWindowVisible(app)) << "no taskbar button";
  EXPECT_EQ(GetWindow(form, GW_OWNER), app) << "the setup window is not owned by the application window";
  EXPECT_EQ(e2e::TextOf(app), c.title);
  EXPECT_EQ(e2e::TextOf(form), "Quorvane Driver");
}

INSTANTIATE_TEST_SUITE_P(Files, TaskbarTitle, ::testing::ValuesIn(kTitles),
                         [](const ::testing::TestParamInfo<TitleCase>& param_info) { return param_info.param.name; });

}  // namespace
