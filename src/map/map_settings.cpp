#include "map/map_settings.h"

#include <cstdint>
#include <optional>

#include "settings/setting_rules.h"
#include "settings/settings_line.h"
#include "settings/settings_rewriter.h"

namespace trackrev {

namespace {

// A key "T<digit>...", as the rules number stalls.
bool numbered(std::string_view key, std::string_view stem) {
    return key.size() > stem.size() && key.substr(0, stem.size()) == stem && key[stem.size()] >= '0' &&
           key[stem.size()] <= '9';
}

struct Numbers {
    double a = 0, b = 0;
};

Numbers two_numbers(const char* value) {
    Numbers n;
    n.a = scan_number(value);
    n.b = scan_number(value);
    return n;
}

// One file's lines as the conversion's first pass reads them, into `stats`; what the map draws
// from them into `out`, when given, with each checkpoint's number as the file gives it.
void read_lines(std::string_view text, SettingsStats& stats, MapSettings* out, std::vector<std::int32_t>& numbers) {
    SettingsReader reader =
        make_settings_reader(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
    SettingsLine line;
    while (next_settings_line(reader, line)) {
        scan_length_comment(length_comment_text(line), stats);
        if (!line.key_line || !reader.section) continue;
        const std::string_view section = *reader.section;
        std::int32_t number = 0;
        if (checkpoint_line(section, line.key, number)) {
            gather_checkpoint(stats, number);
            numbers.push_back(number);
            if (out) out->checkpoints.push_back({two_numbers(line.value).a, 0});
        } else if (out && section == "pit_lane_0" && numbered(line.key, "stall_")) {
            Numbers n = two_numbers(line.value);
            out->stalls.push_back({n.a, n.b});
        } else if (out && section == "pit_lane_0" && line.key == "lane_bounds_dlong") {
            Numbers n = two_numbers(line.value);
            out->pit_lane_from = n.a;
            out->pit_lane_to = n.b;
        }
    }
}

}  // namespace

MapSettings read_map_settings(std::string_view text, std::optional<std::string_view> earlier) {
    // The rewriter's own record: the map takes the length comments exactly where the conversion does,
    // and the two values one rewrite hands the next from the earlier file.
    SettingsStats stats;
    if (earlier) {
        std::vector<std::int32_t> unused;
        read_lines(*earlier, stats, nullptr, unused);
    }
    MapSettings out;
    std::vector<std::int32_t> numbers;  // as the file numbers the checkpoints
    read_lines(text, stats, &out, numbers);
    // Renumbered only once the whole file is read, as the conversion's second pass does.
    for (size_t i = 0; i < numbers.size(); ++i) out.checkpoints[i].new_number = reversed_checkpoint_number(stats, numbers[i]);
    out.length_override = stats.track_length_override;
    return out;
}

}  // namespace trackrev
