// Whole generated tracks through the built program: the run, the names it writes, and the
// properties that must hold between a track, its reversal and the reversal of that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "cli/cli_harness.h"
#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "model/model_container.h"
#include "model/section_tree.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/bytes.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/model_builder.h"
#include "support/fixtures/sidefile_builders.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: plain char may be signed, and std::tolower is undefined for
// negative values other than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at the first dot, not the last, so "a.b.C" gives "b.c". The result is lower-case and has
// no leading dot, unlike the ext built in expected_new_name.
std::string ext_of(const std::string& name) {
    size_t dot = name.find('.');
    return dot == std::string::npos ? "" : lower(name.substr(dot + 1));
}

// A full turn is 2^32 heading units. Going through uint32 first puts negative headings in the
// upper half, so -1073741824 becomes 3221225472, three quarters of a turn, and the result lies in
// [0, 2 pi).
double heading_radians(std::int32_t heading) {
    return static_cast<double>(static_cast<std::uint32_t>(heading)) * 2 * std::numbers::pi / 4294967296.0;
}

std::string reversed(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// A track generated into a temporary directory, reversed once into `first` and that reversed
// again, under the source's own name, into `second`.
struct Shape {
    // Becomes the test name suffix through shape_label, so it must be unique among the shapes and
    // hold just letters, digits or underscores.
    const char* label;
    const char* name;
    std::uint64_t seed;
    // Must be text that parse_scale accepts, because Reversal dereferences the result without
    // looking: "0.008" is 8000 millionths.
    const char* scale;
    Packing packing;
    const char* destination;  // second argument of the first run; none: the default beside the source
    ModelKind model = ModelKind::classic;
};

const Shape shapes[] = {
    {"Loose", "oval", 11, "0.01", Packing::loose, nullptr},  // the only one without an archive: keep it first
    {"Mixed", "Ring", 12, "0.01", Packing::archive, nullptr},
    {"ArchiveOnly", "dunes", 13, "0.008", Packing::archive_only, nullptr},
    {"NamedDestination", "hills", 14, "0.012", Packing::archive, "out/new"},
    {"DenseModel", "mesa", 15, "0.02", Packing::archive, nullptr, ModelKind::dense},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.label; }

// The constructor does all the work, both runs included, and checks neither exit status. Each test
// has to assert the run it depends on before reading that run's files.
struct Reversal {
    TempDir work;
    GeneratedTrack track;
    std::string new_name;
    fs::path source, first, second;
    RunResult first_run, second_run;

    explicit Reversal(const Shape& shape) {
        TrackgenOptions options;
        options.name = shape.name;
        options.seed = shape.seed;
        options.scale_millionths = *parse_scale(shape.scale);
        options.packing = shape.packing;
        options.model = shape.model;
        track = generate_track(options);
        source = work.path / "tracks" / shape.name;
        write_track(track, source);
        // The program gets paths relative to work.path, while `first` and `second` hold the same
        // places as full paths for the tests to read.
        std::vector<std::string> args{"tracks/" + std::string(shape.name)};
        if (shape.destination != nullptr) {
            args.push_back(shape.destination);
            first = work.path / shape.destination;
        } else {
            // With no second argument the new track is a sibling whose name is spelt backwards,
            // letter case kept: "tracks/Ring" gives "tracks/gniR".
            first = work.path / "tracks" / reversed(shape.name);
        }
        new_name = first.filename().string();
        // The program makes the new track's directory, not its parents.
        fs::create_directories(first.parent_path());
        fs::create_directories(work.path / "back");
        first_run = run_program(work.path, args);
        // The second result takes the source's own name, which is already in use under tracks,
        // hence the separate parent. With equal names its files can be compared with the source's
        // one by one.
        second = work.path / "back" / shape.name;
        second_run = run_program(work.path, {fs::relative(first, work.path).generic_string(), "back/" + std::string(shape.name)});
    }

    Image source_file(const std::string& name) const { return read_file(source / name); }
    Image first_file(const std::string& name) const { return read_file(first / name); }
    Image second_file(const std::string& name) const { return read_file(second / name); }
};

// What each generated file is called in the reversed track; "" when it is not carried over.
// `in_archive`: as an archive member (record.ini and .dat names are kept there).
std::string expected_new_name(const std::string& name, const std::string& track, const std::string& new_name,
                              bool in_archive) {
    // The pairs are symmetric, so two reversals restore each name. Lookup is by lower-case name
    // and the result is lower-case too: "PASS1.LP" becomes "pass2.lp".
    static const std::map<std::string, std::string> swaps = {
        {"minrace.lp", "maxrace.lp"}, {"maxrace.lp", "minrace.lp"}, {"pass1.lp", "pass2.lp"}, {"pass2.lp", "pass1.lp"}};
    if (name.find('/') != std::string::npos) return "";  // sub-directories are skipped
    // A loose source archive yields "" here although the reversed track has an archive; the caller
    // adds that one under the new name itself.
    if (!in_archive && (lower(name) == "record.ini" || ext_of(name) == "dat")) return "";
    if (auto it = swaps.find(lower(name)); it != swaps.end()) return it->second;
    // For a name without a dot, find returns npos; the clamp to size() turns that into an empty
    // extension, where substr(npos) would throw.
    const std::string ext = name.substr(std::min(name.find('.'), name.size()));
    if (lower(name.substr(0, name.find('.'))) == lower(track) &&
        (ext == ".trk" || ext == ".3do" || ext == ".cam" || ext == ".dat")) {
        // The extension is kept as written and just the base changes. Archive member names are cut
        // to 12 characters, which fits a base of eight and a four-character extension; an
        // eleven-letter base with ".trk" would keep only its dot.
        std::string renamed = new_name + ext;
        return in_archive ? renamed.substr(0, 12) : renamed;
    }
    return name;
}

// Directories get a trailing slash, so an unexpected sub-directory cannot pass for a file of the
// same name. Their contents are not listed.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    return names;
}

// Lines as the settings reader splits them: at CR, LF or CR LF.
std::vector<std::string> ini_lines(const Image& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty
            // line. "a\r\n\rb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    // Keeps a last line that has no terminator; text that ends in a line break gains no empty line
    // at the end.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Checkpoint number -> its distance, from the [configuration_0] section.
std::map<int, double> checkpoints(const Image& text) {
    std::map<int, double> found;
    std::string section;
    for (std::string line : ini_lines(text)) {
        // On a line of nothing but blanks find_first_not_of returns npos, and the erase empties
        // the line.
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.rfind("[", 0) == 0) {
            // Takes the first word after the bracket, so "[configuration_0] x" reads as
            // "configuration_0]" and loses its closing bracket below.
            std::istringstream in(line.substr(1));
            in >> section;
            if (!section.empty() && section.back() == ']') section.pop_back();
            continue;
        }
        const std::string key = "checkpoint_";
        // A digit must follow the prefix, since std::stoi throws on other keys that begin the same
        // way. The size test comes before the index so that a bare "checkpoint_" is not read past
        // its end.
        if (section != "configuration_0" || line.rfind(key, 0) != 0 || line.size() <= key.size() ||
            !std::isdigit(static_cast<unsigned char>(line[key.size()])))
            continue;
        // std::stoi stops at the first non-digit: "checkpoint_3=120.5" is stored as 3 -> 120.5. If
        // a number appears twice, the later line wins.
        const int number = std::stoi(line.substr(key.size()));
        found[number] = std::stod(line.substr(line.find('=') + 1));
    }
    return found;
}

// Compares without regard to case and returns the first match, or null. The pointer refers into
// the caller's vector and is good only as long as that vector is.
const ParsedMember* member_named(const std::vector<ParsedMember>& members, const std::string& name) {
    for (const ParsedMember& m : members)
        if (lower(m.name) == lower(name)) return &m;
    return nullptr;
}

// Every file of the reversed track that some reader understands, by name: loose or member.
void expect_reads_back(const std::string& name, Image data, const std::string& new_name, std::int32_t lap) {
    SCOPED_TRACE(name);
    const std::string ext = ext_of(name);
    // `data` was taken by value, so whatever the model calls do through this writable pointer
    // stays in this function's copy.
    auto* p = data.data();
    const auto size = static_cast<std::int32_t>(data.size());
    if (ext == "trk") {
        EXPECT_NO_THROW(read_layout(data));
    } else if (ext == "3do") {
        ModelSections model;
        EXPECT_NO_THROW(read_model_sections(p, size, model));
        // Just the track's own model is put through the conversion, with the lap length; other
        // models need only split into their sections.
        if (lower(name) == lower(new_name + ".3do")) {
            // The reversed section tree still has the shape the conversion requires.
            EXPECT_NO_THROW(convert_track_model(p, size, lap));
        }
    } else if (ext == "lp") {
        EXPECT_NO_THROW(read_racing_line(data));
    } else if (ext == "cam") {
        EXPECT_NO_THROW(read_cameras(data));
    } else if (lower(name) == "page0.pbf") {
        EXPECT_NO_THROW(read_page_bitmap(data));
    }
}

// One closed lap: every running field agrees with the section records, the headings follow the
// arcs, the straights point along their heading with their lateral lines where the centre line
// is, each arc's centre lies a radius away, and the centre line traced from the records ends where
// it started.
void expect_closed_circuit(const Image& image, double anchor_tolerance) {
    const LayoutBlocks blocks = locate_layout_blocks(image.data(), static_cast<std::int32_t>(image.size()));
    const LayoutContents layout = read_layout(image);
    const auto count = static_cast<std::int32_t>(layout.sections.size());
    ASSERT_GT(count, 10);
    EXPECT_EQ(blocks.header.section_block_size, 52 * count);
    EXPECT_TRUE(layout.tail.empty() && layout.span_padding.empty() && layout.section_padding.empty());

    const std::int32_t lc = layout.lateral_count;
    ASSERT_GE(lc, 1);
    auto entry = [&](std::int32_t i, std::int32_t j) -> const LateralEntry& {
        return layout.lateral_entries[static_cast<size_t>((i % count) * lc + j)];
    };
    // The lap starts on a straight; its first lateral line's anchor gives the start point.
    ASSERT_EQ(layout.sections[0].kind, straight_kind);
    const double h0 = heading_radians(layout.sections[0].heading);
    // An anchor is the centre-line point moved by the offset along (-sin h, cos h). This undoes
    // that move, so the signs are the opposite of those in the straight check in the loop.
    const double x0 = entry(0, 0).anchor_a + layout.lateral_offsets[0] * std::sin(h0);
    const double y0 = entry(0, 0).anchor_b - layout.lateral_offsets[0] * std::cos(h0);

    std::int64_t start = 0, span = 0;
    // On entry to each pass x and y are the start of section i. The checks use them before the
    // branch moves them to the section's end, so the order within the loop matters.
    double x = x0, y = y0, turned = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const SectionRecord& s = layout.sections[static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.start_dist, start);
        EXPECT_EQ(s.lateral_index, i * lc);
        EXPECT_EQ(s.span_index, span);
        for (std::int32_t j = 0; j < lc; ++j) {
            // Each lateral line's cubic ends where the next section's begins.
            const LateralEntry& e = entry(i, j);
            // The sum is the cubic's value at parameter 1, and c0 is the next one's value at 0.
            // They must be equal as integers, and for the last section the next one is section 0.
            EXPECT_EQ(e.c3 + e.c2 + e.c1 + e.c0, entry(i + 1, j).c0);
            // s2 and s1 are coefficients of the derivative: c3 t^3 + c2 t^2 + c1 t + c0
            // differentiates to 3 c3 t^2 + 2 c2 t + c1.
            EXPECT_EQ(e.s2, 3 * e.c3);
            EXPECT_EQ(e.s1, 2 * e.c2);
        }
        const SectionRecord& next = layout.sections[static_cast<size_t>((i + 1) % count)];
        const double h = heading_radians(s.heading);
        if (s.kind == straight_kind) {
            EXPECT_EQ(next.heading, s.heading);
            // For a straight, shape_a and shape_b are its direction as a vector of length 2^30;
            // the small tolerance leaves room for rounding to integers.
            EXPECT_NEAR(std::hypot(s.shape_a, s.shape_b), 1073741824.0, 4.0);
            // atan2 returns at most pi while h runs up to 2 pi, so equal directions can differ by
            // a whole turn: -pi/2 against 3 pi/2. std::remainder takes that turn out.
            EXPECT_NEAR(std::remainder(std::atan2(s.shape_b, s.shape_a) - h, 2 * std::numbers::pi), 0, 1e-8);
            for (std::int32_t j = 0; j < lc; ++j) {
                const double o = layout.lateral_offsets[static_cast<size_t>(j)];
                EXPECT_NEAR(entry(i, j).anchor_a, x - o * std::sin(h), anchor_tolerance);
                EXPECT_NEAR(entry(i, j).anchor_b, y + o * std::cos(h), anchor_tolerance);
            }
            x += s.length * std::cos(h);
            y += s.length * std::sin(h);
        } else {
            // shape_c is half the arc's turn. The sum is unsigned so that it wraps at a full turn
            // without signed overflow: 3221225472 + 2 * 536870912 comes to 0.
            EXPECT_EQ(static_cast<std::uint32_t>(next.heading),
                      static_cast<std::uint32_t>(s.heading) + 2 * static_cast<std::uint32_t>(s.shape_c));
            // The sign of the turn gives the side the arc bends to. Starting from 2.0 keeps the
            // product in double, where doubling shape_c cannot overflow. A shape_c of 536870912
            // gives pi/2.
            const double turn = 2.0 * s.shape_c * 2 * std::numbers::pi / 4294967296.0;
            const double radius = s.length / std::abs(turn);
            // The arc's centre lies a radius to the inside of its start.
            EXPECT_NEAR(std::hypot(s.shape_a - x, s.shape_b - y), radius, 2.0);
            // The end point is reached along the chord, which points halfway between the start and
            // end headings. A left quarter turn of radius 100 from heading 0 has a chord of 141.4
            // at 45 degrees and ends 100 ahead and 100 to the side.
            const double chord = 2 * radius * std::sin(std::abs(turn) / 2);
            x += chord * std::cos(h + turn / 2);
            y += chord * std::sin(h + turn / 2);
            // The sum is signed, so bends in opposite directions cancel and a simple loop comes to
            // plus or minus one turn.
            turned += turn;
        }
        start += s.length;
        span += s.span_count;
    }
    EXPECT_EQ(layout.track_length, start);
    // A span entry takes 32 bytes, so the summed counts must account for the whole block.
    EXPECT_EQ(32 * span, blocks.header.span_block_size);
    EXPECT_NEAR(std::abs(turned), 2 * std::numbers::pi, 1e-6);  // once round, either way
    EXPECT_LT(std::hypot(x - x0, y - y0), 20.0);  // 20 units, 1 mm, on a lap of kilometres
}

// The fixture holds no state: each test builds its own Reversal, and so generates the track and
// runs the program twice by itself.
class WholeTrack : public ::testing::TestWithParam<Shape> {};

TEST_P(WholeTrack, RunWritesExactlyTheExpectedNames) {
    const Shape& shape = GetParam();
    Reversal r(shape);
    ASSERT_EQ(r.first_run.exit_status, 0) << r.first_run.err;
    EXPECT_EQ(r.first_run.err, "");
    // The length test has to come first: with fewer than six characters size() - 6 would wrap
    // round and substr would throw.
    EXPECT_TRUE(r.first_run.out.size() >= 6 && r.first_run.out.substr(r.first_run.out.size() - 6) == "\nDone\n");

    std::set<std::string> want;
    for (const GeneratedFile& f : r.track.files) {
        const std::string renamed = expected_new_name(f.path, shape.name, r.new_name, false);
        if (!renamed.empty()) want.insert(renamed);
    }
    if (!r.track.archive_members.empty()) want.insert(r.new_name + ".dat");
    // Set equality reports a file too many as well as one missing.
    EXPECT_EQ(listing(r.first), want);

    if (r.track.archive_members.empty()) return;
    const auto members = parse_archive(r.first_file(r.new_name + ".dat"));
    // Vectors, not sets: the members must also keep the order they have in the source archive.
    std::vector<std::string> names, want_names;
    for (const ParsedMember& m : members) names.push_back(m.name);
    for (const std::string& m : r.track.archive_members)
        want_names.push_back(expected_new_name(m, shape.name, r.new_name, true));
    EXPECT_EQ(names, want_names);
}

TEST_P(WholeTrack, EveryConvertedFileReadsBack) {
    Reversal r(GetParam());
    ASSERT_EQ(r.first_run.exit_status, 0) << r.first_run.err;
    for (const auto& entry : fs::directory_iterator(r.first)) {
        const std::string name = entry.path().filename().string();
        if (ext_of(name) == "dat") {
            // An archive is opened and each member goes through the same check as a loose file.
            // The source's lap length serves here because a reversal must not change it.
            for (const ParsedMember& m : parse_archive(read_file(entry.path())))
                expect_reads_back(m.name, m.data, r.new_name, r.track.track_length);
        } else {
            expect_reads_back(name, read_file(entry.path()), r.new_name, r.track.track_length);
        }
    }
}

TEST_P(WholeTrack, RacingLinesAndPageBitmapComeBackFromTwoReversals) {
    Reversal r(GetParam());
    ASSERT_EQ(r.second_run.exit_status, 0) << r.second_run.err;
    // Counts the comparisons, since with no matching files both loops would pass without testing
    // anything.
    int compared = 0;
    for (const GeneratedFile& f : r.track.files) {
        if (f.path.find('/') != std::string::npos) continue;
        if (ext_of(f.path) == "lp" || lower(f.path) == "page0.pbf") {
            // Comparing inside EXPECT_TRUE makes a failure print the file name; EXPECT_EQ would
            // print the bytes of both images.
            EXPECT_TRUE(r.second_file(f.path) == f.data) << f.path;
            ++compared;
        }
    }
    if (!r.track.archive_members.empty()) {
        const auto before = parse_archive(r.source_file(std::string(GetParam().name) + ".dat"));
        const auto after = parse_archive(r.second_file(std::string(GetParam().name) + ".dat"));
        for (const ParsedMember& m : before) {
            if (ext_of(m.name) != "lp" && lower(m.name) != "page0.pbf") continue;
            const ParsedMember* back = member_named(after, m.name);
            ASSERT_NE(back, nullptr) << m.name;
            EXPECT_TRUE(back->data == m.data) << m.name;
            ++compared;
        }
    }
    EXPECT_GE(compared, 5);  // the four racing lines and the page bitmap, wherever they are
}

// Reversing twice hides a rule applied the same wrong way both times; one reversal must itself
// be a closed lap of the same length. The moved straight anchors are truncated, and the trace now
// starts at the source's lap end, which misses its start by the generator's closing gap: a few
// units more room.
TEST_P(WholeTrack, ReversedLayoutIsAClosedCircuit) {
    const Shape& shape = GetParam();
    Reversal r(shape);
    ASSERT_EQ(r.first_run.exit_status, 0) << r.first_run.err;
    const std::string old_name = std::string(shape.name) + ".trk";
    const std::string new_name = r.new_name + ".trk";
    // The source's name decides where the layout lives, loose or archived, and the reversed copy
    // is then read from the same kind of place under its new name.
    const Image image = r.track.find(old_name) != nullptr
                            ? r.first_file(new_name)
                            : member_named(parse_archive(r.first_file(r.new_name + ".dat")), new_name)->data;
    expect_closed_circuit(image, 4.0);
    EXPECT_EQ(read_layout(image).track_length, r.track.track_length);
}

TEST_P(WholeTrack, LayoutFromTwoReversalsKeepsEveryField) {
    const Shape& shape = GetParam();
    Reversal r(shape);
    ASSERT_EQ(r.second_run.exit_status, 0) << r.second_run.err;
    const std::string layout_name = std::string(shape.name) + ".trk";
    Image before_image, after_image;
    if (r.track.find(layout_name) != nullptr) {
        before_image = r.source_file(layout_name);
        after_image = r.second_file(layout_name);
    } else {
        // The parsed members are a temporary that ends with this statement, so the image is copied
        // out here; a pointer kept from member_named would dangle.
        before_image = member_named(parse_archive(r.source_file(std::string(shape.name) + ".dat")), layout_name)->data;
        after_image = member_named(parse_archive(r.second_file(std::string(shape.name) + ".dat")), layout_name)->data;
    }
    const LayoutContents before = read_layout(before_image);
    LayoutContents after = read_layout(after_image);
    // The generator writes every derived field as the reversal does, so only the straights'
    // anchors may move: by one unit, through truncation.
    ASSERT_EQ(after.lateral_entries.size(), before.lateral_entries.size());
    // The checks in this loop let a straight's anchors differ by one unit and then overwrite them
    // with the source's, so that the exact comparisons after it ignore that difference. Arc
    // entries are skipped and must match as they are.
    for (size_t i = 0; i < before.lateral_entries.size(); ++i) {
        LateralEntry& e = after.lateral_entries[i];
        const LateralEntry& o = before.lateral_entries[i];
        // Dividing by the lateral count finds the owning section: with 3 lines to a section, entry
        // 14 belongs to section 4.
        if (before.sections[i / static_cast<size_t>(before.lateral_count)].kind != straight_kind) continue;
        EXPECT_LE(std::abs(e.anchor_a - o.anchor_a), 1) << "entry " << i;
        EXPECT_LE(std::abs(e.anchor_b - o.anchor_b), 1) << "entry " << i;
        e.anchor_a = o.anchor_a;
        e.anchor_b = o.anchor_b;
    }
    // Field by field first, so that a failure names the part that differs.
    EXPECT_EQ(after.sections, before.sections);
    EXPECT_EQ(after.lateral_entries, before.lateral_entries);
    EXPECT_EQ(after.span_entries, before.span_entries);
    EXPECT_EQ(after.section_words, before.section_words);
    EXPECT_EQ(after.lateral_offsets, before.lateral_offsets);
    EXPECT_TRUE(after == before);  // and the header words, which the lines above do not name
}

class ArchivedTrack : public ::testing::TestWithParam<Shape> {};

TEST_P(ArchivedTrack, NewArchiveDirectoryIsContiguous) {
    const Shape& shape = GetParam();
    Reversal r(shape);
    ASSERT_EQ(r.first_run.exit_status, 0) << r.first_run.err;
    const Image archive = r.first_file(r.new_name + ".dat");
    const auto members = parse_archive(archive);
    const auto sources = parse_archive(r.source_file(std::string(shape.name) + ".dat"));
    // Members are paired with their sources by position, because names change in the reversal.
    // Equal counts are required before sources[i] may be indexed.
    ASSERT_EQ(members.size(), sources.size());
    // The data starts after 2 bytes plus 27 for each member: with three members at offset 83. From
    // there each member must begin where the one before it ended, with no gap or overlap.
    std::int64_t next = 2 + 27 * static_cast<std::int64_t>(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const ParsedMember& m = members[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.data_offset, next);
        EXPECT_EQ(static_cast<size_t>(m.data_size), m.data.size());
        EXPECT_EQ(m.head_word, sources[i].head_word);
        // Only the settings and the track's model change size, and their second size follows.
        const bool resized = lower(sources[i].name) == "track.ini" || lower(sources[i].name) == lower(shape.name) + ".3do";
        EXPECT_EQ(m.second_size, resized ? m.data_size : sources[i].second_size);
        if (!resized) {
            EXPECT_EQ(m.data_size, sources[i].data_size);
        }
        next += m.data_size;
    }
    // After the last member `next` is the end of its data, so the file may hold nothing beyond it.
    EXPECT_EQ(static_cast<std::int64_t>(archive.size()), next);
}

TEST_P(WholeTrack, SettingsKeepTheirLinesAndNumberCheckpointsTheOtherWay) {
    const Shape& shape = GetParam();
    Reversal r(shape);
    ASSERT_EQ(r.first_run.exit_status, 0) << r.first_run.err;
    Image before, after;
    if (r.track.find("track.ini") != nullptr) {
        before = r.source_file("track.ini");
        after = r.first_file("track.ini");
    } else {
        before = member_named(parse_archive(r.source_file(std::string(shape.name) + ".dat")), "track.ini")->data;
        after = member_named(parse_archive(r.first_file(r.new_name + ".dat")), "track.ini")->data;
    }
    EXPECT_EQ(ini_lines(after).size(), ini_lines(before).size());
    const std::string text(after.begin(), after.end());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // A single line left with a bare LF or a bare CR would make these two counts differ.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));

    const auto old_points = checkpoints(before);
    const auto new_points = checkpoints(after);
    ASSERT_GE(old_points.size(), 8u);
    ASSERT_EQ(new_points.size(), old_points.size());
    // The map is ordered by number, so its last key is the highest checkpoint.
    const int highest = old_points.rbegin()->first;
    // 500 layout units make an inch, so this is the lap in metres: 5000000 units are 254 m.
    const double lap = r.track.track_length * 0.0254 / 500.0;
    for (const auto& [number, distance] : old_points) {
        // Checkpoint n must turn up as highest - n, at its distance measured from the other end.
        // With 7 as the highest on a lap of 1000, number 2 at 300 becomes number 5 at 700. As the
        // counts are equal, no other numbers can be present.
        auto it = new_points.find(highest - number);
        ASSERT_NE(it, new_points.end()) << "checkpoint " << number;
        EXPECT_NEAR(it->second, lap - distance, 0.01) << "checkpoint " << number;
    }
}

std::string shape_label(const ::testing::TestParamInfo<Shape>& param) { return param.param.label; }

INSTANTIATE_TEST_SUITE_P(Shapes, WholeTrack, ::testing::ValuesIn(shapes), shape_label);
// Starts at the second shape because the first has no archive to read.
INSTANTIATE_TEST_SUITE_P(Shapes, ArchivedTrack, ::testing::ValuesIn(shapes + 1, std::end(shapes)), shape_label);

// ---- The generator itself ----

TEST(Trackgen, SameOptionsGiveTheSameBytesAndAnotherSeedOthers) {
    // The third value is the scale in millionths, so 20000 stands for 0.02. The model is left out
    // and keeps its default.
    TrackgenOptions options{"oval", 5, 20000, Packing::archive};
    const GeneratedTrack a = generate_track(options);
    const GeneratedTrack b = generate_track(options);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].path, b.files[i].path);
        EXPECT_TRUE(a.files[i].data == b.files[i].data) << a.files[i].path;
    }
    options.seed = 6;
    const GeneratedTrack c = generate_track(options);
    EXPECT_FALSE(c.find("oval.trk")->data == a.find("oval.trk")->data);
    EXPECT_FALSE(c.find("oval.dat")->data == a.find("oval.dat")->data);
}

TEST(Trackgen, LayoutIsAClosedCircuit) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 99u}) {
        SCOPED_TRACE(seed);
        const GeneratedTrack track = generate_track({"loop", seed, 30000, Packing::loose});
        // A tighter tolerance than for a reversed layout, since these anchors come straight from
        // the generator and have not been moved.
        expect_closed_circuit(track.find("loop.trk")->data, 1.0);
    }
}

TEST(Trackgen, SizeGrowsLinearlyWithTheScale) {
    const std::int64_t one_tenth = generate_track({"size", 8, 100000, Packing::archive}).total_bytes();
    const std::int64_t two_tenths = generate_track({"size", 8, 200000, Packing::archive}).total_bytes();
    EXPECT_GT(one_tenth, 800000);  // about 1 MB, as 10 MB at scale 1
    EXPECT_LT(one_tenth, 1200000);
    // Accepts ratios from 1.85 to 2.15, which leaves room for parts that do not grow exactly with
    // the scale.
    EXPECT_NEAR(static_cast<double>(two_tenths) / static_cast<double>(one_tenth), 2.0, 0.15);
}

// The dense model: its full size loose and half of it in the archive, nearly all primitives, every
// section naming seven sub-trees of a small shared pool, and cells of which about a quarter of
// the sides name a plane that another cell names too.
TEST(Trackgen, DenseModelSharesSubTreesAndPlanes) {
    TrackgenOptions options{"mesa", 3, 100000, Packing::archive};
    options.model = ModelKind::dense;
    const GeneratedTrack track = generate_track(options);
    const std::vector<ParsedMember> members = parse_archive(track.find("mesa.dat")->data);
    const ParsedMember* member = member_named(members, "mesa.3do");
    ASSERT_NE(member, nullptr);
    for (const auto& [image, sections] : {std::pair{track.find("mesa.3do")->data, 150}, std::pair{member->data, 75}}) {
        SCOPED_TRACE(sections);
        const ParsedModel model = parse_model(image);
        const Image& prims = model.data("MIRP");
        EXPECT_GT(prims.size() + model.data("NALP").size(), image.size() * 99 / 100);
        // Goes from the root's first child to that child's child list. In the primitives read here
        // the word at +4 is the count of children.
        const std::int32_t list = prim_word(prims, prim_word(prims, 0) + prim::word_at(0));
        // The two extra children are the one at index 0, which this test does not look at, and the
        // cell list at the end; the sections are at 1 to `sections`.
        ASSERT_EQ(prim_word(prims, list + 4), sections + 2);
        const std::int32_t cell_list = prim_word(prims, list + prim::word_at(sections + 1));
        std::set<std::int32_t> pool;
        std::map<std::int32_t, int> plane_users;
        int sides = 0;
        for (int k = 0; k < sections; ++k) {
            const std::int32_t section = prim_word(prims, list + prim::word_at(k + 1));
            ASSERT_EQ(prim_word(prims, section + 4), 8);
            // Gathers the offsets of the first six children. A shared sub-tree has one offset
            // however many sections name it, so the set's size is the number of distinct ones.
            for (int i = 0; i < 6; ++i) pool.insert(prim_word(prims, section + prim::word_at(i)));
            // The cell list names one cell of each row, which holds the rest of its row.
            std::vector<std::int32_t> row{prim_word(prims, cell_list + prim::word_at(k))};
            // row grows inside the loop, which is why row[0] is read afresh each time and no
            // reference to it is kept. Children whose first word is not prim::cell are passed
            // over.
            for (int e = 0; e < prim_word(prims, row[0] + prim::cell_count); ++e) {
                const std::int32_t child = prim_word(prims, row[0] + prim::cell_child(e));
                if (prim_word(prims, child) == prim::cell) row.push_back(child);
            }
            EXPECT_LE(row.size(), 4u);
            for (std::int32_t cell : row)
                for (int side = 0; side < 4; ++side, ++sides)
                    ++plane_users[prim_word(prims, cell + prim::cell_plane(side))];
        }
        // With 150 sections there are 900 references, with 75 there are 450, yet fewer than 30
        // distinct targets.
        EXPECT_LT(pool.size(), 30u);
        int shared = 0;
        // Adds up the sides, not the planes: a plane named by two sides counts 2, so one such
        // plane among 8 sides makes a share of 0.25.
        for (const auto& [plane, users] : plane_users) shared += users > 1 ? users : 0;
        EXPECT_NEAR(static_cast<double>(shared) / sides, 0.25, 0.1);
    }
}

TEST(Trackgen, RefusesNamesThatCannotBeBuilt) {
    // Eleven letters plus ".trk" exceed the 12 characters of an archive member name. Loose files
    // have no such limit, so the same name must be accepted there.
    EXPECT_THROW(generate_track({"toolongname", 1, 10000, Packing::archive}), std::invalid_argument);
    EXPECT_NO_THROW(generate_track({"toolongname", 1, 10000, Packing::loose}));
    EXPECT_THROW(generate_track({"a/b", 1, 10000, Packing::loose}), std::invalid_argument);
    EXPECT_THROW(generate_track({"", 1, 10000, Packing::loose}), std::invalid_argument);
    EXPECT_THROW(generate_track({"oval", 1, 0, Packing::loose}), std::invalid_argument);
}

TEST(Trackgen, ScaleIsReadExactly) {
    // The result is a whole number of millionths, so six decimals are the finest that fit;
    // "1.2345678" is refused, not rounded. Signs and exponents are refused too.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1", 1000000},    {"10", 10000000}, {"0.05", 50000},      {"2.5", 2500000}, {".5", 500000},
        {"0.000001", 1},   {"", std::nullopt}, {"1.2345678", std::nullopt}, {"-1", std::nullopt},
        {"1e3", std::nullopt}, {"abc", std::nullopt}, {".", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_scale(text), want) << text;
}

// The golden cases' sources are checked in as the generator wrote them; making them again from
// their options gives the same bytes, whichever compiler built the generator.
TEST(Trackgen, MakesTheGoldenSourcesAgain) {
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(TRACKREV_GOLDEN_DIR)) {
        if (!entry.is_directory()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Image arg_text = read_file(entry.path() / "args");
        std::istringstream args(std::string(arg_text.begin(), arg_text.end()));
        std::string source_arg;
        // The first word of args is the source path, and its last component is the track name the
        // files were generated under.
        args >> source_arg;
        TrackgenOptions options;
        options.name = fs::path(source_arg).filename().string();
        const Image option_text = read_file(entry.path() / "trackgen-args");
        std::istringstream words(std::string(option_text.begin(), option_text.end()));
        // Options that carry a value read it from the same stream inside the loop, so the next
        // pass starts at the next option.
        for (std::string word; words >> word;) {
            if (word == "--seed") {
                words >> options.seed;
            } else if (word == "--scale") {
                words >> word;
                // value() throws on a scale that cannot be read, so a bad options file fails the
                // test.
                options.scale_millionths = parse_scale(word).value();
            } else if (word == "--model") {
                words >> word;
                options.model = word == "dense" ? ModelKind::dense : word == "mixed" ? ModelKind::mixed : ModelKind::classic;
            } else {
                // Any word not matched above sets the packing, and one that is neither --loose nor
                // --archive-only selects Packing::archive.
                options.packing = word == "--loose" ? Packing::loose : word == "--archive-only" ? Packing::archive_only : Packing::archive;
            }
        }
        std::map<std::string, std::string> made;
        for (const GeneratedFile& f : generate_track(options).files) {
            made[f.path] = std::string(f.data.begin(), f.data.end());
            // A file in a sub-directory also adds an entry for the directory, such as "sub/" with
            // empty contents, so that the map has the same form as the snapshot it is compared
            // with.
            if (f.path.find('/') != std::string::npos) made[f.path.substr(0, f.path.find('/') + 1)] = "";
        }
        EXPECT_TRUE(made == snapshot_tree(entry.path() / "source" / options.name))
            << "tools/trackgen/regenerate-golden.sh --sources makes them again";
        ++cases;
    }
    // Keeps the test from passing on an empty or half-filled golden directory.
    EXPECT_GE(cases, 4);
}

TEST(TrackgenCommand, WritesTheTrackOnceAndRefusesAnExistingDirectory) {
    TempDir work;
    RunResult made = run_program(work.path, {"tracks/loop", "--seed", "3", "--scale", "0.01", "--archive-only"},
                                 TRACKGEN_BINARY, "trackgen");
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_TRUE(fs::is_regular_file(work.path / "tracks/loop/loop.dat"));
    EXPECT_FALSE(fs::exists(work.path / "tracks/loop/loop.trk"));
    // The same options given directly to the generator, with "0.01" written as 10000 millionths,
    // must produce the archive the command wrote.
    const GeneratedTrack expected = generate_track({"loop", 3, 10000, Packing::archive_only});
    EXPECT_TRUE(read_file(work.path / "tracks/loop/loop.dat") == expected.find("loop.dat")->data);

    // The seed differs, yet the existing directory alone must make the command fail, and with a
    // message that says so.
    RunResult again = run_program(work.path, {"tracks/loop", "--seed", "4"}, TRACKGEN_BINARY, "trackgen");
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
}

}  // namespace
