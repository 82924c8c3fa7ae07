#pragma once
// Little-endian fields of the track's binary files, read and written at any alignment.

#include <bit>
#include <cstdint>
#include <cstring>

namespace trackrev {

// On a little-endian host a field is one unaligned move; the byte-wise forms are for the others
// (and compilers do not always merge the byte stores into one).
inline std::int32_t load_i32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
}

inline void store_i32(std::uint8_t* p, std::int32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 4);
    } else {
        auto v = static_cast<std::uint32_t>(value);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
}

inline std::int16_t load_i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

inline float load_f32(const std::uint8_t* p) {
    auto bits = static_cast<std::uint32_t>(load_i32(p));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void store_f32(std::uint8_t* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    store_i32(p, static_cast<std::int32_t>(bits));
}

// Sign flip of a stored float, bit for bit (0.0 becomes -0.0, NaN payloads kept).
inline void negate_f32(std::uint8_t* p) { p[3] ^= 0x80; }

// 32-bit arithmetic that wraps like the file's own words.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_neg(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace trackrev
