// File: decimal_int64.h
// Decimal text to a signed 64-bit value, shared by the stamp reader and the
// record reader so that both draw the range limit the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelma::internal {

// `digits` (the sign already taken off) as a value, negated when `negative`;
// nothing for no digits, a byte that is not 0-9, or a value outside int64.
std::optional<int64_t> decimal_int64(bool negative, std::string_view digits);

}  // namespace quelma::internal
