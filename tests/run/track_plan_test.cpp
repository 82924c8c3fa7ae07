// The plan of a track: what becomes of each entry of its folder and each member of its archive, and
// that a run writes exactly what its plan (and so the page's list, its text) says.
#include "run/track_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "archive/archive_reader.h"
#include "run/run.h"
#include "run/track_run.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

const fs::path golden = TRACKREV_GOLDEN_DIR;

// Names the destination as a sibling of the source without creating it. Planning leaves the
// archive open for its caller, so it is closed here before the plan goes back.
TrackPlan plan_of(const fs::path& source, const std::string& new_name) {
    TrackArchive archive;
    const RunPaths paths{source.string(), source.filename().string(), (source.parent_path() / new_name).string(),
                         new_name};
    TrackPlan plan = plan_track(paths, false, archive);
    close_archive(archive);
    return plan;
}

// One row of the plan's text. The archive column is empty for a loose file and names the
// containing archive for a member.
struct Line {
    std::string fate, name, new_name, archive;
};

// Reads one row per line and splits it at tabs. A row with fewer columns leaves the later fields
// empty, which is how a loose file can be told from a member.
std::vector<Line> lines_of(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        Line line;
        std::istringstream fields(row);
        std::getline(fields, line.fate, '\t');
        std::getline(fields, line.name, '\t');
        std::getline(fields, line.new_name, '\t');
        std::getline(fields, line.archive, '\t');
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Puts one entry of each kind into a folder and checks what the plan makes of it. The model holds
// only the word "model", so its fate has to be settled without parsing it.
TEST(TrackPlan, EachEntryItsFateAndReason) {
    TempDir work;
    const fs::path source = work.path / "oval";
    write_file(source / "oval.trk", std::string("KART"));
    write_file(source / "OVAL.3DO", std::string("model"));
    write_file(source / "readme.txt", std::string("hello"));
    write_file(source / "record.ini", std::string("laps"));
    write_file(source / "other.dat", std::string("another track's"));
    write_file(source / "oval.dat", build_archive({ArchiveMember("record.ini", Image{'r'}),
                                                   ArchiveMember("minrace.lp", Image(8, 0)),
                                                   ArchiveMember("oval.cam", Image(4, 0))}));
    fs::create_directory(source / "hd");
    // Opening a pipe for reading normally waits for a writer, so a plan that tried to read this
    // entry would hang instead of leaving it out.
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);

    const TrackPlan plan = plan_of(source, "lavo");
    struct Expected {
        Fate fate;
        LeftOutReason reason;
        std::string new_name;
        bool is_archive;
    };
    // Keyed by name because a directory lists its entries in no fixed order. OVAL.3DO shows that
    // the stem takes the new name while the extension keeps its letter case.
    const std::map<std::string, Expected> expected = {
        {"oval.trk", {Fate::converted, LeftOutReason::none, "lavo.trk", false}},
        {"OVAL.3DO", {Fate::converted, LeftOutReason::none, "lavo.3DO", false}},
        {"readme.txt", {Fate::copied, LeftOutReason::none, "readme.txt", false}},
        {"record.ini", {Fate::left_out, LeftOutReason::dropped_name, "", false}},
        {"other.dat", {Fate::left_out, LeftOutReason::other_archive, "", false}},
        {"oval.dat", {Fate::converted, LeftOutReason::none, "lavo.dat", true}},
        {"hd", {Fate::left_out, LeftOutReason::folder, "", false}},
        {"pipe", {Fate::left_out, LeftOutReason::not_a_file, "", false}},
    };
    // With equal sizes, unique names in a folder and a lookup that throws on an unknown name, each
    // expected entry has to turn up exactly once.
    ASSERT_EQ(plan.loose.size(), expected.size());
    for (const PlannedFile& file : plan.loose) {
        SCOPED_TRACE(file.name);
        const Expected& want = expected.at(file.name);
        EXPECT_EQ(file.fate, want.fate);
        EXPECT_EQ(file.reason, want.reason);
        EXPECT_EQ(file.new_name, want.new_name);
        EXPECT_EQ(file.is_archive, want.is_archive);
    }
    EXPECT_EQ(plan.layout_name, "oval.trk");
    EXPECT_EQ(plan.archive_name, "oval.dat");
    // Stops the test on a mismatch, since the checks below index the three members directly.
    ASSERT_EQ(plan.members.size(), 3u);
    // Kept in the archive whatever it is loose; the racing lines trade names; the track's own files
    // take the new name.
    EXPECT_EQ(plan.members[0].fate, Fate::copied);
    EXPECT_EQ(plan.members[0].new_name, "record.ini");
    EXPECT_EQ(plan.members[1].archive_pass, 2);
    EXPECT_EQ(plan.members[1].new_name, "maxrace.lp");
    EXPECT_EQ(plan.members[2].new_name, "lavo.cam");
    const PlanCounts counts = count_plan(plan);
    EXPECT_EQ(counts.converted, 3);  // the layout, the model and the archive
    EXPECT_EQ(counts.copied, 1);
    // These are record.ini, other.dat, hd and the pipe.
    EXPECT_EQ(counts.left_out, 4);
    // Members are counted apart from loose files: minrace.lp and oval.cam are converted, and
    // record.ini is copied although its loose namesake is left out.
    EXPECT_EQ(counts.members_converted, 2);
    EXPECT_EQ(counts.members_copied, 1);
}

// The archive is found whatever its letter case and listed under the name it has on disk, but its
// new name always ends in a small .dat, unlike a model, which keeps the case of its extension.
TEST(TrackPlan, AnArchiveWhoseNameDiffersInLetterCaseIsTheTracksAndListedSo) {
    TempDir work;
    const fs::path source = work.path / "oval";
    write_file(source / "OVAL.DAT", build_archive({ArchiveMember("oval.trk", Image{'K', 'A', 'R', 'T'})}));
    const std::vector<Line> lines = lines_of(plan_lines(plan_of(source, "lavo")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].fate, "converted");
    EXPECT_EQ(lines[0].name, "OVAL.DAT");
    EXPECT_EQ(lines[0].new_name, "lavo.dat");
    EXPECT_EQ(lines[1].name, "oval.trk");
    EXPECT_EQ(lines[1].new_name, "lavo.trk");
    EXPECT_EQ(lines[1].archive, "OVAL.DAT");
}

// Runs every golden case for real and compares the names written with the names listed, in both
// directions: a file missing from either side fails. Contents are not compared here.
TEST(TrackPlan, TheListedPlanIsWhatTheRunWrites) {
    int shapes = 0;
    for (const fs::directory_entry& golden_case : fs::directory_iterator(golden)) {
        if (!golden_case.is_directory()) continue;
        SCOPED_TRACE(golden_case.path().filename().string());
        ++shapes;
        // Takes the first entry found, so a golden case has to keep exactly one track folder under
        // source.
        const fs::path source = fs::directory_iterator(golden_case.path() / "source")->path();
        TempDir work;
        // The run writes into a temporary folder while the plan below names a sibling of the
        // golden source. Both end in Rev, and the comparison depends on that shared name.
        const fs::path dest = work.path / "Rev";
        RunOptions options;
        options.source = source.string();
        options.destination = dest.string();
        run_track(options, Progress{});

        std::set<std::string> listed, listed_members;
        std::string archive;
        for (const Line& line : lines_of(plan_lines(plan_of(source, "Rev")))) {
            // Entries left out have no new name and would otherwise put an empty string in the
            // set.
            if (line.fate == "left out") continue;
            if (line.archive.empty()) listed.insert(line.new_name);
            else listed_members.insert(line.new_name);
        }
        std::set<std::string> written;
        for (const auto& [file, bytes] : snapshot_tree(dest)) written.insert(file);
        EXPECT_EQ(written, listed);
        std::set<std::string> members;
        // Without an archive in the output this set stays empty, so the plan must not have listed
        // members either.
        if (fs::exists(dest / "Rev.dat")) {
            TrackArchive out = open_archive((dest / "Rev.dat").string());
            // Takes a copy of each name, so the set does not depend on the archive that is closed
            // next.
            for (const ArchiveEntry& entry : out.entries) members.insert(std::string(entry_name(entry)));
            close_archive(out);
        }
        EXPECT_EQ(members, listed_members);
    }
    // Guards against passing on an empty or nearly empty golden folder, where the loop would
    // compare little or nothing.
    EXPECT_GE(shapes, 5);
}
