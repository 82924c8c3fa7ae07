// The zip's checksum (CRC-32, as zip files use it) for the page, in the module rather than in
// script: sixteen bytes a step through sixteen tables runs about twice as fast as the same in
// script, and a large track's files pass through it twice (unpacked, then packed).

#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Tables make_tables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ 0xedb88320u : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t step = 1; step < 16; ++step)
        for (std::size_t i = 0; i < 256; ++i)
            tables[step][i] = (tables[step - 1][i] >> 8) ^ tables[0][tables[step - 1][i] & 255];
    return tables;
}

constexpr Tables tables = make_tables();

}  // namespace

extern "C" {

// The checksum of `size` bytes at `data` continued from `crc`, the checksum of what came before
// them (0 to start).
EMSCRIPTEN_KEEPALIVE std::uint32_t trackrev_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (; size >= 16; data += 16, size -= 16) {
        const std::uint32_t word = crc ^ (data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24);
        crc = tables[15][word & 255] ^ tables[14][(word >> 8) & 255] ^ tables[13][(word >> 16) & 255] ^
              tables[12][word >> 24] ^ tables[11][data[4]] ^ tables[10][data[5]] ^ tables[9][data[6]] ^
              tables[8][data[7]] ^ tables[7][data[8]] ^ tables[6][data[9]] ^ tables[5][data[10]] ^
              tables[4][data[11]] ^ tables[3][data[12]] ^ tables[2][data[13]] ^ tables[1][data[14]] ^
              tables[0][data[15]];
    }
    for (; size > 0; ++data, --size) crc = (crc >> 8) ^ tables[0][(crc ^ *data) & 255];
    return ~crc;
}

}  // extern "C"
