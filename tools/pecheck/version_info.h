// The version information of a program file (its RT_VERSION resource), read
// back: the fixed numbers, the string tables and the translations. Every
// block length is checked against the bytes its parent has left.
//
// The resource is a tree of blocks, each
//   WORD  wLength        the block's bytes, children included
//   WORD  wValueLength   the value's size: bytes for binary, characters for text
//   WORD  wType          1 text, 0 binary
//   WCHAR szKey[]        zero-terminated, then padding to a 4-byte boundary
//   value, padding to a 4-byte boundary, then the children
// VS_VERSION_INFO holds VS_FIXEDFILEINFO as its value, and StringFileInfo
// (a StringTable per language and code page, each holding its String
// blocks) and VarFileInfo (Translation: language and code page pairs).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"

namespace pecheck {

constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct StringTable {
  std::string key;  // language and code page in hex, like "040904B0"
  std::vector<std::pair<std::string, std::string>> strings;  // name, value (UTF-8), in file order
};

struct VersionInfo {
  std::uint32_t file_version_ms = 0, file_version_ls = 0;
  std::uint32_t product_version_ms = 0, product_version_ls = 0;
  std::vector<StringTable> tables;
  std::vector<std::uint32_t> translations;  // language in the low word, code page in the high word
};

// Parses one RT_VERSION resource; false with what is wrong and where.
bool ParseVersionInfo(core::ByteView data, VersionInfo* info, std::string* error);

// "1.2.3.4" into the two DWORDs of VS_FIXEDFILEINFO; false unless it is four
// numbers 0-65535.
bool ParseVersionNumbers(const std::string& text, std::uint32_t* ms, std::uint32_t* ls);
std::string VersionText(std::uint32_t ms, std::uint32_t ls);

// UTF-16 (little-endian code units) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::vector<std::uint16_t>& units);

}  // namespace pecheck
