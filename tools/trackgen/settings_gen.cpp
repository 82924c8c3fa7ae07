// The settings file "track.ini", the lap records and the texture files.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "generators.h"
#include "support/bytes.h"
#include "support/fatal.h"

using namespace trackrev;

namespace {

// Text as people leave it: the line breaks vary (CR LF mostly, some LF, a few CR), and now and
// then a line is indented or its "=" packed differently.
class IniWriter {
public:
    explicit IniWriter(Prng& rng) : rng_(rng) {}

    void line(const std::string& text) {
        text_ += text;
        const std::uint32_t pick = rng_.below(100);
        text_ += pick < 70 ? "\r\n" : pick < 90 ? "\n" : "\r";
    }
    void blank() { line(""); }
    void comment(const std::string& text) { line((rng_.chance(20) ? "  ; " : "; ") + text); }
    void section(const std::string& name) { line(rng_.chance(15) ? "[ " + name + " ]" : "[" + name + "]"); }
    void key(const std::string& name, const std::string& value, const std::string& note = "") {
        static const char* const forms[] = {" = ", " = ", " = ", "=", " =", "\t=\t", "  =  "};
        std::string text = rng_.chance(10) ? (rng_.chance(50) ? "  " : "\t") : "";
        text += name + forms[rng_.below(7)] + value;
        if (!note.empty()) text += (rng_.chance(50) ? " ;" : "  ; ") + note;
        line(text);
    }
    // The last line sometimes has no break at all.
    std::string finish() {
        if (rng_.chance(30)) {
            while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) text_.pop_back();
        }
        return text_;
    }

private:
    Prng& rng_;
    std::string text_;
};

std::string metres(double v) { return format_text("%.3f", v); }
std::string two(double v) { return format_text("%.2f", v); }

std::string capitalised(const std::string& name) {
    std::string out = name;
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

}  // namespace

std::string generate_settings(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, const std::string& name,
                              double scale, std::uint64_t seed) {
    const double lap = circuit.length * 0.0254 / 500.0;
    const double left = facts.lateral_offsets[static_cast<size_t>(facts.lateral_count - 1)] / units_per_metre;
    const double right = facts.lateral_offsets[0] / units_per_metre;
    static const char* const kinds[] = {"Speedway", "Raceway", "Circuit", "Park", "Ring", "Motorsport Park"};
    const std::string display = capitalised(name) + " " + kinds[rng.below(6)];

    IniWriter ini(rng);
    ini.comment("Track settings for " + display);
    ini.comment(format_text("made by trackgen, seed %llu", static_cast<unsigned long long>(seed)));
    ini.key("format", "2");  // before any section: no rule reads it
    ini.comment(format_text("track length is <%.3f", lap));
    ini.blank();

    ini.section("track");
    ini.key("track_name", display);
    ini.key("track_name_short", rng.chance(50) ? name : capitalised(name));
    ini.key("author", "trackgen");
    ini.key("surface", rng.chance(50) ? "asphalt" : "concrete");
    ini.line("track_name " + name);  // no "=": not a key line
    ini.blank();

    // Checkpoints round the lap, each with the road's extent to the left and to the right.
    ini.section("configuration_0");
    const int checkpoints = 8 + static_cast<int>(rng.below(8)) + static_cast<int>(std::llround(24 * std::min(scale, 10.0)));
    for (int n = 0; n < checkpoints; ++n) {
        const double at = lap * (n + rng.range(0.1, 0.9)) / checkpoints;
        const std::string key = n == checkpoints / 2 && rng.chance(50) ? format_text("checkpoint_%03d", n)
                                                                        : format_text("checkpoint_%d", n);
        // One draw per statement: the order in which a call's arguments or a sum's operands are
        // worked out is the compiler's, and the bytes must not depend on it.
        const double to_left = left + rng.range(0, 3);
        const double to_right = right - rng.range(0, 3);
        ini.key(key, metres(at) + " " + metres(to_left) + " " + metres(to_right), n == 0 ? "start line" : "");
    }
    ini.key("checkpoint_x", "1 2 3");  // no number: left alone
    ini.key("ai_sectors", "3");
    ini.blank();

    // The pit lane on one side of the start straight, its stalls just before the line or across it.
    const bool pits_right = rng.chance(70);
    const double side = pits_right ? -1.0 : 1.0;
    const double pit_in = lap - rng.range(250.0, 400.0);
    const double pit_out = rng.range(150.0, 300.0);
    const int stalls = 6 + static_cast<int>(rng.below(15));
    const double first_stall = lap - rng.range(40.0, 160.0);
    ini.section("pit_lane_0");
    for (int n = 0; n < stalls; ++n) {
        double at = first_stall + 9.0 * n;
        if (at >= lap) at -= lap;
        ini.key(format_text("stall_%d", n), two(at) + " " + two(side * rng.range(9.5, 11.0)));
    }
    ini.key("lane_bounds_dlong", two(pit_in) + " " + two(pit_out));
    ini.key("lane_bounds_dlat", pits_right ? two(right - 6.0) + " " + two(right - 2.0)
                                           : two(left + 2.0) + " " + two(left + 6.0));
    ini.key("lane_on_right", pits_right ? "1" : "0");
    ini.key("speed_limit", "22.2", "80 km/h");
    ini.blank();

    ini.section("starting_grid_0");
    const int grid = 10 + static_cast<int>(rng.below(17));
    for (int n = 0; n < grid; ++n) {
        double at = lap - 6.0 - 8.0 * n;
        if (at < 0) at += lap;
        ini.key(format_text("stall_%d", n), two(at) + " " + two(n % 2 == 0 ? 2.0 : -2.0));
    }
    ini.blank();

    ini.section("ai_track");
    ini.key("start_of_pit_stalls", two(first_stall));
    ini.key("pit_at_end_of_track", first_stall + 9.0 * (stalls - 1) < lap ? "1" : "0");
    ini.key("pit_lane_start_dlong", two(pit_in));
    ini.key("pit_lane_end_dlong", two(pit_out), "old value");
    ini.key("merge_from_pit_line_dlong", two(pit_out + 60.0));
    ini.key("pit_lane_on_right", pits_right ? "1" : "0");
    ini.key("pit_lane_width_left", two(rng.range(3.0, 4.5)));
    ini.key("pit_lane_width_right", two(rng.range(3.0, 4.5)));
    ini.key("end_start_behavior_section", format_text("%d", facts.end_start_section));
    ini.key("ai_strength", two(rng.range(0.7, 1.0)));
    ini.comment("indented comments and empty values are kept as they are");
    ini.key("ai_notes", "");
    ini.blank();

    // Sections that no rule knows, some with keys that rules know elsewhere.
    ini.section("Track");
    ini.key("checkpoint_1", "10 1 1");
    ini.key("stall_2", "300 1.25");
    ini.section("weather");
    ini.key("rain_chance", two(rng.range(0, 0.5)));
    const double wind = rng.range(0, 12);
    const double direction = rng.range(0, 360);
    ini.key("wind", two(wind) + " " + two(direction));
    return ini.finish();
}

std::string generate_records(Prng& rng, const std::string& name) {
    std::string text = "[records]\r\n";
    text += "track = " + name + "\r\n";
    for (int i = 1; i <= 3; ++i) {
        const auto seconds = static_cast<int>(20 + rng.below(40));
        const auto thousandths = static_cast<int>(rng.below(1000));
        text += format_text("lap_%d = 1:%02d.%03d\r\n", i, seconds, thousandths);
    }
    return text;
}

Image generate_texture(Prng& rng, std::int64_t size) {
    // A mip texture: a small header, then 16-bit pixels of a smooth pattern with a little noise.
    const std::int64_t pixels = std::max<std::int64_t>((size - 12) / 2, 1);
    const auto side = static_cast<std::int32_t>(std::max<double>(std::sqrt(static_cast<double>(pixels)), 1));
    Image out(static_cast<size_t>(12 + 2 * pixels));
    out[0] = 'M', out[1] = 'I', out[2] = 'P', out[3] = '1';
    store_i32(out.data() + 4, side);
    store_i32(out.data() + 8, static_cast<std::int32_t>(pixels / side));
    const std::uint32_t tint = rng.below(0x10000);
    for (std::int64_t i = 0; i < pixels; ++i) {
        const auto x = static_cast<std::uint32_t>(i % side);
        const auto y = static_cast<std::uint32_t>(i / side);
        const std::uint32_t value = ((x * 7 + y * 3) ^ (x * y)) + tint + static_cast<std::uint32_t>(rng.next() & 0x7);
        out[static_cast<size_t>(12 + 2 * i)] = static_cast<std::uint8_t>(value);
        out[static_cast<size_t>(13 + 2 * i)] = static_cast<std::uint8_t>(value >> 8);
    }
    return out;
}
