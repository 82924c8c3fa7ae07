#pragma once
// Every failure of the run is one fixed message: fatal() throws it, main() prints it and exits 1.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Image and alloc_or_fail, which most users of fatal() take from here.
#include "support/image_block.h"

#if defined(__GNUC__) || defined(__clang__)
#define TRACKREV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TRACKREV_PRINTF(fmt_index, first_arg)
#endif

namespace trackrev {

struct FatalError : std::exception {
    std::string message;  // exactly what goes to standard error, line end included
    // Where a run met it, when it was converting a file: the source path, and the archive member.
    std::string file;
    std::string member;
    explicit FatalError(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

[[noreturn]] void fatal(const char* format, ...) TRACKREV_PRINTF(1, 2);

// printf-style formatting into a std::string (the C locale is never changed, so "." is the decimal point).
std::string format_text(const char* format, ...) TRACKREV_PRINTF(1, 2);

}  // namespace trackrev
