// The settings rewriter. Pass 2 writes one CR LF line per input line, whatever the lines hold;
// the file is rewritten twice, as a run does for an archive member and a loose file, so that the
// state carried between the two is exercised too.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "support/track_params.h"
#include "settings/settings_rewriter.h"
#include "support/byte_cursor.h"

using namespace trackrev;

namespace {

size_t count_lines(const std::uint8_t* data, std::int32_t size) {
    ByteCursor cursor = make_cursor(data, size);
    size_t lines = 0;
    while (read_line(cursor)) ++lines;
    return lines;
}

size_t count_crlf(const Image& text) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX / 2) return 0;
    auto n = static_cast<std::int32_t>(size);
    const TrackParams params{"oval", "lavo", 78740157, length_in_metres(78740157), 3, {}};  // about 2 km
    SettingsStats stats;  // carried from the first round to the second, as from member to file
    size_t lines = count_lines(data, n);
    for (int round = 0; round < 2; ++round) {
        Image out;
        if (!run_guarded(fixed_messages::settings_set(), [&] { out = rewrite_settings(data, n, params, stats); })) return 0;
        FUZZ_CHECK(count_crlf(out) == lines, "not one CR LF line per input line");
        FUZZ_CHECK(out.empty() || (out.size() >= 2 && out[out.size() - 2] == '\r' && out.back() == '\n'),
                   "rewritten settings do not end with CR LF");
    }
    return 0;
}
