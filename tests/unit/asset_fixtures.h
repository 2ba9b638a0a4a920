// Valid banner and icon files built in memory, for the tests of the asset
// checks and of formc. Every header field is written out with its meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// A 720 x 190, 24-bit BMP of 410454 bytes with a gradient for its pixels, at
// the given resolution (pixels per metre: 2834 for the shipped artwork, 2835
// as GIMP and Photoshop store 72 dpi, 3780 as Paint stores 96 dpi). With an
// info header of 108 or 124 bytes (BITMAPV4HEADER, BITMAPV5HEADER) it is the
// same picture as an editor saves it by default: sRGB colour-space
// information after the usual fields, and the file larger by as much.
std::vector<std::uint8_t> MakeBanner(std::int32_t pixels_per_metre = 2834, std::uint32_t info_header_size = 40);

// A 32 x 32, 16-colour ICO of 766 bytes with one image at offset 22.
std::vector<std::uint8_t> MakeIcon();

// Stores value little-endian in width bytes at offset.
void PutLe(std::vector<std::uint8_t>* bytes, std::size_t offset, std::size_t width, std::uint32_t value);

std::string AsString(const std::vector<std::uint8_t>& bytes);

// unit, count times over: the many small items of an input that claims too many.
std::string Repeated(const std::string& unit, std::size_t count);

}  // namespace fixtures
