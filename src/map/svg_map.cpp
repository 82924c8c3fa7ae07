#include "map/svg_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "map/map_labels.h"
#include "support/fatal.h"

namespace trackrev {

namespace {

constexpr double canvas_width = 800;
constexpr double drawing_size = 720;  // the track is fitted into a square this size
constexpr double margin = 40;
constexpr double caption_band = 50;
constexpr double legend_band = 50;
constexpr double canvas_height = margin + drawing_size + margin + caption_band + legend_band;
constexpr double metres_to_units = 500 / 0.0254;
constexpr double checkpoint_half = 9;
constexpr double stall_radius = 3.5;
constexpr double stall_min_offset = 10;  // clear of the centre line's stroke, whatever the scale
constexpr double scale_bar_room = 150;
constexpr double scale_label_room = 60;
constexpr double legend_char_width = 6.6;  // 12-unit sans-serif, a little generous
constexpr int arrow_count = 12;
constexpr double arrow_size = 9;
constexpr double start_line_half = 16;
constexpr double number_offset = 14;
constexpr double section_font = 11;
constexpr double section_baseline = 4;  // below the label's middle
constexpr double checkpoint_font = 10;
constexpr double checkpoint_baseline = 3.5;
constexpr double line_half_width = 2;   // the centre line's stroke
constexpr double start_half_width = 3;  // the start line's stroke
constexpr double tick_half_width = 1.25;

// Appends the pieces in order (no temporaries joined with +).
template <typename... Pieces>
void add(std::string& out, const Pieces&... pieces) {
    (out.append(std::string_view(pieces)), ...);
}

// Two decimals, and never "-0.00", so that mirrored pictures compare as text.
std::string num(double v) {
    std::string text = format_text("%.2f", v);
    return text == "-0.00" ? "0.00" : text;
}

struct Vec {
    double x = 0;
    double y = 0;
};

// Layout units to picture units: the track's bounding box fitted into the drawing square and
// centred there; north is up, so y is mirrored.
struct Fit {
    double min_x = 0, max_y = 0, scale = 1, left = margin, top = margin;

    explicit Fit(const std::vector<MapPoint>& points) {
        double lo_x = points[0].x, hi_x = lo_x, lo_y = points[0].y, hi_y = lo_y;
        for (const MapPoint& p : points) {
            lo_x = std::min(lo_x, p.x);
            hi_x = std::max(hi_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_y = std::max(hi_y, p.y);
        }
        double extent = std::max(hi_x - lo_x, hi_y - lo_y);
        // A track of no length (or rounding noise) is drawn as a dot in the middle.
        scale = extent > 1e-6 ? drawing_size / extent : 1;
        min_x = lo_x;
        max_y = hi_y;
        left = margin + (drawing_size - (hi_x - lo_x) * scale) / 2;
        top = margin + (drawing_size - (hi_y - lo_y) * scale) / 2;
    }
    Vec operator()(MapPoint p) const { return {left + (p.x - min_x) * scale, top + (max_y - p.y) * scale}; }
};

// Direction of travel in picture units for a heading (y mirrored).
Vec heading_vector(double h) { return {std::cos(h), -std::sin(h)}; }

struct Arrow {
    Vec tip, left, right;
    Vec base;  // the middle of the side opposite the tip
};

// Evenly spaced and symmetric about the lap's middle, so a reversed lap gets the same places.
std::vector<Arrow> arrows_along(const std::vector<Vec>& pts) {
    std::vector<double> run(pts.size(), 0);  // distance from the start to each point
    for (size_t i = 1; i < pts.size(); ++i) run[i] = run[i - 1] + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    double total = run.back();
    std::vector<Arrow> out;
    if (!(total > 0)) return out;
    size_t seg = 1;
    for (int k = 0; k < arrow_count; ++k) {
        double at = (k + 0.5) * total / arrow_count;
        while (seg + 1 < pts.size() && (run[seg] < at || run[seg] == run[seg - 1])) ++seg;
        double piece = run[seg] - run[seg - 1];
        if (!(piece > 0)) continue;
        Vec a = pts[seg - 1], b = pts[seg];
        double t = (at - run[seg - 1]) / piece;
        Vec c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        Vec d{(b.x - a.x) / piece, (b.y - a.y) / piece};
        Vec n{-d.y, d.x};
        Vec tip{c.x + d.x * arrow_size, c.y + d.y * arrow_size};
        Vec base{c.x - d.x * arrow_size, c.y - d.y * arrow_size};
        Vec left{base.x + n.x * arrow_size * 0.7, base.y + n.y * arrow_size * 0.7};
        Vec right{base.x - n.x * arrow_size * 0.7, base.y - n.y * arrow_size * 0.7};
        out.push_back({tip, left, right, base});
    }
    return out;
}

void append_arrows(std::string& svg, const std::vector<Arrow>& arrows) {
    if (arrows.empty()) return;
    svg += "<g id=\"arrows\" fill=\"#1060d0\">\n";
    for (const Arrow& a : arrows)
        add(svg, "<path class=\"arrow\" d=\"M ", num(a.tip.x), " ", num(a.tip.y), " L ", num(a.left.x), " ", num(a.left.y),
            " L ", num(a.right.x), " ", num(a.right.y), " Z\"/>\n");
    svg += "</g>\n";
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[i] (2 to 4 bytes), or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    unsigned char second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return n;
}


// The centre line in picture units with the distance run to each point, so that a share of the lap
// can be found on it.
struct Track {
    std::vector<Vec> pts;
    std::vector<double> run;
    double total = 0;

    explicit Track(std::vector<Vec> points) : pts(std::move(points)), run(pts.size(), 0) {
        for (size_t i = 1; i < pts.size(); ++i) run[i] = run[i - 1] + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        total = run.back();
    }

    struct Place {
        Vec at;
        Vec travel;  // unit direction of travel
        size_t next = 0;  // the first point past `at`
    };

    // The place at distance `along` (0 to total) from the start.
    Place place(double along) const {
        auto it = std::lower_bound(run.begin() + 1, run.end(), along);
        size_t seg = it == run.end() ? run.size() - 1 : static_cast<size_t>(it - run.begin());
        while (seg > 1 && run[seg] == run[seg - 1] && run[seg - 1] >= along) --seg;
        double piece = run[seg] - run[seg - 1];
        Vec a = pts[seg - 1], b = pts[seg];
        if (!(piece > 0)) return {a, {1, 0}, seg};
        double t = std::clamp((along - run[seg - 1]) / piece, 0.0, 1.0);
        return {{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, {(b.x - a.x) / piece, (b.y - a.y) / piece}, seg};
    }
};

// To the left of the direction of travel in picture units (y points down).
Vec left_of(Vec travel) { return {travel.y, -travel.x}; }

// A share of the lap from metres along it; none when the lap has no length.
std::optional<double> share(double metres, double lap) {
    if (!(lap > 0) || !std::isfinite(metres)) return std::nullopt;
    double f = std::fmod(metres / lap, 1.0);
    return f < 0 ? f + 1 : f;
}

// The largest of 1, 2 and 5 times a power of ten metres that fits in `room` picture units.
double scale_bar_metres(double units_per_metre, double room) {
    if (!(units_per_metre > 0) || !std::isfinite(units_per_metre)) return 0;
    double best = 0;
    for (double power = 1e-3; power <= 1e9; power *= 10)
        for (double step : {1.0, 2.0, 5.0})
            if (step * power * units_per_metre <= room) best = step * power;
    return best;
}

// Twice the area enclosed, positive when the points run anticlockwise with north up.
double signed_area(const std::vector<MapPoint>& points) {
    double twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const MapPoint& a = points[i];
        const MapPoint& b = points[(i + 1) % points.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice;
}

}  // namespace

std::string xml_text(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            size_t n = utf8_sequence(bytes, i);
            if (n > 0) {
                out.append(bytes.substr(i, n));
                i += n;
            } else {
                append_utf8(out, c);
                ++i;
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
        ++i;
    }
    return out;
}


std::string render_map_svg(const CentreLine& line, const MapCaption& caption, const MapSettings& settings,
                           bool section_numbers) {
    Fit fit(line.points);
    std::vector<Vec> picture;
    picture.reserve(line.points.size());
    for (const MapPoint& p : line.points) picture.push_back(fit(p));
    const Track track(std::move(picture));
    const std::vector<Vec>& pts = track.pts;
    const double units_per_metre = fit.scale * metres_to_units;
    // The settings measure the lap with their own length when a comment gives one.
    const double settings_lap = settings.length_override != 0 ? settings.length_override : caption.lap_metres;
    const bool has_lap = !line.sections.empty() && track.total > 0;
    auto place_of = [&](double metres) -> std::optional<Track::Place> {
        std::optional<double> f = share(metres, settings_lap);
        if (!f || !has_lap) return std::nullopt;
        return track.place(*f * track.total);
    };

    std::string name = xml_text(caption.track_name);
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string width = num(canvas_width), height = num(canvas_height);
    add(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", width, "\" height=\"", height, "\" viewBox=\"0 0 ",
        width, " ", height, "\">\n");
    add(svg, "<title>", name, "</title>\n");
    add(svg, "<rect x=\"0\" y=\"0\" width=\"", width, "\" height=\"", height, "\" fill=\"#ffffff\"/>\n");

    // The pit lane under the centre line: from its entry forward to its exit, across the start
    // line when it spans it.
    bool pit_lane = false;
    if (settings.pit_lane_from && settings.pit_lane_to) {
        std::optional<Track::Place> from = place_of(*settings.pit_lane_from), to = place_of(*settings.pit_lane_to);
        if (from && to) {
            pit_lane = true;
            double a = *share(*settings.pit_lane_from, settings_lap) * track.total;
            double b = *share(*settings.pit_lane_to, settings_lap) * track.total;
            std::vector<Vec> lane{from->at};
            auto walk = [&](size_t first, double until) {
                for (size_t i = first; i < pts.size() && track.run[i] < until; ++i) lane.push_back(pts[i]);
            };
            if (b >= a) {
                walk(from->next, b);
            } else {
                walk(from->next, track.total + 1);
                walk(1, b);
            }
            lane.push_back(to->at);
            svg += "<polyline id=\"pit-lane\" fill=\"none\" stroke=\"#f0a020\" stroke-opacity=\"0.6\" stroke-width=\"14\" "
                   "stroke-linejoin=\"round\" stroke-linecap=\"butt\" points=\"";
            for (size_t i = 0; i < lane.size(); ++i) add(svg, i ? " " : "", num(lane[i].x), ",", num(lane[i].y));
            svg += "\"/>\n";
        }
    }

    svg += "<polyline id=\"centre-line\" fill=\"none\" stroke=\"#404040\" stroke-width=\"4\" "
           "stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"";
    for (size_t i = 0; i < pts.size(); ++i) add(svg, i ? " " : "", num(pts[i].x), ",", num(pts[i].y));
    svg += "\"/>\n";

    // Every number drawn keeps clear of the line and of every mark.
    LabelField field = make_label_field({0, 0, canvas_width, margin + drawing_size + margin});
    for (size_t i = 1; i < pts.size(); ++i)
        add_mark(field, {{pts[i - 1].x, pts[i - 1].y}, {pts[i].x, pts[i].y}, line_half_width});
    if (pts.size() == 1) add_mark(field, {{pts[0].x, pts[0].y}, {pts[0].x, pts[0].y}, line_half_width});

    struct Tick {
        Vec at, left, travel;
        std::int32_t number;
    };
    std::vector<Tick> ticks;
    for (const MapCheckpoint& checkpoint : settings.checkpoints) {
        std::optional<Track::Place> p = place_of(checkpoint.dlong);
        if (!p) continue;
        if (ticks.empty()) svg += "<g id=\"checkpoints\" stroke=\"#208040\" stroke-width=\"2.5\">\n";
        Vec n = left_of(p->travel);
        Vec a{p->at.x + n.x * checkpoint_half, p->at.y + n.y * checkpoint_half};
        Vec b{p->at.x - n.x * checkpoint_half, p->at.y - n.y * checkpoint_half};
        add(svg, "<line class=\"checkpoint\" x1=\"", num(a.x), "\" y1=\"", num(a.y), "\" x2=\"", num(b.x), "\" y2=\"",
            num(b.y), "\"/>\n");
        add_mark(field, {{a.x, a.y}, {b.x, b.y}, tick_half_width});
        ticks.push_back({p->at, n, p->travel, checkpoint.new_number});
    }
    const bool checkpoints = !ticks.empty();
    if (checkpoints) svg += "</g>\n";

    bool stalls = false;
    for (const PitStall& stall : settings.stalls) {
        std::optional<Track::Place> p = place_of(stall.dlong);
        if (!p || !std::isfinite(stall.dlat)) continue;
        if (!stalls) svg += "<g id=\"pit-stalls\" fill=\"#8030b0\">\n";
        stalls = true;
        double offset = stall.dlat * units_per_metre;
        if (stall.dlat != 0 && std::abs(offset) < stall_min_offset) offset = stall.dlat > 0 ? stall_min_offset : -stall_min_offset;
        offset = std::clamp(offset, -margin, margin);
        Vec n = left_of(p->travel);
        Vec c{p->at.x + n.x * offset, p->at.y + n.y * offset};
        add(svg, "<circle class=\"pit-stall\" cx=\"", num(c.x), "\" cy=\"", num(c.y), "\" r=\"", num(stall_radius), "\"/>\n");
        add_mark(field, {{c.x, c.y}, {c.x, c.y}, stall_radius});
    }
    if (stalls) svg += "</g>\n";

    if (!line.sections.empty()) {
        // Across the track at the first section's start, square to its heading.
        Vec d = heading_vector(line.start_heading);
        Vec s = pts[0];
        Vec a{s.x + d.y * start_line_half, s.y - d.x * start_line_half};
        Vec b{s.x - d.y * start_line_half, s.y + d.x * start_line_half};
        add(svg, "<line id=\"start-line\" x1=\"", num(a.x), "\" y1=\"", num(a.y), "\" x2=\"", num(b.x), "\" y2=\"",
            num(b.y), "\" stroke=\"#d01010\" stroke-width=\"6\"/>\n");
        add_mark(field, {{a.x, a.y}, {b.x, b.y}, start_half_width});
    }
    const std::vector<Arrow> arrows = arrows_along(pts);
    append_arrows(svg, arrows);
    // The arrow inside the round-ended stroke along its middle, as wide as its base.
    for (const Arrow& arrow : arrows) add_mark(field, {{arrow.base.x, arrow.base.y}, {arrow.tip.x, arrow.tip.y}, arrow_size * 0.7});

    // How far from a point a box must stand along `u` to clear it.
    auto reach = [](const LabelBox& box, Vec u) {
        return std::abs(u.x) * (box.right - box.left) / 2 + std::abs(u.y) * (box.bottom - box.top) / 2;
    };
    auto moved = [](const LabelBox& box, Vec by) {
        return LabelBox{box.left + by.x, box.top + by.y, box.right + by.x, box.bottom + by.y};
    };

    if (checkpoints) {
        // Each checkpoint's number in the new track beside its tick: past its right-hand end, else its
        // left-hand end, else a little along the track or further out; the first place clear of
        // everything drawn and numbered so far, or the first of them when none is.
        svg += "<g id=\"checkpoint-numbers\" font-family=\"sans-serif\" font-size=\"10\" fill=\"#208040\" "
               "text-anchor=\"middle\">\n";
        for (const Tick& tick : ticks) {
            const std::string text = std::to_string(tick.number);
            const LabelBox box = number_box({tick.at.x, tick.at.y}, text.size(), checkpoint_font);
            const double out = checkpoint_half + 2 + reach(box, tick.left), along = reach(box, tick.travel) + 2;
            std::vector<LabelBox> candidates;
            for (double further : {0.0, 8.0, 16.0})
                for (double side : {-1.0, 1.0})
                    for (double shift : {0.0, 1.0, -1.0})
                        candidates.push_back(moved(box, {tick.left.x * side * (out + further) + tick.travel.x * shift * along,
                                                         tick.left.y * side * (out + further) + tick.travel.y * shift * along}));
            const LabelBox& chosen = candidates[first_clear(field, candidates).value_or(0)];
            add_label(field, chosen);
            add(svg, "<text class=\"checkpoint-number\" x=\"", num((chosen.left + chosen.right) / 2), "\" y=\"",
                num((chosen.top + chosen.bottom) / 2 + checkpoint_baseline), "\">", text, "</text>\n");
        }
        svg += "</g>\n";
    }

    if (section_numbers && !line.sections.empty()) {
        // 1-based, as the game numbers sections; to the left of the direction of travel, far enough
        // out to clear the line, further out when a mark or checkpoint number is in the way, and left
        // out when none of those places is clear.
        std::vector<std::optional<LabelBox>> boxes;
        for (size_t i = 0; i < line.sections.size(); ++i) {
            Vec m = fit(line.sections[i].middle);
            Vec d = heading_vector(line.sections[i].heading);
            Vec left{d.y, -d.x};
            const LabelBox box = number_box({m.x, m.y}, std::to_string(i + 1).size(), section_font);
            const double offset = std::max(number_offset, 5.5 + reach(box, left));
            std::vector<LabelBox> candidates;
            for (double further : {0.0, 6.0, 12.0}) candidates.push_back(moved(box, {left.x * (offset + further), left.y * (offset + further)}));
            std::optional<size_t> chosen = first_clear(field, candidates);
            boxes.push_back(chosen ? std::optional<LabelBox>(candidates[*chosen]) : std::nullopt);
        }
        // Labels that would overlap one another are thinned to every k-th section.
        const size_t step = label_step(boxes);
        svg += "<g id=\"section-numbers\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#303030\" "
               "text-anchor=\"middle\">\n";
        for (size_t i = 0; i < boxes.size(); i += step) {
            if (!boxes[i]) continue;
            add(svg, "<text class=\"section-number\" x=\"", num((boxes[i]->left + boxes[i]->right) / 2), "\" y=\"",
                num((boxes[i]->top + boxes[i]->bottom) / 2 + section_baseline), "\">", std::to_string(i + 1), "</text>\n");
        }
        svg += "</g>\n";
    }

    // The caption: name, lap and, where the line encloses an area, which way round it is driven.
    std::string direction;
    if (has_lap) {
        double extent = std::max(drawing_size / fit.scale, 1e-9);
        double area = signed_area(line.points);
        if (std::abs(area) > 1e-3 * extent * extent) direction = area > 0 ? ", driven anticlockwise" : ", driven clockwise";
    }
    const double caption_y = margin + drawing_size + margin + caption_band / 2;
    add(svg, "<text id=\"caption\" x=\"", num(canvas_width / 2), "\" y=\"", num(caption_y),
        "\" font-family=\"sans-serif\" font-size=\"20\" text-anchor=\"middle\" fill=\"#000000\">", name, ", lap ",
        num(caption.lap_metres), " m", direction, "</text>\n");
    if (checkpoints)
        add(svg, "<text id=\"checkpoint-note\" x=\"", num(canvas_width / 2), "\" y=\"", num(caption_y + 22),
            "\" font-family=\"sans-serif\" font-size=\"12\" text-anchor=\"middle\" fill=\"#208040\">"
            "Checkpoints are numbered as in the reversed track</text>\n");

    // The legend: one entry for each kind of mark drawn, then the scale bar.
    const double row = canvas_height - legend_band / 2;
    double x = margin;
    svg += "<g id=\"legend\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
    auto label = [&](const std::string& text) {
        add(svg, "<text class=\"legend\" x=\"", num(x + 18), "\" y=\"", num(row + 4.5), "\">", text, "</text>\n");
        x += 18 + legend_char_width * static_cast<double>(text.size()) + 18;
    };
    if (!line.sections.empty()) {
        add(svg, "<line x1=\"", num(x + 6), "\" y1=\"", num(row - 8), "\" x2=\"", num(x + 6), "\" y2=\"", num(row + 8),
            "\" stroke=\"#d01010\" stroke-width=\"6\"/>\n");
        label("start/finish");
        add(svg, "<path fill=\"#1060d0\" d=\"M ", num(x + 14), " ", num(row), " L ", num(x - 2), " ", num(row - 6.3), " L ",
            num(x - 2), " ", num(row + 6.3), " Z\"/>\n");
        label("direction of travel");
    }
    if (checkpoints) {
        add(svg, "<line x1=\"", num(x + 6), "\" y1=\"", num(row - 9), "\" x2=\"", num(x + 6), "\" y2=\"", num(row + 9),
            "\" stroke=\"#208040\" stroke-width=\"2.5\"/>\n");
        label("checkpoint");
    }
    if (stalls) {
        add(svg, "<circle cx=\"", num(x + 6), "\" cy=\"", num(row), "\" r=\"", num(stall_radius), "\" fill=\"#8030b0\"/>\n");
        label("pit stall");
    }
    if (pit_lane) {
        add(svg, "<line x1=\"", num(x - 2), "\" y1=\"", num(row), "\" x2=\"", num(x + 14), "\" y2=\"", num(row),
            "\" stroke=\"#f0a020\" stroke-opacity=\"0.6\" stroke-width=\"14\"/>\n");
        label("pit lane");
    }
    svg += "</g>\n";
    // The scale bar takes what the legend leaves of the row, its label included.
    const double room = std::min(scale_bar_room, canvas_width - margin - x - scale_label_room);
    const double bar = has_lap ? scale_bar_metres(units_per_metre, room) : 0;
    if (bar > 0) {
        const double length = bar * units_per_metre, right = canvas_width - margin, left = right - length;
        add(svg, "<g id=\"scale-bar\" stroke=\"#000000\" stroke-width=\"2\">\n<path fill=\"none\" d=\"M ", num(left), " ",
            num(row - 5), " L ", num(left), " ", num(row + 5), " M ", num(left), " ", num(row), " L ", num(right), " ",
            num(row), " M ", num(right), " ", num(row - 5), " L ", num(right), " ", num(row + 5), "\"/>\n");
        add(svg, "<text class=\"legend\" x=\"", num(left - 8), "\" y=\"", num(row + 4.5),
            "\" stroke=\"none\" font-family=\"sans-serif\" font-size=\"12\" text-anchor=\"end\">",
            format_text("%g m", bar), "</text>\n</g>\n");
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace trackrev
