#pragma once
// The version that trackrev and its tools print for "-v".

namespace trackrev {

inline constexpr const char* trackrev_version = "1.2";

}  // namespace trackrev
