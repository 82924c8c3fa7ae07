/*
 * Reads tags, words and text lines from a byte image, moving the cursor forward and lowering its
 * remaining count by the same amount. Tags, words and skips pass need_bytes before the cursor
 * moves, so data that is too short ends in the fatal message. Lines need no such check: read_line
 * stops at the end of the data and returns none once nothing is left.
 */
#include "support/byte_cursor.h"

#include <cstring>

#include "support/bytes.h"
#include "support/fatal.h"
#include "support/messages.h"

namespace trackrev {

void need_bytes(const ByteCursor& cursor, std::int64_t n) {
    if (n < 0 || n > cursor.remaining) fatal(messages::end_of_buffer);
}

void skip_bytes(ByteCursor& cursor, std::int64_t n) {
    need_bytes(cursor, n);
    cursor.pos += n;
    cursor.remaining -= static_cast<std::int32_t>(n);
}

Tag read_tag(ByteCursor& cursor) {
    need_bytes(cursor, 4);
    Tag tag;
    std::memcpy(tag.bytes, cursor.pos, 4);
    cursor.pos += 4;
    cursor.remaining -= 4;
    return tag;
}

std::int32_t read_word(ByteCursor& cursor) {
    need_bytes(cursor, 4);
    std::int32_t value = load_i32(cursor.pos);
    cursor.pos += 4;
    cursor.remaining -= 4;
    return value;
}

void expect_tag(ByteCursor& cursor, const char* expected) {
    Tag tag = read_tag(cursor);
    if (std::memcmp(tag.bytes, expected, 4) != 0) fatal(messages::expected_tag, expected, tag.bytes);
}

std::optional<std::string_view> read_line(ByteCursor& cursor) {
    if (cursor.remaining <= 0) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(cursor.pos);
    size_t left = static_cast<size_t>(cursor.remaining);
    size_t length = 0;
    while (length < left && start[length] != '\r' && start[length] != '\n') ++length;
    // step also covers the line end: for "ab\r\nc", length is 2 and step is 4, so the next call
    // starts at "c".
    size_t step = length;
    if (length < left) {
        bool cr = start[length] == '\r';
        ++step;
        if (cr && step < left && start[step] == '\n') ++step;
    }
    cursor.pos += step;
    cursor.remaining -= static_cast<std::int32_t>(step);
    // The cursor has already passed the whole line, so a NUL shortens only the returned view; the
    // text behind it is dropped, not read as another line.
    const void* nul = std::memchr(start, '\0', length);
    if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - start);
    return std::string_view(start, length);
}

}  // namespace trackrev
