// Strict parser for signed 32-bit decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Parses an optional single "+" or "-" followed by one or more ASCII digits and nothing else
// (leading zeros allowed). Returns nothing when the text has another form or the value lies
// outside [-2^31, 2^31 - 1]. Independent of the locale.
std::optional<std::int32_t> parseDecimalInt32(std::string_view text);
