#pragma once
// Bounded text output: an append that would not fit with its terminating NUL is fatal.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/fatal.h"

namespace trackrev {

struct TextBuffer {
    std::string text;        // what has been written so far
    std::int64_t room = 1;   // bytes still free, the NUL's included; always at least 1
};

inline TextBuffer make_text_buffer(std::int64_t capacity) {
    TextBuffer buffer;
    buffer.room = capacity < 1 ? 1 : capacity;
    return buffer;
}

void text_append(TextBuffer& buffer, const char* format, ...) TRACKREV_PRINTF(2, 3);
// The same bound for text that needs no formatting.
void text_append_raw(TextBuffer& buffer, std::string_view text);

}  // namespace trackrev
