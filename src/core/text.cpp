/*
 * Builds hex and byte-count text and compares strings without regard to ASCII case.
 */
#include "core/text.h"

namespace core {

std::string HexDigits(std::uint64_t value, int min_digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // The body runs before the test, so a value of 0 still gives one digit.
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Compared as signed, so a negative min_digits adds no padding.
  if (static_cast<int>(digits.size()) < min_digits)
    digits.insert(digits.begin(), static_cast<std::size_t>(min_digits) - digits.size(), '0');
  return digits;
}

std::string ByteCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace core
