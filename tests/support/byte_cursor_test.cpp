/*
 * Runs a byte cursor over small in-memory images and fills a fixed-size text buffer, checking
 * where each stops and which fatal message it gives. The cursor tests share one pattern: build the
 * bytes, make a cursor with an explicit size, consume some, then compare the bytes remaining or
 * the offset. Order matters within a test, since each step starts where the last one left the
 * cursor or buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_cursor.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/text_buffer.h"

using namespace trackrev;

TEST(ByteCursor, BoundsAreExact) {
    Image image = ByteWriter().i32(-7).bytes;
    ByteCursor cursor = make_cursor(image.data(), 4);
    need_bytes(cursor, 4);
    EXPECT_EQ(read_word(cursor), -7);
    EXPECT_EQ(cursor.remaining, 0);
    need_bytes(cursor, 0);
    EXPECT_FATAL(read_word(cursor), "Unexpected end of file buffer\n");
    EXPECT_FATAL(need_bytes(cursor, 1), "Unexpected end of file buffer\n");
    // A negative count describes no data at all.
    EXPECT_FATAL(need_bytes(cursor, -1), "Unexpected end of file buffer\n");
}

TEST(ByteCursor, OffsetCountsFromTheImageStart) {
    // The explicit 18 keeps the bytes after the first NUL: 4 of tag, 4 of word, 4 of "line", 2 of
    // line end and 4 of "rest".
    const std::string text("KART\x01\0\0\0line\r\nrest", 18);
    ByteCursor cursor = make_cursor(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(cursor_offset(cursor), 0);
    expect_tag(cursor, "KART");
    EXPECT_EQ(cursor_offset(cursor), 4);
    read_word(cursor);
    skip_bytes(cursor, 0);
    EXPECT_EQ(cursor_offset(cursor), 8);
    read_line(cursor);
    EXPECT_EQ(cursor_offset(cursor), 14);
    // A cursor cut short behind its position still counts from the image's start.
    cursor.remaining = 2;
    // The cursor stood at 14 with 4 bytes left. Cut to 2, it ends at 16, so offset plus remaining
    // now gives the shortened end, not 18.
    skip_bytes(cursor, 2);
    EXPECT_EQ(cursor_offset(cursor), 16);
    EXPECT_EQ(cursor_offset(cursor) + cursor.remaining, 16);
}

TEST(ByteCursor, ExpectTagNamesBothTags) {
    Image image = image_of("4OD3");
    ByteCursor cursor = make_cursor(image.data(), 4);
    EXPECT_FATAL(expect_tag(cursor, "KART"), "Expected KART from file, got 4OD3\n");
    Image with_nul = ByteWriter().raw("KA").u8(0).raw("T").bytes;
    ByteCursor second = make_cursor(with_nul.data(), 4);
    // The message stops at the NUL, so the "T" behind it is not shown.
    EXPECT_FATAL(expect_tag(second, "KART"), "Expected KART from file, got KA\n");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    ByteCursor cursor = make_cursor(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    static_cast<std::int32_t>(text.size()));
    while (auto line = read_line(cursor)) lines.emplace_back(*line);
    // The loop also ends if reading stops early; this catches input left unread.
    EXPECT_EQ(cursor.remaining, 0);
    return lines;
}

TEST(ByteCursor, ReadLineLineEnds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of("a\r\nb"), (V{"a", "b"}));
    // Only "\r\n" in that order is one line end. Here "\n" ends "a" and "\r" then ends an empty
    // line.
    EXPECT_EQ(lines_of("a\n\rb"), (V{"a", "", "b"}));
    EXPECT_EQ(lines_of("a\rb\n"), (V{"a", "b"}));
    EXPECT_EQ(lines_of("\n"), (V{""}));
    EXPECT_EQ(lines_of("last\r"), (V{"last"}));
    EXPECT_EQ(lines_of(""), V{});
    // A NUL cuts the line's text, yet reading still goes on past "cd" to the newline, so "x" comes
    // next.
    EXPECT_EQ(lines_of(std::string("ab\0cd\nx", 7)), (V{"ab", "x"}));
}

TEST(TextBuffer, RefusesTextThatDoesNotFitWithItsNul) {
    TextBuffer buffer = make_text_buffer(10);
    text_append(buffer, "%s", "123456789");
    // Nine characters of ten leave one place, which the NUL needs: an empty append still fits, one
    // more digit does not.
    EXPECT_EQ(buffer.room, 1);
    text_append(buffer, "%s", "");
    EXPECT_FATAL(text_append(buffer, "%d", 1), "Buffer overflow!\n");
    EXPECT_EQ(buffer.text, "123456789");

    TextBuffer big = make_text_buffer(300);
    // 400 digits exceed the 300 available, and the refused append must leave the text as it was.
    EXPECT_FATAL(text_append(big, "%0400d", 5), "Buffer overflow!\n");
    EXPECT_TRUE(big.text.empty());
    text_append(big, "%0290d", 5);
    EXPECT_EQ(big.text.size(), 290u);
}
