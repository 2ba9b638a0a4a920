// Bytes that live elsewhere, and the little-endian numbers inside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

struct ByteView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  const std::uint8_t* begin() const { return data; }
  const std::uint8_t* end() const { return data + size; }
};

// The unsigned number of width bytes (1 to 4) at p, least significant first.
// The caller has checked that they are there.
inline std::uint32_t ReadLittleEndian(const std::uint8_t* p, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return value;
}

inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(ReadLittleEndian(p, 2)); }
inline std::uint32_t ReadU32(const std::uint8_t* p) { return ReadLittleEndian(p, 4); }

}  // namespace core
