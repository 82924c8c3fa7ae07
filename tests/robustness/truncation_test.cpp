// Every prefix of a well-formed file of every kind, through its converter: a prefix that still
// holds every byte the converter reads converts, any shorter one stops with a message of the
// converter's fixed set, and nothing else happens (under the sanitizers: no read past the prefix).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "robustness/fixed_messages.h"
#include "robustness/outcome.h"
#include "robustness/sample_files.h"
#include "run/run_paths.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/files.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/track_dir.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

namespace fm = fixed_messages;

struct FileKind {
    const char* name;
    Image (*sample)();
    const fm::Set& (*messages)();
    std::function<void(Image&)> convert;
    size_t unread_tail;  // bytes at the end that the converter never needs
};

std::int32_t size_of(const Image& image) { return static_cast<std::int32_t>(image.size()); }

Image default_layout() { return samples::layout(); }

const std::vector<FileKind>& kinds() {
    static const std::vector<FileKind> all{
        {"layout_header", default_layout, fm::layout_set,
         [](Image& i) { find_end_start_section(i.data(), locate_layout_blocks(i.data(), size_of(i))); },
         samples::sample_tail_size},
        {"layout", default_layout, fm::layout_set, [](Image& i) { reverse_layout_in_memory(i.data(), size_of(i)); },
         samples::sample_tail_size},
        {"racing_line", samples::racing_line, fm::racing_line_set,
         [](Image& i) { reverse_racing_line(i.data(), size_of(i)); }, samples::sample_tail_size},
        {"cameras", samples::cameras, fm::cameras_set,
         [](Image& i) { reverse_cameras(i.data(), size_of(i), 1000.0); }, samples::sample_tail_size},
        {"page_bitmap", samples::page_bitmap, fm::bitmap_set, [](Image& i) { flip_page_bitmap(i.data(), size_of(i)); },
         samples::sample_tail_size},
        {"other_model", samples::other_model, fm::model_set,
         [](Image& i) { convert_model_in_place(i.data(), size_of(i), 1000000); }, 0},
        {"track_model", samples::track_model, fm::track_model_set,
         [](Image& i) { convert_track_model(i.data(), size_of(i), 1000000); }, 0},
    };
    return all;
}

class Truncation : public testing::TestWithParam<size_t> {
};

TEST_P(Truncation, ShortPrefixesStopWithTheirMessagesLongerOnesConvert) {
    const FileKind& kind = kinds()[GetParam()];
    const Image whole = kind.sample();
    const size_t needed = whole.size() - kind.unread_tail;
    std::vector<std::string> wrong;
    for (size_t n = 0; n <= whole.size(); ++n) {
        // A block of exactly n bytes, so that the sanitizers see any read past the prefix.
        Image prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        std::optional<std::string> result = outcome_of([&] { kind.convert(prefix); });
        if (n >= needed && result) wrong.push_back(std::to_string(n) + " bytes refused: " + *result);
        if (n < needed && !result) wrong.push_back(std::to_string(n) + " bytes converted");
        if (n < needed && result && !fm::in_set(kind.messages(), *result))
            wrong.push_back(std::to_string(n) + " bytes: message outside the set: " + *result);
    }
    EXPECT_TRUE(wrong.empty()) << kind.name << ", " << whole.size() << " bytes in all; first of " << wrong.size()
                               << ": " << (wrong.empty() ? "" : wrong.front());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Truncation, testing::Range<size_t>(0, 7),
                         [](const testing::TestParamInfo<size_t>& param) { return kinds()[param.param].name; });

size_t count_lines(const Image& text, size_t n) {
    size_t lines = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') ++lines;
    }
    if (n > 0 && text[n - 1] != '\r' && text[n - 1] != '\n') ++lines;
    return lines;
}

size_t count_crlf(const Image& text) {
    size_t pairs = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++pairs;
    return pairs;
}

// The rewriter has no refusal for a text that runs short: each prefix is a settings file, and
// comes out as one CR LF line per line.
TEST(TruncationSettings, EveryPrefixIsRewrittenWithOneLineEndPerLine) {
    const Image whole = samples::settings();
    const TrackParams params{"oval", "lavo", 1000000, length_in_metres(1000000), 1, {}};
    for (size_t n = 0; n <= whole.size(); ++n) {
        SettingsStats stats;
        Image out = rewrite_settings(whole.data(), static_cast<std::int32_t>(n), params, stats);
        ASSERT_EQ(count_crlf(out), count_lines(whole, n)) << n;
        if (n > 0) {
            ASSERT_EQ(std::string(out.end() - 2, out.end()), "\r\n") << n;
        }
    }
}

// An archive cut anywhere is a short read of the count, an entry or a member's data, named with
// the count asked for; only the whole file converts.
TEST(TruncationArchive, EveryCutIsAShortReadOfTheArchive) {
    TempDir temp;
    const std::filesystem::path source = temp.path / "src" / "abcd";
    std::filesystem::create_directories(source);
    const std::string archive_path = (source / "abcd.dat").string();
    RunPaths paths;
    paths = RunPaths{source.string(), "abcd", "", "dcba"};
    const Image whole = samples::archive();
    std::vector<std::string> wrong;
    QuietStdout quiet;
    for (size_t n = 0; n <= whole.size(); ++n) {
        write_file(source / "abcd.dat", Image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        paths.dest_dir = (temp.path / ("out" + std::to_string(n))).string();
        std::optional<std::string> result = archive_steps_outcome(paths);
        if (n == whole.size() && result) wrong.push_back("the whole archive was refused: " + *result);
        if (n < whole.size() && !result) wrong.push_back(std::to_string(n) + " bytes converted");
        if (n < whole.size() && result &&
            !(fm::matches_format(fm::short_read, *result) && result->find(archive_path) != std::string::npos))
            wrong.push_back(std::to_string(n) + " bytes: " + *result);
    }
    EXPECT_TRUE(wrong.empty()) << whole.size() << " bytes in all; first of " << wrong.size() << ": "
                               << (wrong.empty() ? "" : wrong.front());
}

}  // namespace
