// The title of the program's taskbar button: the program file's name up to
// its first dot, the first letter as it is, the rest in lower case. The
// window's own caption never changes with it.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Launcher;

struct TitleCase {
  const char* file_name;
  const char* title;
};

const TitleCase kTitles[] = {
    {"SETUP.EN.EXE", "Setup"},
    {"Setup.exe", "Setup"},
    {"DRIVER.SETUP.V2.EXE", "Driver"},
    {"my.launcher.exe", "my"},
    {"setup.exe", "setup"},
    {"QUORVANE-Driver_V2.exe", "Quorvane-driver_v2"},
};

TEST(TaskbarTitle, NamedAfterTheProgramFile) {
  int n = 0;
  for (const auto& c : kTitles) {
    SCOPED_TRACE(c.file_name);
    // Each copy in a folder of its own, so that names differing only in
    // case stay apart.
    const std::string dir = e2e::WorkDir() + "\\title" + std::to_string(++n);
    const std::string copy = e2e::CopyLauncher(dir, c.file_name);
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
}

}  // namespace
