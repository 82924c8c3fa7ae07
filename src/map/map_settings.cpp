#include "map/map_settings.h"

#include <cstdint>
#include <optional>

#include "settings/settings_line.h"
#include "settings/settings_rewriter.h"

namespace trackrev {

namespace {

// A key "T<digit>...", as the rules number checkpoints and stalls.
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

}  // namespace

MapSettings read_map_settings(std::string_view text) {
    MapSettings out;
    // The rewriter's own record: the map takes the length comments exactly where the conversion does.
    SettingsStats stats;
    SettingsReader reader =
        make_settings_reader(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
    SettingsLine line;
    while (next_settings_line(reader, line)) {
        scan_length_comment(length_comment_text(line), stats);
        if (!line.key_line || !reader.section) continue;
        const std::string_view section = *reader.section;
        if (section == "configuration_0" && numbered(line.key, "checkpoint_")) {
            out.checkpoints.push_back(two_numbers(line.value).a);
        } else if (section == "pit_lane_0" && numbered(line.key, "stall_")) {
            Numbers n = two_numbers(line.value);
            out.stalls.push_back({n.a, n.b});
        } else if (section == "pit_lane_0" && line.key == "lane_bounds_dlong") {
            Numbers n = two_numbers(line.value);
            out.pit_lane_from = n.a;
            out.pit_lane_to = n.b;
        }
    }
    out.length_override = stats.track_length_override;
    return out;
}

}  // namespace trackrev
