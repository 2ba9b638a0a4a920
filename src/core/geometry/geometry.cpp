#include "core/geometry/geometry.h"

#include <cstdint>
#include <limits>

namespace core {

namespace {

// PositionForm depends on the x87 extended format: a 64-bit significand with
// an explicit integer bit. GCC gives it for long double on i686 and x86_64,
// Linux and MinGW-w64 alike; a compiler that maps long double to double
// would silently change where the window lands.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit x87 extended format");
static_assert(std::numeric_limits<long double>::radix == 2, "binary floating point expected");
#if defined(__FAST_MATH__)
#error "geometry.cpp needs IEEE rounding: build it without -ffast-math"
#endif

// The vertical divisor: the extended value nearest to 1.2, sign 0, biased
// exponent 0x3FFF (2^0) and significand 0x999999999999999A. It is built from
// those bits (the 64-bit significand converts exactly, the division by 2^63
// only moves the exponent), and checked against the compiler's reading of the
// literal 1.2L so that both agree on the same value.
constexpr std::uint64_t kOnePointTwoSignificand = 0x999999999999999AULL;
constexpr long double kTwoToThe63 = 9223372036854775808.0L;
constexpr long double kOnePointTwo =
    static_cast<long double>(kOnePointTwoSignificand) / kTwoToThe63;
static_assert(kOnePointTwo == 1.2L, "1.2 must round to significand 0x999999999999999A");
static_assert(kOnePointTwo > 1.0L && kOnePointTwo < 2.0L, "biased exponent must be 0x3FFF");

// The horizontal and vertical halving divisor is a single-precision 2.
constexpr float kHalvingDivisor = 2.0f;

// Truncation toward zero into 64 bits, of which the low 32 bits are kept.
int TruncateToLow32(long double value) {
  const auto wide = static_cast<std::int64_t>(value);  // C++ conversion truncates toward zero
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
  return static_cast<int>(low);  // GCC and C++20 define this as the two's complement reading
}

constexpr std::int64_t kMulDivLimit = std::numeric_limits<int>::max();

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;

  // Work on magnitudes so that the rounding is symmetric: half a unit is added
  // to the magnitude before the division, and the sign applied afterwards.
  // The magnitudes of two ints fit in 64 bits with room for the addition
  // (at most 2^62 + 2^30).
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t magnitude = product < 0 ? -product : product;
  const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator)
                                               : static_cast<std::int64_t>(denominator);
  const std::int64_t quotient = (magnitude + divisor / 2) / divisor;

  // Windows answers -1 once the magnitude no longer fits in 31 bits; that
  // includes -2^31, which an int could hold.
  if (quotient > kMulDivLimit) return -1;
  return static_cast<int>(negative ? -quotient : quotient);
}

int FontHeightAt(int stored_height, int designed_pixels_per_inch, int pixels_per_inch) {
  if (designed_pixels_per_inch <= 0 || pixels_per_inch == designed_pixels_per_inch) return stored_height;
  return core::MulDiv(stored_height, pixels_per_inch, designed_pixels_per_inch);
}

Rect ScaleRect(const Rect& r, int measured, int designed) {
  // The four edges are scaled independently so that controls which touch at
  // design size still touch after rescaling; the extents follow from them.
  const int left = core::MulDiv(r.left, measured, designed);
  const int top = core::MulDiv(r.top, measured, designed);
  const int right = core::MulDiv(r.right(), measured, designed);
  const int bottom = core::MulDiv(r.bottom(), measured, designed);
  Rect out;
  out.left = left;
  out.top = top;
  out.width = right - left;
  out.height = bottom - top;
  return out;
}

Size ScaleSize(const Size& s, int measured, int designed) {
  Size out;
  out.width = core::MulDiv(s.width, measured, designed);
  out.height = core::MulDiv(s.height, measured, designed);
  return out;
}

int PanelFrameWidth(int border_width, int bevel_width, bool outer_bevel, bool inner_bevel) {
  int frame = border_width;
  if (outer_bevel) frame += bevel_width;
  if (inner_bevel) frame += bevel_width;
  return frame;
}

Rect AlignTop(Size parent_client, int height) {
  Rect out;
  out.left = 0;
  out.top = 0;
  out.width = parent_client.width;
  out.height = height;
  return out;
}

Rect AlignClient(Size parent_client, int frame) {
  // A frame wider than half the parent leaves nothing: the extent stops at 0,
  // since a window cannot be given a negative size.
  Rect out;
  out.left = frame;
  out.top = frame;
  out.width = parent_client.width - 2 * frame;
  out.height = parent_client.height - 2 * frame;
  if (out.width < 0) out.width = 0;
  if (out.height < 0) out.height = 0;
  return out;
}

Point PositionForm(int screen_width, int screen_height, int window_width, int window_height) {
  // Every intermediate lives in a volatile long double, so each operation is
  // one x87 operation on 80-bit values, rounded to nearest at 64-bit precision
  // (the control word 0x037F that the program sets at start-up), and nothing
  // can be folded, fused or carried out in double instead. The divisors are
  // volatile too, so the quotients are computed at run time like the rest.
  volatile const float halving = kHalvingDivisor;
  volatile const long double one_point_two = kOnePointTwo;

  // Left: SW / 2 - W / 2, all exact (whole or half numbers).
  volatile long double half_screen_width = static_cast<long double>(screen_width) / halving;
  volatile long double half_window_width = static_cast<long double>(window_width) / halving;
  volatile long double x = half_screen_width - half_window_width;

  // Top: SH / 2 - H / 1.2, the quotient and the difference each rounded.
  volatile long double half_screen_height = static_cast<long double>(screen_height) / halving;
  volatile long double height_share = static_cast<long double>(window_height) / one_point_two;
  volatile long double y = half_screen_height - height_share;

  Point p;
  p.x = TruncateToLow32(x);
  p.y = TruncateToLow32(y);
  return p;
}

}  // namespace core
