// formc end to end on the host: the launcher's layout and valid assets in,
// the form stream and the two icon resources out, checked by decoding them;
// a vendor's banner at an editor's resolution stored byte for byte, one with
// an editor's colour-space header refused with how to save it; and a failed
// run leaves earlier outputs as they were.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asset_fixtures.h"
#include "core/form_file/form_stream.h"
#include "core/form_file/picture_data.h"
#include "core/form_file/text_layout.h"
#include "core/pictures/picture_checks.h"
#include "layout_printers.h"

#ifndef FORMC_PATH
#error "FORMC_PATH must name the formc program"
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class FormcRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/formc_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    banner_ = fixtures::AsString(fixtures::MakeBanner());
    icon_ = fixtures::AsString(fixtures::MakeIcon());
    WriteFile(dir_ / "banner.bmp", banner_);
    WriteFile(dir_ / "launcher.ico", icon_);
  }

  void TearDown() override { fs::remove_all(dir_); }

  // Runs formc on the given banner file; returns its exit status, with its
  // stderr in *messages.
  int Run(const std::string& banner_file, std::string* messages, const std::string& group_file = "group.bin") {
    const fs::path log = dir_ / "stderr.txt";
    std::string command = std::string("'") + FORMC_PATH + "' --layout '" + LAUNCHER_LAYOUT_FILE + "' --banner '" +
                          (dir_ / banner_file).string() + "' --icon '" + (dir_ / "launcher.ico").string() +
                          "' --out-form '" + Out("form.bin") + "' --out-icon-image '" + Out("icon.bin") +
                          "' --out-icon-group '" + Out(group_file) + "' 2>'" + log.string() + "'";
    int status = std::system(command.c_str());
    *messages = ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  // The form stream formc wrote, read back.
  void ReadWrittenForm(core::Object* form) const {
    const std::string stream = ReadFile(Out("form.bin"));
    core::StreamError error;
    ASSERT_TRUE(core::ReadFormStream(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), form,
                                       &error))
        << error.ToString();
  }

  fs::path dir_;
  std::string banner_;
  std::string icon_;
};

TEST_F(FormcRun, CompilesTheLauncherLayoutWithItsAssets) {
  std::string messages;
  ASSERT_EQ(Run("banner.bmp", &messages), 0) << messages;
  EXPECT_EQ(messages, "");

  // The form stream is the layout text with the real asset bytes.
  core::Object form;
  ASSERT_NO_FATAL_FAILURE(ReadWrittenForm(&form));
  core::AssetLookup lookup = [this](const std::string& name, std::string* bytes, std::string*) {
    *bytes = name == "banner" ? banner_ : icon_;
    return name == "banner" || name == "icon";
  };
  core::Object from_text;
  core::TextError text_error;
  ASSERT_TRUE(core::ParseTextLayout(ReadFile(LAUNCHER_LAYOUT_FILE), lookup, &from_text, &text_error))
      << text_error.ToString();
  EXPECT_EQ(form, from_text);
  ASSERT_NE(form.Find("Icon.Data"), nullptr);
  EXPECT_EQ(form.Find("Icon.Data")->value.text, icon_);
  ASSERT_EQ(form.children.size(), 3u);
  ASSERT_EQ(form.children[2].children.size(), 1u);
  const core::Property* picture = form.children[2].children[0].Find("Picture.Data");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->value.text, core::BitmapPictureData(banner_));

  // The icon resources: the image unchanged, the group naming it as number 1.
  EXPECT_EQ(ReadFile(Out("icon.bin")), icon_.substr(22));
  const std::string group = ReadFile(Out("group.bin"));
  const std::vector<std::uint8_t> expected_group =
      core::IconGroup(reinterpret_cast<const std::uint8_t*>(icon_.data()), icon_.size(), 1);
  EXPECT_EQ(group, std::string(expected_group.begin(), expected_group.end()));
  EXPECT_EQ(group.size(), 20u);

  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// A vendor's banner as image editors save it: any resolution in its header
// is taken, and the form carries the vendor's file byte for byte.
TEST_F(FormcRun, TakesABannerAtAnEditorsResolutionAsItIs) {
  for (std::int32_t pixels_per_metre : {2835, 3780}) {
    SCOPED_TRACE(pixels_per_metre);
    const std::string banner = fixtures::AsString(fixtures::MakeBanner(pixels_per_metre));
    WriteFile(dir_ / "vendor.bmp", banner);
    std::string messages;
    ASSERT_EQ(Run("vendor.bmp", &messages), 0) << messages;
    EXPECT_EQ(messages, "");
    core::Object form;
    ASSERT_NO_FATAL_FAILURE(ReadWrittenForm(&form));
    ASSERT_EQ(form.children.size(), 3u);
    ASSERT_EQ(form.children[2].children.size(), 1u);
    const core::Property* picture = form.children[2].children[0].Find("Picture.Data");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->value.text, core::BitmapPictureData(banner));
  }
}

// The same banner with an editor's colour-space information (BITMAPV4HEADER,
// BITMAPV5HEADER): refused with how to save it, and nothing written.
TEST_F(FormcRun, RefusesABannerWithColourSpaceInformationSayingHowToSaveIt) {
  const struct {
    std::uint32_t size;
    const char* kind;
  } kCases[] = {{108, "BITMAPV4HEADER"}, {124, "BITMAPV5HEADER"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    WriteFile(dir_ / "vendor.bmp", fixtures::AsString(fixtures::MakeBanner(2835, c.size)));
    std::string messages;
    ASSERT_EQ(Run("vendor.bmp", &messages), 1);
    EXPECT_EQ(messages, "formc: error: " + (dir_ / "vendor.bmp").string() + ": info header size: expected 40, found " +
                            std::to_string(c.size) + " (" + c.kind +
                            " with colour-space information; save the banner as a 24-bit BMP without colour-space "
                            "information, e.g. with GIMP's export option \"Do not write color space information\")\n");
    EXPECT_FALSE(fs::exists(Out("form.bin")));
  }
}

TEST_F(FormcRun, AFailedRunLeavesEarlierOutputsUntouched) {
  std::string messages;
  ASSERT_EQ(Run("banner.bmp", &messages), 0) << messages;
  const std::string form = ReadFile(Out("form.bin"));
  const std::string icon = ReadFile(Out("icon.bin"));
  const std::string group = ReadFile(Out("group.bin"));

  std::vector<std::uint8_t> wide = fixtures::MakeBanner();
  fixtures::PutLe(&wide, 18, 4, 721);  // width
  WriteFile(dir_ / "wide.bmp", std::string(wide.begin(), wide.end()));
  ASSERT_EQ(Run("wide.bmp", &messages), 1);
  EXPECT_EQ(messages, "formc: error: " + (dir_ / "wide.bmp").string() + ": width: expected 720, found 721\n");
  EXPECT_EQ(ReadFile(Out("form.bin")), form);
  EXPECT_EQ(ReadFile(Out("icon.bin")), icon);
  EXPECT_EQ(ReadFile(Out("group.bin")), group);
}

TEST_F(FormcRun, AnOutputThatCannotBeWrittenLeavesTheOthersUntouched) {
  WriteFile(dir_ / "form.bin", "old form");
  WriteFile(dir_ / "icon.bin", "old icon");
  std::string messages;
  ASSERT_EQ(Run("banner.bmp", &messages, "no_such_dir/group.bin"), 1);
  EXPECT_EQ(messages.rfind("formc: error: " + Out("no_such_dir/group.bin") + ": cannot create: ", 0), 0u)
      << messages;
  EXPECT_EQ(ReadFile(Out("form.bin")), "old form");
  EXPECT_EQ(ReadFile(Out("icon.bin")), "old icon");
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// The outputs are put in place one after another: when the third cannot
// take its place (here a folder stands at its path), the first two, already
// replaced, get their earlier contents back.
TEST_F(FormcRun, AnOutputThatCannotTakeItsPlaceLeavesTheOthersAsTheyWere) {
  WriteFile(dir_ / "form.bin", "old form");
  WriteFile(dir_ / "icon.bin", "old icon");
  fs::create_directory(dir_ / "group.bin");
  WriteFile(dir_ / "group.bin" / "kept", "a folder's file");
  std::string messages;
  ASSERT_EQ(Run("banner.bmp", &messages), 1);
  EXPECT_EQ(messages.rfind("formc: error: " + Out("group.bin") + ": cannot replace: ", 0), 0u) << messages;
  EXPECT_EQ(ReadFile(Out("form.bin")), "old form");
  EXPECT_EQ(ReadFile(Out("icon.bin")), "old icon");
  EXPECT_EQ(ReadFile(dir_ / "group.bin" / "kept"), "a folder's file");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"banner.bmp", "form.bin", "group.bin", "icon.bin", "launcher.ico",
                                            "stderr.txt"}));
}

// Outputs that did not exist before a failed run do not exist after it.
TEST_F(FormcRun, AFailedRunCreatesNoOutput) {
  fs::create_directory(dir_ / "group.bin");
  WriteFile(dir_ / "group.bin" / "kept", "a folder's file");
  std::string messages;
  ASSERT_EQ(Run("banner.bmp", &messages), 1);
  EXPECT_FALSE(fs::exists(dir_ / "form.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "icon.bin"));
}

}  // namespace
