// trackmap through its binary: the picture's form and geometry, the files it reads and writes, and
// its failures, which are the reverser's.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

#include "cli/cli_harness.h"
#include "archive/archive_entry.h"
#include "support/bytes.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"
#include "map/map_settings.h"
#include "map/track_map.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Rounding to two decimals moves a coordinate by at most 0.005, so two written forms of one place
// differ by at most 0.01 on an axis; the rest is slack for how the two were computed.
constexpr double tolerance = 0.02;  // picture units; numbers are written with two decimals

RunResult run_map(const fs::path& cwd, const std::vector<std::string>& args) {
    return run_program(cwd, args, TRACKMAP_BINARY, "trackmap");
}

// One tag of the picture. The reader keeps elements in document order and stores no parent link,
// so tests that need the nesting rely on a group being followed directly by its children.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, entities as written
};

// Each "&" has to start one of the five names. Numeric references such as "&#39;" are refused too,
// and so is an "&" near the end of the text, where the shortened piece equals none of them.
bool entities_known(std::string_view text) {
    for (size_t i = text.find('&'); i != std::string_view::npos; i = text.find('&', i + 1)) {
        bool known = false;
        for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            known = known || text.substr(i, entity.size()) == entity;
        if (!known) return false;
    }
    return true;
}

// A minimal XML reader: the declaration, one root, tags that balance, attributes in double quotes,
// only the predefined entities. Records a failure and gives nothing at the first fault.
std::vector<Element> parse_svg(const std::string& svg) {
    // Compared byte for byte, its newline included; reading starts right after it.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::vector<Element> elements;
    // Indices of the elements not yet closed, innermost last. They are indices and not pointers
    // because `elements` reallocates as it grows.
    std::vector<size_t> open;
    size_t pos = declaration.size();
    // Takes `pos` by reference, so the offset reported is the current one: for faults inside a tag
    // that is just past its ">". ADD_FAILURE doesn't stop the test, so a caller that goes on to
    // index the result must check it for emptiness first.
    auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what << " at offset " << pos;
        return std::vector<Element>{};
    };
    if (svg.rfind(declaration, 0) != 0) return fail("no XML declaration");
    static const std::regex name_re(R"(^[A-Za-z][A-Za-z0-9:-]*)");
    // The match ends with the opening quote, so its length is also the index of the value's first
    // character.
    static const std::regex attribute_name_re(R"re(^\s+([A-Za-z][A-Za-z0-9:-]*)=")re");
    while (pos < svg.size()) {
        size_t lt = svg.find('<', pos);
        std::string text = svg.substr(pos, (lt == std::string::npos ? svg.size() : lt) - pos);
        // Stricter than XML, which lets a bare ">" stand in text: here it has to be written as an
        // entity.
        if (text.find('>') != std::string::npos || !entities_known(text)) return fail("bad character data");
        // Text goes to the innermost open element, so an element with children ends up with the
        // pieces around them joined together.
        if (!open.empty())
            elements[open.back()].text += text;
        else if (text.find_first_not_of('\n') != std::string::npos)
            return fail("text outside the root");
        // Nothing but text was left, and it has been checked above. Whether every element was
        // closed is tested after the loop.
        if (lt == std::string::npos) break;
        // The first ">" ends the tag even inside quotes, so a value with a bare ">" is cut there
        // and then fails as an unclosed value.
        size_t gt = svg.find('>', lt);
        if (gt == std::string::npos) return fail("unclosed tag");
        std::string tag = svg.substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        // A closing tag has to repeat the name exactly, with no space after it, and closes the
        // innermost element only.
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || elements[open.back()].name != tag.substr(1)) return fail("unbalanced <" + tag + ">");
            open.pop_back();
            continue;
        }
        // Nothing is open but something was read, so the root is already closed. Comments and
        // DOCTYPE are refused further down, since "!" can't start a name.
        if (open.empty() && !elements.empty()) return fail("a second root");
        bool self_closing = !tag.empty() && tag.back() == '/';
        // Dropping the slash leaves only the name and the attributes to read.
        if (self_closing) tag.pop_back();
        std::smatch m;
        if (!std::regex_search(tag, m, name_re)) return fail("bad tag <" + tag + ">");
        Element element;
        element.name = m[0];
        std::string rest = tag.substr(static_cast<size_t>(m[0].length()));
        // By hand: a regular expression recurses once per character of a long value.
        while (std::regex_search(rest, m, attribute_name_re)) {
            size_t close = rest.find('"', static_cast<size_t>(m[0].length()));
            if (close == std::string::npos) return fail("unclosed attribute value");
            std::string value = rest.substr(static_cast<size_t>(m[0].length()), close - static_cast<size_t>(m[0].length()));
            if (value.find('<') != std::string::npos || !entities_known(value)) return fail("bad attribute value");
            // emplace leaves an existing key alone and returns false, which is how a repeated
            // attribute, forbidden by XML, shows up.
            if (!element.attributes.emplace(m[1], value).second) return fail("repeated attribute");
            // `m` holds iterators into `rest`, so the name and the value must both be taken out
            // before this assignment invalidates them.
            rest = rest.substr(close + 1);
        }
        // What is left after the last attribute may only be spaces, such as the one before "/>".
        // An attribute with single quotes or without a value doesn't match the pattern and ends up
        // here.
        if (rest.find_first_not_of(' ') != std::string::npos) return fail("bad attributes in <" + element.name + ">");
        elements.push_back(element);
        // A self-closing element is never pushed, so it gets no text and needs no closing tag.
        if (!self_closing) open.push_back(elements.size() - 1);
    }
    if (!open.empty()) return fail("unclosed <" + elements[open.back()].name + ">");
    if (elements.empty() || elements[0].name != "svg") return fail("the root is not <svg>");
    return elements;
}

std::vector<std::string> tokens(const std::string& value) {
    // The -1 below asks for the pieces between separators: "M 1.00,2.00 L 3.00,4.00" gives M,
    // 1.00, 2.00, L, 3.00, 4.00. A value that begins with a separator yields an empty first piece,
    // which is dropped.
    static const std::regex separators(R"([ ,]+)");
    std::vector<std::string> out;
    for (std::sregex_token_iterator it(value.begin(), value.end(), separators, -1), end; it != end; ++it)
        if (it->length() > 0) out.push_back(*it);
    return out;
}

// Every number in a geometry attribute is plain fixed point with "." (so finite: no "inf", "nan" or
// exponent can match), with two decimals or none.
void expect_fixed_numbers(const std::vector<Element>& elements, const std::string& label) {
    static const std::set<std::string> numeric = {"x",      "y",      "x1",     "y1",        "x2",
                                                  "y2",     "width",  "height", "viewBox",   "points",
                                                  "d",      "font-size", "stroke-width"};
    // regex_match has to cover the whole token, so "1.5", "1e3" and "M1.00" fail while "7",
    // "-0.25" and "7.00" pass.
    static const std::regex number(R"(-?[0-9]+(\.[0-9]{2})?)");
    for (const Element& e : elements)
        for (const auto& [key, value] : e.attributes) {
            if (numeric.count(key) == 0) continue;
            for (const std::string& token : tokens(value)) {
                // Path commands count only in "d" and only as tokens of their own; a curve command
                // would be reported as a bad number.
                if (key == "d" && (token == "M" || token == "L" || token == "Z")) continue;
                EXPECT_TRUE(std::regex_match(token, number)) << label << ": <" << e.name << " " << key << "> " << token;
            }
        }
}

struct Pt {
    double x = 0;
    double y = 0;
};

// Compares each axis by itself, so the points may be up to about 0.028 apart on a diagonal.
bool near(Pt a, Pt b) { return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance; }

// Path commands are dropped and the coordinates stay in order, two for each point. Any other token
// that isn't a number makes stod throw, which fails the test.
std::vector<double> numbers_in(const std::string& value) {
    std::vector<double> out;
    for (const std::string& token : tokens(value))
        if (token != "M" && token != "L" && token != "Z") out.push_back(std::stod(token));
    return out;
}

// The pointer goes into the caller's vector, so that vector must outlive it and must not grow
// while it is in use. With a repeated id the first element wins; null means there is none.
const Element* by_id(const std::vector<Element>& elements, const std::string& id) {
    for (const Element& e : elements) {
        auto it = e.attributes.find("id");
        if (it != e.attributes.end() && it->second == id) return &e;
    }
    return nullptr;
}

// Gives the points in drawing order, which is the direction of travel, or an empty list when the
// picture has no such element. Callers check the size before they use front() or back().
std::vector<Pt> centre_line(const std::vector<Element>& elements) {
    const Element* line = by_id(elements, "centre-line");
    if (line == nullptr) return {};
    std::vector<double> n = numbers_in(line->attributes.at("points"));
    std::vector<Pt> points;
    for (size_t i = 0; i + 1 < n.size(); i += 2) points.push_back({n[i], n[i + 1]});
    return points;
}

// Every element of a class, as the numbers of the attributes named.
std::vector<std::vector<double>> marks_of(const std::vector<Element>& elements, const std::string& cls,
                                          const std::vector<std::string>& keys) {
    // One row for each element in document order, with its columns in the order of `keys`. The
    // class attribute has to equal `cls` as a whole, and a missing key makes at() throw.
    std::vector<std::vector<double>> out;
    for (const Element& e : elements) {
        auto it = e.attributes.find("class");
        if (it == e.attributes.end() || it->second != cls) continue;
        std::vector<double> values;
        for (const std::string& key : keys) values.push_back(std::stod(e.attributes.at(key)));
        out.push_back(values);
    }
    return out;
}

// Each point of `a` has one of `b` within `within` picture units, and the counts agree.
void expect_same_places(std::vector<Pt> a, std::vector<Pt> b, double within, const std::string& label) {
    // Leaves this helper only; the calling test goes on. With equal sizes `b` can't run out in the
    // loop, so min_element always finds a point.
    ASSERT_EQ(a.size(), b.size()) << label;
    for (Pt p : a) {
        auto best = std::min_element(b.begin(), b.end(), [&](Pt u, Pt v) {
            return std::hypot(u.x - p.x, u.y - p.y) < std::hypot(v.x - p.x, v.y - p.y);
        });
        EXPECT_LE(std::hypot(best->x - p.x, best->y - p.y), within) << label << " at " << p.x << "," << p.y;
        // Each point of `b` is used once, so two points of `a` can't both be matched to the same
        // one. The order of the lists doesn't matter as long as separate marks stand much further
        // apart than `within`.
        b.erase(best);
    }
}

struct Arrow {
    Pt centre;
    Pt direction;  // from the middle of the base to the tip, unit length
};

// Reads each arrow's path as three points, the tip first and then the two ends of the base. A tip
// at (10, 0) with a base from (0, -4) to (0, 4) gives the centre (5, 0) and the direction (1, 0).
std::vector<Arrow> arrows(const std::vector<Element>& elements) {
    std::vector<Arrow> out;
    for (const Element& e : elements) {
        auto cls = e.attributes.find("class");
        if (cls == e.attributes.end() || cls->second != "arrow") continue;
        std::vector<double> n = numbers_in(e.attributes.at("d"));
        // Records the failure and skips the arrow, since the indices up to n[5] below need all six
        // numbers.
        if (n.size() != 6) {
            ADD_FAILURE() << "arrow is not a triangle: " << e.attributes.at("d");
            continue;
        }
        Pt tip{n[0], n[1]}, base{(n[2] + n[4]) / 2, (n[3] + n[5]) / 2};
        double length = std::hypot(tip.x - base.x, tip.y - base.y);
        out.push_back({{(tip.x + base.x) / 2, (tip.y + base.y) / 2}, {(tip.x - base.x) / length, (tip.y - base.y) / length}});
    }
    return out;
}

// Direction of travel of the centre-line piece nearest to p.
Pt travel_near(const std::vector<Pt>& line, Pt p) {
    double best = INFINITY;
    // Stays (0, 0) when the line has no piece of any length; its product with an arrow's direction
    // is then 0, which fails the caller's check.
    Pt direction;
    for (size_t i = 1; i < line.size(); ++i) {
        Pt a = line[i - 1], b = line[i];
        double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
        // Two equal points in a row have no direction and would divide by zero below.
        if (length2 == 0) continue;
        // Position of the point's projection along the piece, from 0 at `a` to 1 at `b`. Clamping
        // keeps the nearest place on the piece itself and not on its extension.
        double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
        double distance = std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
        if (distance < best) {
            best = distance;
            direction = {dx / std::sqrt(length2), dy / std::sqrt(length2)};
        }
    }
    return direction;
}

// A rounded rectangle driven anticlockwise from the middle of its south side's west end: straights
// of 400000 and 200000 layout units joined by quarter turns of length 157080 (radius 100000), so
// 600000 by 400000 overall; the lap is 1828320 units, 92.88 m.
LayoutContents circuit() {
    LayoutContents layout;
    // Headings are 32-bit angles in which a whole turn is 2^32: 0, a quarter, a half and three
    // quarters. The last two don't fit as positive int32 values, so they appear as INT32_MIN and
    // through a cast.
    const std::int32_t headings[4] = {0, 0x40000000, INT32_MIN, static_cast<std::int32_t>(0xC0000000u)};
    const std::int32_t sides[4] = {400000, 200000, 400000, 200000};
    // Must agree with `headings` entry by entry: a straight carries its direction as a vector as
    // well as an angle, while an arc is given the angle alone.
    const std::int32_t directions[4][2] = {{unit_shape, 0}, {0, unit_shape}, {-unit_shape, 0}, {0, -unit_shape}};
    for (int k = 0; k < 4; ++k) {
        // The arc starts with the heading of the straight before it, and its quarter turn brings
        // it to the heading of the next side, so the four pairs close the loop.
        append_section(layout, straight_section(sides[k], headings[k], directions[k][0], directions[k][1]));
        append_section(layout, arc_section(157080, headings[k], 0x20000000));  // twice shape_c: a quarter turn
    }
    // Set after all sections are in, because lap_length works from them. The caption's lap comes
    // from this field: 1828320 * 0.0254 / 500 = 92.88 m.
    layout.track_length = lap_length(layout);
    return layout;
}

// The name serves twice, since a track "abcd" is the directory abcd with the file abcd.trk in it.
fs::path make_track(const fs::path& parent, const std::string& name, const LayoutContents& layout) {
    write_file(parent / name / (name + ".trk"), build_layout(layout));
    return parent / name;
}

// Runs trackmap and reads back the picture at `svg`, which has to be the path that `args` make it
// write: "<name>-map.svg" in `cwd` when no output file is given. The exit checks don't stop the
// test, so a failed run also shows up as an unreadable picture.
std::vector<Element> map_of(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& svg) {
    RunResult result = run_map(cwd, args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return parse_svg(read_text_file(svg));
}

// What the picture draws that a number must keep clear of, each as the points within `radius` of a
// segment: the centre line and the start line (half their stroke), the checkpoint ticks, the pit
// stalls (dots) and the arrows (their axis, as wide as their base).
struct Stroke {
    Pt a, b;
    // Half of the drawn width. A dot is stored as a segment with equal ends, and its radius is
    // then the dot's own.
    double radius;
    std::string what;
};

// In picture units with y growing downward, so `top` is the smaller number.
struct Box {
    double left, top, right, bottom;
};

struct NumberLabel {
    std::string kind;  // "section-number" or "checkpoint-number"
    std::string text;
    Box glyphs;
};

// The numbers' glyphs as the renderer's sans-serif face (DejaVu Sans, the widest of the usual ones)
// sets them: digits 0.636 em wide and 0.73 em high, on the baseline, centred on x.
std::vector<NumberLabel> number_labels(const std::vector<Element>& svg) {
    std::vector<NumberLabel> out;
    // The size comes from the group and not from the text element: the last group read that sets
    // one applies, so a group of numbers has to carry its own font-size.
    double font = 0;
    for (const Element& e : svg) {
        if (e.name == "g" && e.attributes.count("font-size")) font = std::stod(e.attributes.at("font-size"));
        auto cls = e.attributes.find("class");
        if (e.name != "text" || cls == e.attributes.end() || (cls->second != "section-number" && cls->second != "checkpoint-number"))
            continue;
        double x = std::stod(e.attributes.at("x")), y = std::stod(e.attributes.at("y"));
        // Half the width of the text. Two digits at size 10 reach 0.636 * 10 * 2 / 2 = 6.36 units
        // to either side of x.
        double half = 0.636 * font * static_cast<double>(e.text.size()) / 2;
        out.push_back({cls->second, e.text, {x - half, y - 0.73 * font, x + half, y}});
    }
    return out;
}

std::vector<Stroke> drawn_strokes(const std::vector<Element>& svg) {
    std::vector<Stroke> out;
    // Checkpoint ticks have no width of their own and take that of the last group read with a
    // stroke-width, so the order of the elements matters here.
    double group_stroke = 0;
    for (const Element& e : svg) {
        // Throws when the attribute is missing, so a mark that lost one fails the test and isn't
        // passed over.
        auto attr = [&](const char* key) { return std::stod(e.attributes.at(key)); };
        auto id = e.attributes.count("id") ? e.attributes.at("id") : "";
        auto cls = e.attributes.count("class") ? e.attributes.at("class") : "";
        if (e.name == "g" && e.attributes.count("stroke-width")) group_stroke = attr("stroke-width");
        if (id == "centre-line") {
            std::vector<Pt> line = centre_line(svg);
            // One stroke for each piece of the line. The distance to the whole line is the
            // smallest over these, so each can be tested alone.
            for (size_t i = 1; i < line.size(); ++i) out.push_back({line[i - 1], line[i], attr("stroke-width") / 2, "centre line"});
        } else if (id == "start-line") {
            out.push_back({{attr("x1"), attr("y1")}, {attr("x2"), attr("y2")}, attr("stroke-width") / 2, "start line"});
        } else if (cls == "checkpoint") {
            out.push_back({{attr("x1"), attr("y1")}, {attr("x2"), attr("y2")}, group_stroke / 2, "checkpoint"});
        } else if (cls == "pit-stall") {
            out.push_back({{attr("cx"), attr("cy")}, {attr("cx"), attr("cy")}, attr("r"), "pit stall"});
        } else if (cls == "arrow") {
            std::vector<double> n = numbers_in(e.attributes.at("d"));
            Pt base{(n[2] + n[4]) / 2, (n[3] + n[5]) / 2};
            // The whole axis gets half the base as its radius. That covers more than the triangle,
            // which narrows to its tip, so the check on arrows is stricter than the drawing needs.
            out.push_back({base, {n[0], n[1]}, std::hypot(n[2] - n[4], n[3] - n[5]) / 2, "arrow"});
        }
    }
    return out;
}

// For a segment from (0, 0) to (10, 0), the point (5, 3) projects to t = 0.5 and is 3 away, while
// (13, 4) is clamped to t = 1 and is 5 away. A segment of no length, as for a dot, gives the
// distance to `a`.
double point_segment_distance(Pt p, Pt a, Pt b) {
    double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Whether segments ab and cd share a point.
bool segments_meet(Pt a, Pt b, Pt c, Pt d) {
    // Twice the signed area of the triangle pqr: its sign tells on which side of the line pq the
    // point r lies, and zero means on the line.
    auto side = [](Pt p, Pt q, Pt r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    auto within = [](Pt p, Pt q, Pt r) {  // r, on the line pq, lies between p and q
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
    };
    double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    // A true crossing: each segment has its two ends strictly on opposite sides of the other's
    // line.
    if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) return true;
    // The remaining cases are a touching end and segments on one line. The tests for zero are
    // exact, but a touch lost to rounding does no harm to segment_box_distance, whose distances to
    // ends and corners come out near zero anyway.
    return (s1 == 0 && within(a, b, c)) || (s2 == 0 && within(a, b, d)) || (s3 == 0 && within(c, d, a)) ||
           (s4 == 0 && within(c, d, b));
}

// Zero when the segment meets the box; otherwise the nearest pair is a corner of one of the two.
double segment_box_distance(Pt a, Pt b, const Box& box) {
    // Gap between a point and the box, zero inside or on its edge. With left 10 and right 20, x =
    // 25 gives max(-15, 0, 5) = 5.
    auto box_distance = [&](Pt p) {
        return std::hypot(std::max({box.left - p.x, 0.0, p.x - box.right}), std::max({box.top - p.y, 0.0, p.y - box.bottom}));
    };
    if (box_distance(a) == 0 || box_distance(b) == 0) return 0;
    // Listed in order round the box, so corners k and (k + 1) % 4 are the ends of one side and the
    // last side closes back to the first corner.
    const Pt corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    double best = std::min(box_distance(a), box_distance(b));
    for (int k = 0; k < 4; ++k) {
        // Needed for a segment that runs through the box with both ends outside; the distances to
        // ends and corners alone would then stay above zero.
        if (segments_meet(a, b, corners[k], corners[(k + 1) % 4])) return 0;
        best = std::min(best, point_segment_distance(corners[k], a, b));
    }
    return best;
}

// No number touches another (each keeps a unit clear), the start line, the centre line or any mark,
// and every one lies inside the drawing's part of the picture. Returns the numbers.
std::vector<NumberLabel> expect_numbers_clear(const std::vector<Element>& svg, const std::string& label) {
    // Both lists come from the same parsed picture, so the numbers are checked against what was
    // drawn and not against the program's own idea of where things are.
    std::vector<NumberLabel> numbers = number_labels(svg);
    std::vector<Stroke> strokes = drawn_strokes(svg);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const NumberLabel& n = numbers[i];
        const Box& g = n.glyphs;
        // The picture is 800 wide and 900 high; numbers have to stay in the upper 800 by 800.
        EXPECT_TRUE(g.left >= 0 && g.right <= 800 && g.top >= 0 && g.bottom <= 800) << label << ": " << n.kind << " " << n.text;
        for (size_t j = i + 1; j < numbers.size(); ++j) {
            const Box& h = numbers[j].glyphs;
            // A gap of one unit on either axis is enough. Right edge 50 against left edge 51
            // passes, 50.5 against 51 fails unless the boxes are apart vertically.
            bool apart = g.right + 1 <= h.left || h.right + 1 <= g.left || g.bottom + 1 <= h.top || h.bottom + 1 <= g.top;
            EXPECT_TRUE(apart) << label << ": " << n.kind << " " << n.text << " and " << numbers[j].kind << " " << numbers[j].text;
        }
        // The distance is measured to the stroke's axis, so it has to reach the radius. Equality
        // passes: the glyph box may touch the edge of a stroke but not enter it.
        for (const Stroke& s : strokes)
            EXPECT_GE(segment_box_distance(s.a, s.b, g), s.radius) << label << ": " << n.kind << " " << n.text << " on a " << s.what;
    }
    return numbers;
}

// The text of every element of a class, in the picture's order.
std::vector<std::string> texts_of(const std::vector<NumberLabel>& numbers, const std::string& kind) {
    std::vector<std::string> out;
    for (const NumberLabel& n : numbers)
        if (n.kind == kind) out.push_back(n.text);
    return out;
}

}  // namespace

TEST(TrackMap, DrawsTheCircuitClosedWithNorthUp) {
    TempDir work;
    make_track(work.path, "abcd", circuit());
    RunResult result = run_map(work.path, {"--numbers", "abcd"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "Map of abcd written to abcd-map.svg\n");
    std::vector<Element> svg = parse_svg(read_text_file(work.path / "abcd-map.svg"));
    ASSERT_FALSE(svg.empty());
    expect_fixed_numbers(svg, "circuit");

    // Fitted into the 720-unit square from (40, 40): 720 wide, 480 high, centred; y grows downward.
    // The ends of the eight sections in order, the last back at the start.
    std::vector<Pt> line = centre_line(svg);
    // The start and eight section ends make nine points at the least; curves add more between
    // them.
    ASSERT_GE(line.size(), 9u);
    EXPECT_TRUE(near(line.front(), {160, 640}));
    EXPECT_TRUE(near(line.back(), line.front())) << line.back().x << "," << line.back().y;
    // 600000 units fill 720, so 100000 units are 120 picture units. The start lies one corner
    // radius in from the left, at 40 + 120 = 160, and the first straight of 400000 units runs 480
    // on to 640. The height of 480 is centred between 40 and 760, which gives y from 160 to 640.
    const Pt ends[] = {{640, 640}, {760, 520}, {760, 280}, {640, 160}, {160, 160}, {40, 280}, {40, 520}, {160, 640}};
    // Starts after the first point, because the last end is that same place and must be found at
    // the end of the line. `from` never goes back, so the ends have to appear in this order.
    size_t from = 1;
    for (Pt end : ends) {
        while (from < line.size() && !near(line[from], end)) ++from;
        EXPECT_LT(from, line.size()) << "no section end at " << end.x << "," << end.y;
    }
    for (Pt p : line) {
        EXPECT_GE(p.x, 40 - tolerance);
        EXPECT_LE(p.x, 760 + tolerance);
        EXPECT_GE(p.y, 160 - tolerance);
        EXPECT_LE(p.y, 640 + tolerance);
    }

    const Element* start = by_id(svg, "start-line");
    ASSERT_NE(start, nullptr);
    // The start line crosses the track 16 units to either side. Its first end is on the left of
    // travel, which is up in the picture because the first section runs east.
    EXPECT_EQ(start->attributes.at("x1") + " " + start->attributes.at("y1") + " " + start->attributes.at("x2") + " " +
                  start->attributes.at("y2"),
              "160.00 624.00 160.00 656.00");

    std::vector<Arrow> marks = arrows(svg);
    EXPECT_EQ(marks.size(), 12u);
    for (const Arrow& a : marks) {
        Pt travel = travel_near(line, a.centre);
        // Both vectors have unit length, so the product is the cosine of the angle between them;
        // above 0.99 means within about 8 degrees.
        EXPECT_GT(a.direction.x * travel.x + a.direction.y * travel.y, 0.99) << a.centre.x << "," << a.centre.y;
    }

    // Numbered from 1, beside each section on the left of the direction of travel.
    std::vector<std::string> numbers;
    const Element* first_number = nullptr;
    for (const Element& e : svg)
        if (e.name == "text" && e.attributes.count("class") && e.attributes.at("class") == "section-number") {
            numbers.push_back(e.text);
            if (e.text == "1") first_number = &e;
        }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    ASSERT_NE(first_number, nullptr);
    // Section 1 runs from x = 160 to 640, so its middle is at 400. The text's middle is 14 units
    // above the line at y = 640, and the baseline that y names falls a little lower, at 630.
    EXPECT_EQ(first_number->attributes.at("x") + "," + first_number->attributes.at("y"), "400.00,630.00");

    const Element* caption = by_id(svg, "caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "abcd, lap 92.88 m, driven anticlockwise");
}

TEST(TrackMap, EveryLayoutGivesAWellFormedPicture) {
    // Lengths, headings and curvatures at the ends of the int32 range, a negative and a zero
    // length. The sums built from them must still come out as finite numbers that fit the picture,
    // which expect_fixed_numbers and the bounds below check.
    LayoutContents wild;
    append_section(wild, straight_section(INT32_MAX, INT32_MIN, 5, -7));
    append_section(wild, arc_section(-5000000, 123456789, INT32_MIN));
    append_section(wild, arc_section(INT32_MAX, -1, INT32_MAX));
    append_section(wild, straight_section(0, 0x40000000));
    SectionRecord odd_kind = arc_section(300000, 0, -0x10000000);
    // Set after building, so the section keeps an arc's fields under another kind value.
    odd_kind.kind = 7;
    append_section(wild, odd_kind);
    // The caption has to show this as it stands: -2147483648 * 0.0254 / 500 = -109092.17 m.
    wild.track_length = INT32_MIN;

    struct Case {
        const char* label;
        std::string name;
        LayoutContents layout;
        bool drawn;  // has a start line and arrows
        std::string caption;
    };
    // The first name holds the characters that XML must escape and the single byte E9, which has
    // to come out as the two UTF-8 bytes C3 A9. The captions are written with their entities
    // because parse_svg doesn't decode them.
    const Case cases[] = {
        {"no sections, a name to escape", "R&D <1> caf\xe9", LayoutContents{}, false,
         "R&amp;D &lt;1&gt; caf\xc3\xa9, lap 0.00 m"},
        {"extreme values", "wild", wild, true, "wild, lap -109092.17 m, driven anticlockwise"},
    };
    for (const Case& c : cases) {
        TempDir work;
        make_track(work.path, c.name, c.layout);
        std::vector<Element> svg = map_of(work.path, {c.name, "--numbers"}, work.path / (c.name + "-map.svg"));
        ASSERT_FALSE(svg.empty()) << c.label;
        expect_fixed_numbers(svg, c.label);
        std::vector<Pt> line = centre_line(svg);
        // Holds for the layout with no sections too: the line is still drawn, though there is no
        // start line and no arrow.
        EXPECT_EQ(line.empty(), false) << c.label;
        for (Pt p : line) {
            EXPECT_TRUE(p.x >= 0 && p.x <= 800 && p.y >= 0 && p.y <= 900) << c.label << ": " << p.x << "," << p.y;
        }
        EXPECT_EQ(by_id(svg, "start-line") != nullptr, c.drawn) << c.label;
        EXPECT_EQ(arrows(svg).size(), c.drawn ? 12u : 0u) << c.label;
        ASSERT_NE(by_id(svg, "caption"), nullptr) << c.label;
        EXPECT_EQ(by_id(svg, "caption")->text, c.caption) << c.label;
    }
}

TEST(TrackMap, ReversedTrackIsTheSameCircuitDrivenTheOtherWay) {
    TempDir work;
    make_track(work.path, "abcd", circuit());
    // Without a destination the reversed track is written beside the source under the name spelled
    // backwards, dcba.
    RunResult reverse = run_program(work.path, {"abcd"});
    ASSERT_EQ(reverse.exit_status, 0) << reverse.err;
    std::vector<Element> source = map_of(work.path, {"abcd"}, work.path / "abcd-map.svg");
    std::vector<Element> reversed = map_of(work.path, {"dcba"}, work.path / "dcba-map.svg");

    std::vector<Pt> line = centre_line(source);
    std::vector<Pt> back = centre_line(reversed);
    ASSERT_EQ(back.size(), line.size());
    // Point i of the reversed lap is point i from the end of the source's. This works only if both
    // pictures have the same scale and placing and both cut the curves at the same places.
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_TRUE(near(back[i], line[line.size() - 1 - i])) << "point " << i;

    // The same start line, drawn from its other end.
    const Element* a = by_id(source, "start-line");
    const Element* b = by_id(reversed, "start-line");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // The first end is on the left of travel, so reversing the direction swaps the two ends while
    // the line stays where it is.
    EXPECT_EQ(a->attributes.at("x1") + "," + a->attributes.at("y1"), b->attributes.at("x2") + "," + b->attributes.at("y2"));
    EXPECT_EQ(a->attributes.at("x2") + "," + a->attributes.at("y2"), b->attributes.at("x1") + "," + b->attributes.at("y1"));

    // The arrows stand at the same places and point the other way.
    std::vector<Arrow> forth = arrows(source), backward = arrows(reversed);
    ASSERT_EQ(backward.size(), forth.size());
    for (size_t k = 0; k < forth.size(); ++k) {
        const Arrow& f = forth[k];
        // The arrows are counted from the start in each lap's own direction, so the k-th from the
        // front stands where the other has its k-th from the back.
        const Arrow& r = backward[forth.size() - 1 - k];
        EXPECT_TRUE(near(f.centre, r.centre)) << "arrow " << k;
        EXPECT_LT(f.direction.x * r.direction.x + f.direction.y * r.direction.y, -0.99) << "arrow " << k;
    }
    EXPECT_EQ(by_id(reversed, "caption")->text, "dcba, lap 92.88 m, driven clockwise");
}

TEST(TrackMap, ReadsTheLayoutWhereTheReverserReadsIt) {
    TempDir work;
    Image layout = build_layout(circuit());
    // A layout with a different picture. In "both" it is the archive's copy, so reading the
    // archive before the loose file would change the result.
    LayoutContents other;
    append_section(other, straight_section(1000));
    write_file(work.path / "loose" / "abcd" / "abcd.trk", layout);
    write_file(work.path / "packed" / "abcd" / "abcd.dat",
               build_archive({ArchiveMember("readme.txt", Image{'h', 'i'}), ArchiveMember("ABCD.TRK", layout)}));
    write_file(work.path / "both" / "abcd" / "abcd.trk", layout);
    write_file(work.path / "both" / "abcd" / "abcd.dat", build_archive({ArchiveMember("abcd.trk", build_layout(other))}));

    // Filled by the first case and compared with the later ones, so "loose" must stay first in the
    // list. The track is called abcd in each place, which keeps the captions equal as well.
    std::string loose;
    for (const char* where : {"loose", "packed", "both"}) {
        RunResult result = run_map(work.path, {std::string(where) + "/abcd", std::string(where) + ".svg"});
        ASSERT_EQ(result.exit_status, 0) << where << ": " << result.err;
        std::string svg = read_text_file(work.path / (std::string(where) + ".svg"));
        if (loose.empty()) loose = svg;
        // The loose file first, else the archive member whatever its letter case: the same picture.
        EXPECT_EQ(svg, loose) << where;
    }
}

TEST(TrackMap, RefusesWhatTheReverserRefusesWithItsMessage) {
    LayoutContents bad_spans;  // only the layout conversion sees that its span entry is missing
    append_section(bad_spans, straight_section(1000), {}, {span_entry(0, 1)});
    // Cleared after the section was added with one, so the section still refers to an entry that
    // the file no longer holds.
    bad_spans.span_entries.clear();
    Image short_header = build_layout(LayoutContents{});
    // The header is 28 bytes, the tag and six 32-bit numbers, so 20 bytes end in the middle of it.
    short_header.resize(20);
    Image wrong_tag = build_layout(circuit());
    wrong_tag[0] = 'T';

    struct Case {
        const char* label;
        std::string source;                                  // the argument
        std::vector<std::pair<std::string, Image>> files;    // written under the work directory
    };
    const Case cases[] = {
        {"no such directory", "nowhere", {}},
        {"not a track directory", "plain", {{"plain/readme.txt", Image{'x'}}}},
        {"the root of the file system", "/", {}},
        {"archive without the layout", "abcd", {{"abcd/abcd.dat", build_archive({ArchiveMember("x.txt", Image{'x'})})}}},
        {"wrong tag", "abcd", {{"abcd/abcd.trk", wrong_tag}}},
        {"header cut short", "abcd", {{"abcd/abcd.trk", short_header}}},
        {"span entries missing", "abcd", {{"abcd/abcd.trk", build_layout(bad_spans)}}},
    };
    for (const Case& c : cases) {
        // The reverser writes into a directory of its own, so nothing it creates can end up in the
        // tree that is compared.
        TempDir work, scratch;
        for (const auto& [name, bytes] : c.files) write_file(work.path / name, bytes);
        // Taken before the map runs and compared right after it: a refused map has to leave no
        // file behind, not even an empty picture.
        auto before = snapshot_tree(work.path);
        RunResult map = run_map(work.path, {c.source});
        EXPECT_EQ(snapshot_tree(work.path), before) << c.label;
        RunResult run = run_program(work.path, {c.source, (scratch.path / "new").string()});
        EXPECT_EQ(run.exit_status, 1) << c.label;
        EXPECT_NE(run.err, "") << c.label;
        EXPECT_EQ(map.exit_status, 1) << c.label;
        // Compared with what the reverser printed for the same argument in the same directory, so
        // the two programs can't drift apart when a message is reworded.
        EXPECT_EQ(map.err, run.err) << c.label;
        EXPECT_EQ(map.out, "") << c.label;
    }
}

TEST(TrackMap, OutputFileIsNeverReplacedUnlessForced) {
    TempDir work;
    make_track(work.path, "abcd", circuit());
    fs::create_directory(work.path / "maps");
    RunResult first = run_map(work.path, {"abcd"});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    // Kept as the reference for the forced runs below, which pass no --numbers either; the option
    // would change the bytes.
    const std::string picture = read_text_file(work.path / "abcd-map.svg");

    write_file(work.path / "maps" / "kept.svg", std::string("keep"));
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string err;
    };
    // The second case also shows that "\" in an output path is taken as "/", in the message as
    // well. An unknown option is named before the usage line, while a surplus argument gets the
    // usage line alone.
    const Case cases[] = {
        {{"abcd"}, 1, "abcd-map.svg: already exists (use --force to replace it)\n"},
        {{"abcd", "maps\\kept.svg"}, 1, "maps/kept.svg: already exists (use --force to replace it)\n"},
        {{"-x", "abcd"}, 1, "-x: unknown option\nUsage: trackmap [--numbers] [--force] [ track directory [ output file ]]\n"},
        {{"abcd", "a.svg", "b.svg"}, 1, "Usage: trackmap [--numbers] [--force] [ track directory [ output file ]]\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run_map(work.path, c.args);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }
    // The refusals above must not have touched the file, not even emptied it.
    EXPECT_EQ(read_text_file(work.path / "maps" / "kept.svg"), "keep");

    // Forced, the same picture again, byte for byte; an option may follow the arguments.
    RunResult forced = run_map(work.path, {"abcd", "maps\\kept.svg", "--force"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(forced.out, "Map of abcd written to maps/kept.svg\n");
    EXPECT_EQ(read_text_file(work.path / "maps" / "kept.svg"), picture);
    // Run inside the track directory with "." as its name: the track's name has to come from the
    // real directory, and the picture lands in the current one. "--" ends the options.
    RunResult in_place = run_map(work.path / "abcd", {"--force", "--", "."});
    EXPECT_EQ(in_place.exit_status, 0) << in_place.err;
    EXPECT_EQ(read_text_file(work.path / "abcd" / "abcd-map.svg"), picture);
}

TEST(TrackMap, RendersToAPicture) {
    const std::string renderer = find_in_path("rsvg-convert");
    if (renderer.empty()) {
        // CI installs the renderer; only a developer's machine may lack it.
        if (std::getenv("CI") != nullptr) FAIL() << "rsvg-convert is missing (librsvg2-bin)";
        GTEST_SKIP() << "rsvg-convert is not installed";
    }
    TempDir work;
    make_track(work.path, "abcd", circuit());
    ASSERT_EQ(run_map(work.path, {"--numbers", "abcd"}).exit_status, 0);
    // A blank page of the same size, to tell a drawing from an empty picture.
    write_file(work.path / "blank.svg", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" "
                                                    "height=\"900\"><rect width=\"800\" height=\"900\" "
                                                    "fill=\"#ffffff\"/></svg>\n"));
    for (const char* name : {"abcd-map", "blank"}) {
        std::string svg = std::string(name) + ".svg", png = std::string(name) + ".png";
        RunResult render = run_program(work.path, {"-o", png, svg}, renderer, "rsvg-convert");
        EXPECT_EQ(render.exit_status, 0) << name << ": " << render.err;
        EXPECT_EQ(render.err, "") << name;
    }
    std::string png = read_text_file(work.path / "abcd-map.png");
    // The reads below go up to byte 23, the last of the height field.
    ASSERT_GT(png.size(), 24u);
    // The line, arrows, numbers and caption pack into far more than the white page does.
    EXPECT_GT(png.size(), 2 * read_text_file(work.path / "blank.png").size());
    // A PNG starts with this 8-byte signature. The first chunk follows: its length at 8, its type
    // at 12, then the width at 16 and the height at 20.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG numbers have the high byte first. Going through unsigned char keeps a byte above 0x7F
    // from being sign-extended into the other bits.
    auto be32 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 900u);
}

TEST(TrackMap, SettingsMarkersStayInPlaceWhenTheTrackIsReversed) {
    // Loose settings and settings only in the archive: the map finds both.
    for (Packing packing : {Packing::loose, Packing::archive_only}) {
        const std::string label = packing == Packing::loose ? "loose" : "archive";
        TempDir work;
        write_track(generate_track({"abcd", 7, 50000, packing}), work.path / "abcd");
        ASSERT_EQ(run_program(work.path, {"abcd"}).exit_status, 0) << label;
        std::vector<Element> source = map_of(work.path, {"abcd"}, work.path / "abcd-map.svg");
        std::vector<Element> reversed = map_of(work.path, {"dcba"}, work.path / "dcba-map.svg");

        // Reversing a track may swap a tick's two ends, but its middle stays put, so middles can
        // be compared without knowing which end is which.
        auto tick_middles = [](const std::vector<Element>& svg) {
            std::vector<Pt> out;
            for (const std::vector<double>& n : marks_of(svg, "checkpoint", {"x1", "y1", "x2", "y2"}))
                out.push_back({(n[0] + n[2]) / 2, (n[1] + n[3]) / 2});
            return out;
        };
        auto stalls = [](const std::vector<Element>& svg) {
            std::vector<Pt> out;
            for (const std::vector<double>& n : marks_of(svg, "pit-stall", {"cx", "cy"})) out.push_back({n[0], n[1]});
            return out;
        };
        // Distances are written with two decimals and land on a line of short pieces: a few
        // hundredths of a picture unit either way.
        EXPECT_GE(tick_middles(source).size(), 8u) << label;
        expect_same_places(tick_middles(source), tick_middles(reversed), 0.1, label + " checkpoints");
        EXPECT_GE(stalls(source).size(), 6u) << label;
        expect_same_places(stalls(source), stalls(reversed), 0.1, label + " pit stalls");

        // The pit lane covers the same stretch, its ends swapped.
        const Element* lane = by_id(source, "pit-lane");
        const Element* back = by_id(reversed, "pit-lane");
        ASSERT_TRUE(lane != nullptr && back != nullptr) << label;
        std::vector<double> a = numbers_in(lane->attributes.at("points")), b = numbers_in(back->attributes.at("points"));
        // Two points at the least, so that the first and the last are different entries: a[0],
        // a[1] is one end of the lane and the last two numbers are the other.
        ASSERT_GE(a.size(), 4u);
        ASSERT_GE(b.size(), 4u);
        expect_same_places({{a[0], a[1]}, {a[a.size() - 2], a.back()}}, {{b[b.size() - 2], b.back()}, {b[0], b[1]}}, 0.1,
                           label + " pit lane ends");
        for (const char* id : {"legend", "scale-bar"}) EXPECT_NE(by_id(source, id), nullptr) << label << " " << id;
    }
}

TEST(TrackMap, ScaleBarMeasuresThePicture) {
    TempDir work;
    make_track(work.path, "abcd", circuit());
    std::vector<Element> svg = map_of(work.path, {"abcd"}, work.path / "abcd-map.svg");
    const Element* bar = nullptr;
    std::string label;
    // The group holds the bar's path, then its label.
    for (size_t i = 0; i + 2 < svg.size(); ++i) {
        // Elements come in document order, so the two after the group are its path and its label.
        // The loop stops two short of the end so that both exist.
        auto id = svg[i].attributes.find("id");
        if (id == svg[i].attributes.end() || id->second != "scale-bar") continue;
        bar = &svg[i + 1];
        label = svg[i + 2].text;
    }
    ASSERT_NE(bar, nullptr);
    std::vector<double> n = numbers_in(bar->attributes.at("d"));
    // Six points. The third and the fourth, whose x values are n[4] and n[6], are the ends of the
    // bar that is measured below.
    ASSERT_EQ(n.size(), 12u);
    // 600000 layout units (15.24 m) across 720 picture units.
    const double units_per_metre = 720 / (600000 * 0.0254 / 500);
    ASSERT_EQ(label.substr(label.size() - 2), " m");
    // 600000 * 0.0254 / 500 is 30.48 m, so a metre is 720 / 30.48 = 23.62 picture units and the
    // bar for 5 m is about 118.11 long. stod stops at the space and reads only the number of "5
    // m".
    EXPECT_NEAR(n[6] - n[4], std::stod(label) * units_per_metre, 0.02) << label;
    EXPECT_EQ(label, "5 m");
}

TEST(TrackMap, NumbersKeepClearOfEachOtherAndOfEveryMark) {
    // 400 short sections round a small circle: every label would sit on its neighbours.
    LayoutContents dense;
    // Each section turns by 1/400 of 2^32, about 10737418, and is given half of that as its
    // curvature, 5368709. The headings are multiplied as unsigned because they pass INT32_MAX from
    // i = 201 on, where signed arithmetic would overflow.
    for (int i = 0; i < 400; ++i)
        append_section(dense, arc_section(5000, static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 10737418u), 5368709));
    dense.track_length = lap_length(dense);
    // The circuit with marks on the first sections' labels, the start line and one another: pit
    // stalls on the left where section 1's number goes, checkpoints close together across the start.
    std::string crowded = "[configuration_0]\n";
    // From 89.50 m to 96.10 m. The lap is 92.88 m, so from k = 6 (93.10 m) the distances lie past
    // its end and fall beyond the start line.
    for (int k = 0; k < 12; ++k) crowded += format_text("checkpoint_%d = %.2f 1 -1\n", k, 89.5 + 0.6 * k);
    crowded += "[pit_lane_0]\n";
    // Stalls every half metre from 1.0 m to 6.5 m, in turn 0.4 m to the left and to the right of
    // the line, so both sides of the first section are occupied.
    for (int k = 0; k < 12; ++k) crowded += format_text("stall_%d = %.2f %.2f\n", k, 1.0 + 0.5 * k, k % 2 ? 0.4 : -0.4);

    // Out and back round a hairpin, the two straights so close that a number between them would
    // touch the far one.
    LayoutContents hairpin;
    for (int i = 0; i < 5; ++i) append_section(hairpin, straight_section(120000));
    // The straights end up 16667 units apart. The whole is about 608333 units wide on 720 picture
    // units, which leaves less than 20 picture units between them.
    append_section(hairpin, arc_section(26180, 0, 0x40000000));  // half a turn, 8333 units round
    // Half a turn from the first straights, so the heading is INT32_MIN and the direction vector
    // points the other way.
    for (int i = 0; i < 5; ++i) append_section(hairpin, straight_section(120000, INT32_MIN, -unit_shape, 0));
    hairpin.track_length = lap_length(hairpin);

    struct Case {
        std::string label;
        TrackInput track;
    };
    std::vector<Case> cases;
    cases.push_back({"dense circle", {"abcd", build_layout(dense), std::nullopt}});
    cases.push_back({"hairpin", {"abcd", build_layout(hairpin), std::nullopt}});
    cases.push_back({"crowded circuit", {"abcd", build_layout(circuit()), crowded}});
    for (std::uint64_t seed : {1, 2, 3})
        for (std::int64_t scale : {20000, 150000, 600000}) {
            // Loose packing keeps the layout and the settings as separate files, which the lookups
            // by name below depend on.
            GeneratedTrack generated = generate_track({"abcd", seed, scale, Packing::loose});
            const GeneratedFile* ini = generated.find("track.ini");
            // The data is copied into the case, since `generated` and the pointer into it end with
            // this turn of the loop.
            cases.push_back({format_text("seed %d, scale %.2f", static_cast<int>(seed), static_cast<double>(scale) / 1e6),
                             {"abcd", generated.find("abcd.trk")->data,
                              std::string(ini->data.begin(), ini->data.end())}});
        }
    for (const Case& c : cases) {
        // Calls the drawing code directly and not through the binary, so no files are needed. The
        // option turns the section numbers on.
        std::vector<Element> svg = parse_svg(track_map_svg(c.track, MapOptions{true}));
        ASSERT_FALSE(svg.empty()) << c.label;
        std::vector<NumberLabel> numbers = expect_numbers_clear(svg, c.label);
        // Every checkpoint numbered; the sections every k-th from the first, a few left out where
        // no place beside them is clear.
        EXPECT_EQ(texts_of(numbers, "checkpoint-number").size(), marks_of(svg, "checkpoint", {"x1"}).size()) << c.label;
        std::vector<std::string> sections = texts_of(numbers, "section-number");
        ASSERT_FALSE(sections.empty()) << c.label;
        // The spacing is worked out from the numbers that were drawn: 1, 11, 31 have gaps of 10
        // and 20, so the step is 10 and each number less one must be a multiple of it. With a
        // single number there is no gap, and a step of 1 accepts it.
        int step = 1;
        if (sections.size() > 1) step = INT_MAX;
        for (size_t i = 1; i < sections.size(); ++i) step = std::min(step, std::stoi(sections[i]) - std::stoi(sections[i - 1]));
        // Also shows that the numbers rise in drawing order, and keeps the remainder below from
        // dividing by zero.
        ASSERT_GT(step, 0) << c.label;
        for (const std::string& n : sections) EXPECT_EQ((std::stoi(n) - 1) % step, 0) << c.label << ": " << n;
        // Only the dense circle is required to skip numbers; the others may number each section.
        EXPECT_TRUE(c.label != "dense circle" || step > 1) << step;
    }
}

TEST(TrackMap, ASectionNumberMovesOutOfAMarksWayOrIsLeftOut) {
    // Section 1's number stands 14 units left of its middle (400, 640), else 6 or 12 further out;
    // pit stalls at 10.16 m put dots on those places (23.62 picture units a metre, at least 10 off).
    struct Case {
        const char* label;
        std::vector<double> stalls;  // metres to the left
        std::string at;              // of the number 1, or "" when it is left out
    };
    // 10.16 m is 240 picture units, which from the start at x = 160 is the section's middle at
    // 400. Offsets of 0.3, 0.72 and 1.02 m are 7.1 (raised to 10), 17.0 and 24.1 units, in the way
    // of text whose middle is 14, 20 or 26 units off the line.
    const Case cases[] = {
        {"nothing in the way", {}, "400.00,630.00"},
        {"a dot on its first place", {0.3}, "400.00,624.00"},
        {"dots on all three", {0.3, 0.72, 1.02}, ""},
    };
    for (const Case& c : cases) {
        std::string settings = "[pit_lane_0]\n";
        for (size_t k = 0; k < c.stalls.size(); ++k) settings += format_text("stall_%d = 10.16 %.2f\n", static_cast<int>(k), c.stalls[k]);
        std::vector<Element> svg = parse_svg(track_map_svg({"abcd", build_layout(circuit()), settings}, MapOptions{true}));
        // Stays empty when no number 1 is drawn, which is the expected result of the last case.
        std::string at;
        for (const Element& e : svg)
            if (e.attributes.count("class") && e.attributes.at("class") == "section-number" && e.text == "1")
                at = e.attributes.at("x") + "," + e.attributes.at("y");
        EXPECT_EQ(at, c.at) << c.label;
        // It is the number that gives way: the stalls must all be drawn even where they push it
        // out.
        EXPECT_EQ(marks_of(svg, "pit-stall", {"cx"}).size(), c.stalls.size()) << c.label;
        expect_numbers_clear(svg, c.label);
    }
}

TEST(TrackMap, CheckpointsNumberedAsTheReversedTrackNumbersThem) {
    for (const bool archive_too : {false, true}) {
        SCOPED_TRACE(archive_too ? "an archive's track.ini beside the loose one" : "the loose track.ini alone");
        TempDir work;
        write_track(generate_track({"abcd", 5, 50000, Packing::loose}), work.path / "abcd");
        // The run rewrites the archive's file first and numbers the loose one's checkpoints on from
        // its highest number.
        if (archive_too)
            write_file(work.path / "abcd" / "abcd.dat",
                       build_archive({ArchiveMember("track.ini", image_of("[configuration_0]\ncheckpoint_40 = 10 1 -1\n"))}));
        // The reversed track is made first and serves as the reference for the numbers that the
        // map of the source has to show.
        ASSERT_EQ(run_program(work.path, {"abcd"}).exit_status, 0);
        // The new track's checkpoint keys in its file's order, which is the source's.
        std::vector<std::string> written;
        std::istringstream ini(read_text_file(work.path / "dcba" / "track.ini"));
        bool in_configuration = false;
        for (std::string line; std::getline(ini, line);) {
            // Tested as a prefix, because the rewritten file has CRLF line ends and getline leaves
            // the "\r" on the line. Another section header switches the flag off again.
            if (!line.empty() && line[0] == '[') in_configuration = line.rfind("[configuration_0]", 0) == 0;
            // Allows a minus sign, since numbering runs downward from the highest number.
            static const std::regex key(R"(^checkpoint_(-?[0-9]+) = )");
            std::smatch m;
            if (in_configuration && std::regex_search(line, m, key)) written.push_back(m[1]);
        }
        ASSERT_GE(written.size(), 8u);

        // Run without --numbers: checkpoint numbers are part of the default map and section
        // numbers are not, so each label found here belongs to a checkpoint.
        std::vector<Element> svg = map_of(work.path, {"abcd"}, work.path / "abcd-map.svg");
        std::vector<NumberLabel> numbers = expect_numbers_clear(svg, "default map");
        // Equal in order as well as in content, so each tick carries the number that this same
        // checkpoint gets in the new track.
        EXPECT_EQ(texts_of(numbers, "checkpoint-number"), written);
        // Each beside its own tick.
        std::vector<std::vector<double>> ticks = marks_of(svg, "checkpoint", {"x1", "y1", "x2", "y2"});
        // Ticks and labels are paired by position in the loop below, so the counts have to agree
        // first.
        ASSERT_EQ(ticks.size(), numbers.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            const Box& g = numbers[i].glyphs;
            Pt middle{(ticks[i][0] + ticks[i][2]) / 2, (ticks[i][1] + ticks[i][3]) / 2};
            EXPECT_LT(std::hypot((g.left + g.right) / 2 - middle.x, (g.top + g.bottom) / 2 - middle.y), 30) << numbers[i].text;
        }
        EXPECT_NE(by_id(svg, "checkpoint-note"), nullptr);
    }
}

TEST(TrackMap, SettingsFromTheLooseFileElseTheArchive) {
    const std::string one = "[configuration_0]\ncheckpoint_0 = 10 1 -1\n";
    const std::string two = "[configuration_0]\ncheckpoint_0 = 10 1 -1\ncheckpoint_1 = 50 1 -1\n";
    Image damaged = build_archive({ArchiveMember("abcd.trk", build_layout(circuit())), ArchiveMember("track.ini", image_of(two))});
    // Skips the 2-byte count and the first entry, then 2 bytes into the second entry, that of
    // track.ini. The map is expected to go on without settings and without a message, since map_of
    // requires status 0 and empty error output.
    store_i32(damaged.data() + 2 + archive_entry_size + 2, 1 << 30);  // the member's size, far past the end
    struct Case {
        const char* label;
        std::optional<std::string> loose;
        std::optional<Image> archive;  // holds the layout too when given
        size_t checkpoints;
    };
    // The loose file and the archive differ in their number of checkpoints, so the count alone
    // tells which of them was read.
    const Case cases[] = {
        {"loose only", one, std::nullopt, 1},
        {"archive only", std::nullopt, build_archive({ArchiveMember("track.ini", image_of(two))}), 2},
        {"loose first", one, build_archive({ArchiveMember("TRACK.INI", image_of(two))}), 1},
        {"neither", std::nullopt, std::nullopt, 0},
        {"archive member past the end", std::nullopt, damaged, 0},
    };
    for (const Case& c : cases) {
        TempDir work;
        // The layout is loose in each case, so a damaged or absent archive affects the settings
        // only.
        make_track(work.path, "abcd", circuit());
        if (c.loose) write_file(work.path / "abcd" / "track.ini", *c.loose);
        if (c.archive) write_file(work.path / "abcd" / "abcd.dat", *c.archive);
        std::vector<Element> svg = map_of(work.path, {"abcd"}, work.path / "abcd-map.svg");
        EXPECT_EQ(marks_of(svg, "checkpoint", {"x1"}).size(), c.checkpoints) << c.label;
    }
}
