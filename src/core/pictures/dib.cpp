/*
 * Checks a BMP held in memory and reports where its header, colour table and pixel rows lie. The
 * first size test covers every header field read after it. The view is written only once all tests
 * have passed, so a rejected file leaves it untouched and puts the reason in error.
 */
#include "core/pictures/dib.h"

#include "core/bytes.h"

namespace core {

namespace {

bool Fail(std::string* error, const char* message) {
  *error = message;
  return false;
}

}  // namespace

bool LocateDib(const std::uint8_t* data, std::size_t size, DibView* view, std::string* error) {
  constexpr std::size_t kFileHeader = 14;
  constexpr std::size_t kInfoHeader = 40;
  if (size < kFileHeader + kInfoHeader) return Fail(error, "file shorter than its headers");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
  const std::uint32_t bits_offset = ReadU32(data + 10);
  const std::uint8_t* info = data + kFileHeader;
  const std::uint32_t info_size = ReadU32(info);
  // The size is at least 54 here, so the subtraction cannot wrap.
  if (info_size < kInfoHeader || info_size > size - kFileHeader) return Fail(error, "bad info header size");
  const std::int32_t width = static_cast<std::int32_t>(ReadU32(info + 4));
  const std::int32_t height = static_cast<std::int32_t>(ReadU32(info + 8));
  const std::uint16_t planes = ReadU16(info + 12);
  const std::uint16_t bits = ReadU16(info + 14);
  const std::uint32_t compression = ReadU32(info + 16);
  const std::uint32_t colours_used = ReadU32(info + 32);
  if (planes != 1) return Fail(error, "planes not 1");
  if (compression != 0) return Fail(error, "compressed bitmaps are not supported");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return Fail(error, "unsupported bit count");
  constexpr std::int32_t kMaxSide = 1 << 15;
  if (width <= 0 || width > kMaxSide || height == 0 || height > kMaxSide || height < -kMaxSide)
    return Fail(error, "bad dimensions");
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  std::uint64_t palette = 0;
  if (bits <= 8) {
    const std::uint64_t max_colours = 1ull << bits;
    if (colours_used > max_colours) return Fail(error, "colour table too large");
    // A count of 0 means the full table: at 8 bits, 256 entries of 4 bytes, 1024 bytes in all.
    palette = (colours_used ? colours_used : max_colours) * 4;
  } else if (colours_used > 256) {
    return Fail(error, "colour table too large");
  } else {
    palette = static_cast<std::uint64_t>(colours_used) * 4;
  }
  if (kFileHeader + info_size + palette > bits_offset) return Fail(error, "pixel data overlaps the headers");
  // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives 3
  // units, so 12 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  // The largest accepted picture, 32768 x 32768 at 32 bits, takes 2^32 bytes, which only the
  // 64-bit product can hold.
  const std::uint64_t image = stride * rows;
  // The offset is tested first, so the subtraction after it cannot wrap.
  if (bits_offset > size || image > size - bits_offset) return Fail(error, "pixel data runs past the end");
  view->info_offset = kFileHeader;
  view->info_size = static_cast<std::size_t>(info_size + palette);
  view->bits_offset = bits_offset;
  view->width = width;
  view->height = static_cast<std::int32_t>(rows);
  view->bits_per_pixel = bits;
  return true;
}

}  // namespace core
