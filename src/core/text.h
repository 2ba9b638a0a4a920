// Small pieces of text shared by the readers' messages and the name rules:
// hex numbers, byte counts, ASCII case. Standard C++ without printf (the
// program carries no printf of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// The upper-case hex digits of value, at least min_digits of them:
// HexDigits(5, 2) is "05", HexDigits(0x1F4) is "1F4".
std::string HexDigits(std::uint64_t value, int min_digits = 1);
// The same behind "0x": Hex(5, 2) is "0x05".
inline std::string Hex(std::uint64_t value, int min_digits = 1) { return "0x" + HexDigits(value, min_digits); }

// "1 byte", "0 bytes", "744 bytes".
std::string ByteCount(std::size_t count);

// 'A'..'Z' lowered, every other byte as it is (a byte of a multi-byte
// character is never a letter of ASCII's).
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same text but for the case of ASCII letters.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b);

}  // namespace core
