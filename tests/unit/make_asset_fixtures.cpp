// Writes the inputs of the formc command-line tests into one folder: valid
// assets, assets with one wrong field, and layouts with one mistake each.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "asset_fixtures.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) std::cerr << "make_asset_fixtures: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_asset_fixtures DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::uint8_t> banner = fixtures::MakeBanner();
  const std::vector<std::uint8_t> icon = fixtures::MakeIcon();

  std::vector<std::uint8_t> banner_8bit = banner;
  fixtures::PutLe(&banner_8bit, 28, 2, 8);  // bits per pixel
  std::vector<std::uint8_t> banner_truncated(banner.begin(), banner.begin() + 1000);
  // As an editor saves it by default: 72 dpi and sRGB colour-space information.
  const std::vector<std::uint8_t> banner_v5 = fixtures::MakeBanner(2835, 124);
  std::vector<std::uint8_t> icon_2colours = icon;
  fixtures::PutLe(&icon_2colours, 8, 1, 2);  // entry colour count

  const std::string kDuplicate =
      "object Form1: TForm1\n"
      "  Left = 1\n"
      "  Left = 2\n"
      "end\n";
  const std::string kUnknownAsset =
      "object Form1: TForm1\n"
      "  Icon.Data = <logo>\n"
      "end\n";
  const std::string kSmall =
      "object Form1: TForm1\n"
      "  Icon.Data = <icon>\n"
      "end\n";

  bool ok = Write(dir + "/banner.bmp", fixtures::AsString(banner)) &&
            Write(dir + "/launcher.ico", fixtures::AsString(icon)) &&
            Write(dir + "/banner_8bit.bmp", fixtures::AsString(banner_8bit)) &&
            Write(dir + "/banner_truncated.bmp", fixtures::AsString(banner_truncated)) &&
            Write(dir + "/banner_v5.bmp", fixtures::AsString(banner_v5)) &&
            Write(dir + "/icon_2colours.ico", fixtures::AsString(icon_2colours)) &&
            Write(dir + "/duplicate_property.form", kDuplicate) &&
            Write(dir + "/unknown_asset.form", kUnknownAsset) &&
            Write(dir + "/small.form", kSmall);
  return ok ? 0 : 1;
}
