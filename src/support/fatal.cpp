/*
 * Formats printf-style arguments through one shared helper, into a string that is returned or
 * thrown as a FatalError.
 */
#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>

namespace trackrev {

namespace {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    // The first pass uses up its list, so it gets a copy and args stays fresh for a second.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the terminator: 511 characters fit here, 512 need the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    throw FatalError(std::move(message));
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

}  // namespace trackrev
