#pragma once
// The generator's one source of chance. Everything a track holds is drawn from this, in a fixed
// order, so a seed names the same bytes on every platform: no std:: distribution is used, since
// each standard library shapes those its own way, and no statement makes two draws whose order
// the compiler chooses (two arguments of one call, two operands of one "+").

#include <cstdint>

class Prng {
public:
    explicit Prng(std::uint64_t seed) : state_(seed) {}

    // splitmix64: cheap, passes the usual batteries, and any seed (0 included) is a good one.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 .. n-1 (n > 0); the modulo bias is below 2^-40 for the small n used here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    std::int32_t between(std::int32_t lo, std::int32_t hi) {  // lo .. hi inclusive
        return lo + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // [0, 1) with 53 bits: exact, so it is the same double everywhere.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

    // An independent stream for one part of the track, so that adding draws to one file's
    // generation does not shift the bytes of every other file.
    Prng fork(std::uint64_t salt) { return Prng(next() ^ (salt * 0xD1B54A32D192ED03ull)); }

private:
    std::uint64_t state_;
};
