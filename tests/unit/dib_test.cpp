// Where the parts of a BMP file lie: the views of valid files, wherever the
// file starts in memory (inside a layout stream it starts at any address).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asset_fixtures.h"
#include "core/pictures/dib.h"

namespace {

// A BMP file of width x height at bits per pixel, with colours_used entries
// in its colour table (0: the full table for 8 bits or less, none above).
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, std::uint32_t colours_used) {
  const std::uint32_t table = colours_used ? colours_used : (bits <= 8 ? 1u << bits : 0u);
  const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * bits + 31) / 32) * 4;
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  const std::uint32_t bits_offset = 14 + 40 + table * 4;
  std::vector<std::uint8_t> bmp(bits_offset + stride * rows, 0x5A);
  bmp[0] = 'B';
  bmp[1] = 'M';
  fixtures::PutLe(&bmp, 2, 4, static_cast<std::uint32_t>(bmp.size()));  // file size
  fixtures::PutLe(&bmp, 6, 4, 0);                                       // reserved
  fixtures::PutLe(&bmp, 10, 4, bits_offset);                            // offset of the pixel rows
  fixtures::PutLe(&bmp, 14, 4, 40);                                     // info header size
  fixtures::PutLe(&bmp, 18, 4, static_cast<std::uint32_t>(width));      // width
  fixtures::PutLe(&bmp, 22, 4, static_cast<std::uint32_t>(height));     // height, < 0: top-down
  fixtures::PutLe(&bmp, 26, 2, 1);                                      // planes
  fixtures::PutLe(&bmp, 28, 2, static_cast<std::uint32_t>(bits));       // bits per pixel
  fixtures::PutLe(&bmp, 30, 4, 0);                                      // compression: none
  fixtures::PutLe(&bmp, 34, 4, stride * rows);                          // image size
  fixtures::PutLe(&bmp, 38, 4, 2835);                                   // pixels per metre, x
  fixtures::PutLe(&bmp, 42, 4, 2835);                                   // pixels per metre, y
  fixtures::PutLe(&bmp, 46, 4, colours_used);                           // colours used
  fixtures::PutLe(&bmp, 50, 4, 0);                                      // colours important
  return bmp;
}

TEST(LocateDib, ViewsOfValidFilesAtEveryAlignment) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::size_t info_size;
    std::size_t bits_offset;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {"the banner, 24 bits, no colour table", fixtures::MakeBanner(), 40, 54, 720, 190, 24},
      {"8 bits, full colour table", MakeBmp(3, 2, 8, 0), 40 + 256 * 4, 54 + 256 * 4, 3, 2, 8},
      {"4 bits, 5 colours used", MakeBmp(5, 3, 4, 5), 40 + 5 * 4, 54 + 5 * 4, 5, 3, 4},
      {"1 bit, top-down rows", MakeBmp(9, -4, 1, 0), 40 + 2 * 4, 54 + 2 * 4, 9, 4, 1},
      {"32 bits, 3 colours listed", MakeBmp(2, 2, 32, 3), 40 + 3 * 4, 54 + 3 * 4, 2, 2, 32},
  };
  for (const Case& c : cases) {
    // The file at each of the four offsets from a 4-byte boundary; under the
    // sanitizers a read through a wider type at a misaligned address fails.
    for (std::size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(std::string(c.what) + ", starting " + std::to_string(shift) + " bytes past a 4-byte boundary");
      std::vector<std::uint32_t> storage(c.file.size() / 4 + 2);
      auto* start = reinterpret_cast<std::uint8_t*>(storage.data()) + shift;
      std::copy(c.file.begin(), c.file.end(), start);
      core::DibView view;
      std::string error;
      ASSERT_TRUE(core::LocateDib(start, c.file.size(), &view, &error)) << error;
      EXPECT_EQ(view.info_offset, 14u);
      EXPECT_EQ(view.info_size, c.info_size);
      EXPECT_EQ(view.bits_offset, c.bits_offset);
      EXPECT_EQ(view.width, c.width);
      EXPECT_EQ(view.height, c.height);
      EXPECT_EQ(view.bits_per_pixel, c.bits);
    }
  }
}

}  // namespace
