// Checks of the two pictures a window layout carries: the banner bitmap and the
// window icon. Each check names the first field that differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct AssetProblem {
  std::string field;     // "bits per pixel", "file size", ...
  std::string expected;  // "24"
  std::string found;     // "8"
  std::string ToString() const;  // "bits per pixel: expected 24, found 8"
};

// The banner: BMP, 720 x 190, 24 bits, uncompressed, 410454 bytes (every header
// field as the layout requires, but for the resolution, which may be any). A
// larger info header (BITMAPV4HEADER, BITMAPV5HEADER: an editor's colour-space
// information) is named with how to save the banner without it.
bool CheckBanner(const std::uint8_t* data, std::size_t size, AssetProblem* problem);

// The window icon: ICO with one 32 x 32, 16-colour image of 744 bytes at offset 22,
// 766 bytes in all.
bool CheckIcon(const std::uint8_t* data, std::size_t size, AssetProblem* problem);

// The resources of an icon group built from a checked icon file: the RT_ICON
// image (the icon's image bytes, unchanged) and the RT_GROUP_ICON directory
// naming it as icon number icon_id (32 x 32, 16 colours, 1 plane, 4 bits per pixel).
std::vector<std::uint8_t> IconImage(const std::uint8_t* ico, std::size_t size);
std::vector<std::uint8_t> IconGroup(const std::uint8_t* ico, std::size_t size, std::uint16_t icon_id);

}  // namespace core
