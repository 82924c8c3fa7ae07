/*
 * Formats one piece of progress and writes it to the stream or, when no stream is set, appends it
 * to the string.
 */
#include "run/progress.h"

#include <cstdarg>

namespace trackrev {

void report(const Progress& progress, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (progress.stream != nullptr) {
        std::vfprintf(progress.stream, format, args);
        std::fflush(progress.stream);
    } else if (progress.text != nullptr) {
        // Measuring uses up a va_list, so a copy is spent on it and `args` is still fresh for the
        // real formatting.
        std::va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, again);
        va_end(again);
        if (n > 0) {
            const size_t at = progress.text->size();
            // One byte extra for the terminator that vsnprintf writes, dropped again below: adding
            // "abc" to 5 characters grows the string to 9, then trims it to 8.
            progress.text->resize(at + static_cast<size_t>(n) + 1);
            std::vsnprintf(progress.text->data() + at, static_cast<size_t>(n) + 1, format, args);
            progress.text->resize(at + static_cast<size_t>(n));
        }
    }
    va_end(args);
}

}  // namespace trackrev
