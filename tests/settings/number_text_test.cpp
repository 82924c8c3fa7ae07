// The settings rewriter writes and reads numbers without printf and strtod where it can; what it
// writes and reads must be exactly what those would give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "settings/setting_rules.h"
#include "settings/settings_rewriter.h"

using namespace trackrev;

namespace {

// "%.2f" without a minus sign before an all-zero value, straight from printf.
std::string printf_fixed2(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
    return text;
}

struct Lcg {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state ^ (state >> 29);
    }
};

double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(NumberText, TwoDecimalsAsPrintfWritesThem) {
    // Exact halves round to even, values just below a half round down, and the limits of the
    // integer arithmetic hand over to printf.
    const double edges[] = {0.125,  0.375,  -0.125, 2.675,  1.005,  0.005,  -0.005, 0.0049999999999999,
                            1e-300, 5e-324, -0.0,   0.0,    1e15,   72057594037927935.0,
                            72057594037927936.0,    -9.999, 99.995, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()};
    for (double value : edges) EXPECT_EQ(format_fixed2(value).text, printf_fixed2(value)) << value;

    Lcg rng{12345};
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t r = rng.next();
        const double values[] = {
            from_bits(r),                                                    // any double at all
            static_cast<double>(static_cast<std::int64_t>(r % 2000000001) - 1000000000) / 1000.0,  // metres
            std::ldexp(static_cast<double>(r >> 11), -static_cast<int>(r % 70)),  // binary fractions, halves
        };
        for (double value : values) ASSERT_EQ(format_fixed2(value).text, printf_fixed2(value)) << value;
    }
}

TEST(NumberText, NumbersReadAsStrtodReadsThem) {
    // Plain decimals, and everything that is not one: signs, exponents, hexadecimal, words, other
    // spaces, and digits past the range of a double either way.
    const std::string texts[] = {"12.5",  "-0.0", ".5",   "5.",   "-",      ".",       "+3",    "1e5",
                                 "1.5e",  "0x10", "inf",  "-nan", "  7.25", "\v5",     "007.50x", "-.25;",
                                 "3 4",   "123456789012345678901234567890.5",  std::string(400, '9') + ".5",
                                 "0." + std::string(400, '0') + "1"};
    for (const std::string& text : texts) {
        const char* pos = text.c_str();
        const double value = scan_number(pos);
        const char* start = text.c_str() + std::strspn(text.c_str(), " \t");
        EXPECT_TRUE(same_bits(value, std::strtod(start, nullptr))) << text;
    }
    Lcg rng{99};
    char text[64];
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t r = rng.next();
        std::snprintf(text, sizeof text, "%s%llu.%0*llu", r % 2 ? "-" : "", static_cast<unsigned long long>(r % 100000000),
                      static_cast<int>(r % 17 + 1), static_cast<unsigned long long>((r >> 20) % 100000000000000ull));
        const char* pos = text;
        ASSERT_TRUE(same_bits(scan_number(pos), std::strtod(text, nullptr))) << text;
    }
}
