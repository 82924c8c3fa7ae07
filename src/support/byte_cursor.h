#pragma once
// Bounds-checked reading over a file image: every converter reads through this.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trackrev {

struct ByteCursor {
    const std::uint8_t* pos = nullptr;    // next unread byte
    std::int32_t remaining = 0;           // bytes from pos to the end of the covered data
    const std::uint8_t* start = nullptr;  // the image's first byte
};

inline ByteCursor make_cursor(const std::uint8_t* data, std::int32_t size) { return ByteCursor{data, size, data}; }

// Where the cursor stands in its image: a converter that reads through the cursor and writes in
// place takes its writable pointer as `image + cursor_offset(cursor)`.
inline std::int32_t cursor_offset(const ByteCursor& cursor) { return static_cast<std::int32_t>(cursor.pos - cursor.start); }

// Fatal "Unexpected end of file buffer\n" unless n bytes remain. Counts are taken in 64 bits so that
// products of file fields cannot wrap; a negative count is refused the same way, since no data
// can satisfy it.
void need_bytes(const ByteCursor& cursor, std::int64_t n);
void skip_bytes(ByteCursor& cursor, std::int64_t n);

struct Tag {
    char bytes[4];
};
Tag read_tag(ByteCursor& cursor);
std::int32_t read_word(ByteCursor& cursor);
void expect_tag(ByteCursor& cursor, const char* expected);

// The next line without its line end (CR, LF, CR LF), cut at an embedded NUL; none at the end.
// The view points into the image.
std::optional<std::string_view> read_line(ByteCursor& cursor);

}  // namespace trackrev
