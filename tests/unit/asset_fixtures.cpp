#include "asset_fixtures.h"

namespace fixtures {

namespace {

void Append(std::vector<std::uint8_t>* out, std::size_t width, std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void PutLe(std::vector<std::uint8_t>* bytes, std::size_t offset, std::size_t width, std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) (*bytes)[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string AsString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> MakeBanner(std::int32_t pixels_per_metre, std::uint32_t info_header_size) {
  const std::uint32_t pixel_offset = 14 + info_header_size;
  std::vector<std::uint8_t> bmp;
  // BITMAPFILEHEADER
  bmp.push_back('B');            // file type "BM"
  bmp.push_back('M');
  Append(&bmp, 4, pixel_offset + 410400);  // file size
  Append(&bmp, 2, 0);            // reserved word 1
  Append(&bmp, 2, 0);            // reserved word 2
  Append(&bmp, 4, pixel_offset); // pixel data offset
  // BITMAPINFOHEADER
  Append(&bmp, 4, info_header_size);
  Append(&bmp, 4, 720);          // width
  Append(&bmp, 4, 190);          // height, positive: rows bottom-up
  Append(&bmp, 2, 1);            // planes
  Append(&bmp, 2, 24);           // bits per pixel
  Append(&bmp, 4, 0);            // compression BI_RGB
  Append(&bmp, 4, 410400);       // image size: 190 rows of 2160 bytes
  Append(&bmp, 4, static_cast<std::uint32_t>(pixels_per_metre));  // horizontal pixels per metre
  Append(&bmp, 4, static_cast<std::uint32_t>(pixels_per_metre));  // vertical pixels per metre
  Append(&bmp, 4, 0);            // colours used
  Append(&bmp, 4, 0);            // colours important
  if (info_header_size >= 108) {
    // BITMAPV4HEADER
    for (int mask = 0; mask < 4; ++mask) Append(&bmp, 4, 0);  // red, green, blue, alpha masks (BI_RGB: none)
    Append(&bmp, 4, 0x73524742);  // colour space type LCS_sRGB ("sRGB")
    for (int value = 0; value < 9; ++value) Append(&bmp, 4, 0);  // end points (unused with sRGB)
    for (int gamma = 0; gamma < 3; ++gamma) Append(&bmp, 4, 0);  // red, green, blue gamma
  }
  if (info_header_size >= 124) {
    // BITMAPV5HEADER
    Append(&bmp, 4, 4);          // intent LCS_GM_IMAGES
    Append(&bmp, 4, 0);          // profile data
    Append(&bmp, 4, 0);          // profile size
    Append(&bmp, 4, 0);          // reserved
  }
  for (std::uint32_t y = 0; y < 190; ++y) {
    for (std::uint32_t x = 0; x < 720; ++x) {
      bmp.push_back(static_cast<std::uint8_t>(x * 255 / 719));  // blue
      bmp.push_back(static_cast<std::uint8_t>(y * 255 / 189));  // green
      bmp.push_back(0x40);                                       // red
    }
  }
  return bmp;
}

std::vector<std::uint8_t> MakeIcon() {
  std::vector<std::uint8_t> ico;
  // ICONDIR
  Append(&ico, 2, 0);            // reserved
  Append(&ico, 2, 1);            // type: icon
  Append(&ico, 2, 1);            // image count
  // ICONDIRENTRY
  Append(&ico, 1, 32);           // width
  Append(&ico, 1, 32);           // height
  Append(&ico, 1, 16);           // colour count
  Append(&ico, 1, 0);            // reserved
  Append(&ico, 2, 0);            // planes (0 in the file's entry)
  Append(&ico, 2, 0);            // bit count (0 in the file's entry)
  Append(&ico, 4, 744);          // bytes in the image
  Append(&ico, 4, 22);           // image offset
  // The image: BITMAPINFOHEADER
  Append(&ico, 4, 40);           // header size
  Append(&ico, 4, 32);           // width
  Append(&ico, 4, 64);           // height: colour image and mask
  Append(&ico, 2, 1);            // planes
  Append(&ico, 2, 4);            // bits per pixel
  Append(&ico, 4, 0);            // compression BI_RGB
  Append(&ico, 4, 640);          // image size: 512 pixel bytes + 128 mask bytes
  Append(&ico, 4, 0);            // horizontal resolution
  Append(&ico, 4, 0);            // vertical resolution
  Append(&ico, 4, 0);            // colours used
  Append(&ico, 4, 0);            // colours important
  // The 16 standard Windows colours as RGBQUAD (blue, green, red, 0).
  static const std::uint32_t kPalette[16] = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (std::uint32_t rgb : kPalette) Append(&ico, 4, rgb);  // stored as 0x00RRGGBB: blue first
  for (std::uint32_t i = 0; i < 512; ++i) {
    ico.push_back(static_cast<std::uint8_t>((i / 16 % 16) << 4 | (i % 16)));  // 4-bit pixels
  }
  for (std::uint32_t i = 0; i < 128; ++i) ico.push_back(0x00);  // mask: every pixel opaque
  return ico;
}

std::string Repeated(const std::string& unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

}  // namespace fixtures
