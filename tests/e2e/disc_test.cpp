// The release's disc as a person meets it: the image's content on a CD-ROM
// drive, the launcher started from the drive's root as AutoPlay starts the
// program that autorun.inf names, and Next starting the disc's Start.Exe.
// The runner maps drive D: to the extracted image (E2E_CDROM, run_e2e.sh).
// The download zip as a person meets it: unpacked into a folder, the
// launcher started there (its working directory the unpacked folder, as
// Explorer starts it), and Next starting the unpacked Start.Exe. The runner
// gives the unpacked launcher as E2E_LAUNCHER.
#include <gtest/gtest.h>

#include <string>

#include "setup_program.h"

namespace {

using namespace e2e;

using Disc = SetupProgramTest;

TEST_F(Disc, AutoPlayStartFromTheDriveRootStartsSetupFromTheDisc) {
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_CDROM)) << "drive D: is not a CD-ROM drive";
  char open[MAX_PATH] = {};
  char icon[MAX_PATH] = {};
  GetPrivateProfileStringA("autorun", "open", "", open, sizeof open, "D:\\autorun.inf");
  GetPrivateProfileStringA("autorun", "icon", "", icon, sizeof icon, "D:\\autorun.inf");
  ASSERT_STRNE(open, "") << "D:\\autorun.inf names no program to open";
  EXPECT_EQ(std::string(icon), std::string(open) + ",0") << "the drive's icon is not the program's";

  // AutoPlay starts the program from the disc with the drive's root as the
  // working directory.
  launcher_copy_ = L"D:\\" + Widen(open);
  const auto starts = Run(L"D:\\", [](Launcher&, HWND form) { ClickCentre(FindButton(form, "(&N)Next->")); }, true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].module, "D:\\Start.Exe");
  EXPECT_EQ(starts[0].command_line, "\"D:\\\\Start.Exe\"");
  EXPECT_EQ(starts[0].directory, "D:\\");
}

using Download = SetupProgramTest;

TEST_F(Download, UnpackedZipStartsItsOwnStartExe) {
  const std::wstring unpacked_launcher = Widen(LauncherPath());
  const std::wstring folder = unpacked_launcher.substr(0, unpacked_launcher.find_last_of(L'\\'));
  ASSERT_NE(GetFileAttributesW((folder + L"\\Start.Exe").c_str()), INVALID_FILE_ATTRIBUTES)
      << "no Start.Exe beside the unpacked launcher in " << Utf8(folder);
  launcher_copy_ = unpacked_launcher;  // the unpacked file itself, not a copy
  const auto starts = Run(folder, [](Launcher&, HWND form) { ClickCentre(FindButton(form, "(&N)Next->")); }, true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].module, Utf8(folder) + "\\Start.Exe");
  EXPECT_EQ(starts[0].command_line, "\"" + Utf8(folder) + "\\Start.Exe\"");
  EXPECT_EQ(starts[0].directory, Utf8(folder));
}

}  // namespace
