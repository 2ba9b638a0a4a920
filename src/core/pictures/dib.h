// Where the parts of a BMP file lie, checked against the file's size before
// anything is drawn from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

struct DibView {
  std::size_t info_offset = 0;  // the bitmap info header (and colour table after it)
  std::size_t info_size = 0;    // bytes of the info header and the colour table
  std::size_t bits_offset = 0;  // the pixel rows
  std::int32_t width = 0;
  std::int32_t height = 0;      // rows, whatever the stored direction
  std::uint16_t bits_per_pixel = 0;
};

// Accepts an uncompressed BMP of 1, 4, 8, 24 or 32 bits per pixel whose info
// header, colour table and every pixel row lie inside the size bytes. The
// file may start at any address: nothing is read through a wider type.
bool LocateDib(const std::uint8_t* data, std::size_t size, DibView* view, std::string* error);

}  // namespace core
