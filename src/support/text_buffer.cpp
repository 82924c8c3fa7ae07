/*
 * Appends text to a bounded buffer and lowers its room by the bytes added; short formatted results
 * pass through the raw append, longer ones are formatted straight into the string.
 */
#include "support/text_buffer.h"

#include <cstdarg>
#include <cstdio>

#include "support/messages.h"

namespace trackrev {

void text_append_raw(TextBuffer& buffer, std::string_view text) {
    // With room 10, 9 bytes fit and leave 1 for the NUL; 10 are fatal.
    if (static_cast<std::int64_t>(text.size()) > buffer.room - 1) fatal(messages::buffer_overflow);
    buffer.text.append(text);
    buffer.room -= static_cast<std::int64_t>(text.size());
}

void text_append(TextBuffer& buffer, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up its list; a long text needs args intact for a second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting error appends nothing.
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(args);
        text_append_raw(buffer, std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    // Measure first: nothing is written unless the whole text fits.
    if (n > buffer.room - 1) {
        va_end(args);
        fatal(messages::buffer_overflow);
    }
    size_t old = buffer.text.size();
    // The extra byte holds vsnprintf's NUL and is cut off again below.
    buffer.text.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.text.data() + old, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    buffer.text.resize(old + static_cast<size_t>(n));
    buffer.room -= n;
}

}  // namespace trackrev
