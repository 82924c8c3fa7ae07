#include "svg_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/fatal.h"

using namespace trackrev;

namespace {

constexpr double canvas_width = 800;
constexpr double drawing_size = 720;  // the track is fitted into a square this size
constexpr double margin = 40;
constexpr double caption_band = 50;
constexpr double canvas_height = margin + drawing_size + margin + caption_band;
constexpr int arrow_count = 12;
constexpr double arrow_size = 9;
constexpr double start_line_half = 16;
constexpr double number_offset = 14;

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

void append_arrows(std::string& svg, const std::vector<Vec>& pts) {
    std::vector<double> run(pts.size(), 0);  // distance from the start to each point
    for (size_t i = 1; i < pts.size(); ++i) run[i] = run[i - 1] + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    double total = run.back();
    if (!(total > 0)) return;
    svg += "<g id=\"arrows\" fill=\"#1060d0\">\n";
    size_t seg = 1;
    for (int k = 0; k < arrow_count; ++k) {
        // Evenly spaced and symmetric about the lap's middle, so a reversed lap gets the same places.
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
        Vec left{c.x - d.x * arrow_size + n.x * arrow_size * 0.7, c.y - d.y * arrow_size + n.y * arrow_size * 0.7};
        Vec right{c.x - d.x * arrow_size - n.x * arrow_size * 0.7, c.y - d.y * arrow_size - n.y * arrow_size * 0.7};
        add(svg, "<path class=\"arrow\" d=\"M ", num(tip.x), " ", num(tip.y), " L ", num(left.x), " ", num(left.y),
            " L ", num(right.x), " ", num(right.y), " Z\"/>\n");
    }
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

std::string render_map_svg(const CentreLine& line, const MapCaption& caption, bool section_numbers) {
    Fit fit(line.points);
    std::vector<Vec> pts;
    pts.reserve(line.points.size());
    for (const MapPoint& p : line.points) pts.push_back(fit(p));

    std::string name = xml_text(caption.track_name);
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string width = num(canvas_width), height = num(canvas_height);
    add(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", width, "\" height=\"", height, "\" viewBox=\"0 0 ",
        width, " ", height, "\">\n");
    add(svg, "<title>", name, "</title>\n");
    add(svg, "<rect x=\"0\" y=\"0\" width=\"", width, "\" height=\"", height, "\" fill=\"#ffffff\"/>\n");

    svg += "<polyline id=\"centre-line\" fill=\"none\" stroke=\"#404040\" stroke-width=\"4\" "
           "stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"";
    for (size_t i = 0; i < pts.size(); ++i) add(svg, i ? " " : "", num(pts[i].x), ",", num(pts[i].y));
    svg += "\"/>\n";

    if (!line.sections.empty()) {
        // Across the track at the first section's start, square to its heading.
        Vec d = heading_vector(line.start_heading);
        Vec s = pts[0];
        add(svg, "<line id=\"start-line\" x1=\"", num(s.x + d.y * start_line_half), "\" y1=\"",
            num(s.y - d.x * start_line_half), "\" x2=\"", num(s.x - d.y * start_line_half), "\" y2=\"",
            num(s.y + d.x * start_line_half), "\" stroke=\"#d01010\" stroke-width=\"6\"/>\n");
    }
    append_arrows(svg, pts);

    if (section_numbers && !line.sections.empty()) {
        svg += "<g id=\"section-numbers\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#303030\" "
               "text-anchor=\"middle\">\n";
        for (size_t i = 0; i < line.sections.size(); ++i) {
            // 1-based, as the game numbers sections; set off to the left of the direction of travel.
            Vec m = fit(line.sections[i].middle);
            Vec d = heading_vector(line.sections[i].heading);
            add(svg, "<text x=\"", num(m.x + d.y * number_offset), "\" y=\"", num(m.y - d.x * number_offset + 4), "\">",
                std::to_string(i + 1), "</text>\n");
        }
        svg += "</g>\n";
    }

    add(svg, "<text id=\"caption\" x=\"", num(canvas_width / 2), "\" y=\"", num(canvas_height - caption_band / 2),
        "\" font-family=\"sans-serif\" font-size=\"20\" text-anchor=\"middle\" fill=\"#000000\">", name, ", lap ",
        num(caption.lap_metres), " m</text>\n");
    svg += "</svg>\n";
    return svg;
}
