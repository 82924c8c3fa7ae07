// The table of file kinds: what each name is, how it is renamed, and in which archive pass.
#include "run/file_kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

using namespace trackrev;

namespace {

// found says whether the name has a row at all, which differs from being dropped: "record.ini" has
// a row that drops it, while "page1.pbf" has none. Where found is false, handling and pass are not
// compared.
struct KindCase {
    const char* name;
    const char* track;
    bool found;
    Handling handling;
    int pass;
    const char* new_name;
};

}  // namespace

TEST(FileKinds, EachNameFindsItsRowAndNewName) {
    using enum Handling;
    // Names match in any letter case, but renaming treats case in two ways. A track-name file
    // keeps its extension as written, so "OVAL.TRK" gives "lavo.TRK", while a swapped racing line
    // takes a fixed lower-case name, so "MINRACE.LP" gives "maxrace.lp".
    const KindCase cases[] = {
        {"oval.trk", "oval", true, streamed, 2, "lavo.trk"},
        {"OVAL.TRK", "oval", true, streamed, 2, "lavo.TRK"},
        {"other.trk", "oval", true, streamed, 2, "other.trk"},
        {"oval.old.trk", "oval", false, dropped, 0, "oval.old.trk"},  // the extension is "old.trk"
        {"oval.3do", "oval", true, track_model, 1, "lavo.3do"},
        {"tree.3do", "oval", true, in_place, 2, "tree.3do"},
        {"oval.cam", "oval", true, in_place, 2, "lavo.cam"},
        {"tv.cam", "oval", true, in_place, 2, "tv.cam"},
        {"MINRACE.LP", "oval", true, in_place, 2, "maxrace.lp"},
        {"pass2.lp", "oval", true, in_place, 2, "pass1.lp"},
        {"ai.lp", "oval", true, in_place, 2, "ai.lp"},
        {"track.ini", "oval", true, settings, 1, "track.ini"},
        {"page0.pbf", "oval", true, in_place, 2, "page0.pbf"},
        {"page1.pbf", "oval", false, dropped, 0, "page1.pbf"},
        {"record.ini", "oval", true, dropped, 0, "record.ini"},
        {"oval.dat", "oval", true, dropped, 0, "lavo.dat"},
        {"backup.dat", "oval", true, dropped, 0, "backup.dat"},
        {"readme.txt", "oval", false, dropped, 0, "readme.txt"},
        {"oval.txt", "oval", false, dropped, 0, "oval.txt"},
        // A track name with a dot: its model is still the track's own, but no base is its name.
        {"my.track.3do", "my.track", true, track_model, 1, "my.track.3do"},
        {"my.track.trk", "my.track", false, dropped, 0, "my.track.trk"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FileKind* kind = find_file_kind(c.name, c.track);
        // A mismatch ends the test here, before later checks can build on the wrong row.
        ASSERT_EQ(kind != nullptr, c.found);
        if (kind != nullptr) {
            EXPECT_EQ(kind->handling, c.handling);
            EXPECT_EQ(kind->archive_pass, c.pass);
            EXPECT_EQ(converts(kind), c.handling != dropped);
        }
        // Also called with a null kind, for which the name must come back unchanged.
        EXPECT_EQ(new_file_name(c.name, kind, c.track, "lavo"), c.new_name);
    }
}

TEST(FileKinds, EveryRowIsComplete) {
    for (const FileKind& kind : file_kinds()) {
        SCOPED_TRACE(std::string(kind.text));
        // Comparing two conditions for equality tests both directions: an in_place row must have a
        // convert function, and no other row may have one. The lines below work the same way, so
        // settings and track_model rows have neither function.
        EXPECT_EQ(kind.convert != nullptr, kind.handling == Handling::in_place);
        EXPECT_EQ(kind.stream != nullptr, kind.handling == Handling::streamed);
        EXPECT_EQ(kind.archive_pass == 0, kind.handling == Handling::dropped);
        // Only what changes size is converted before the new archive's directory is written.
        EXPECT_EQ(kind.archive_pass == 1,
                  kind.handling == Handling::settings || kind.handling == Handling::track_model);
    }
}

TEST(FileKinds, EveryConverterHasAFuzzTarget) {
    std::ifstream list(TRACKREV_FUZZ_TARGET_LIST);
    ASSERT_TRUE(list) << TRACKREV_FUZZ_TARGET_LIST;
    std::set<std::string> targets;
    // Blank lines and those starting with "#" are skipped. The rest are compared whole, so a stray
    // space would make a target count as absent.
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') targets.insert(line);
    for (const FileKind& kind : file_kinds()) {
        SCOPED_TRACE(std::string(kind.text));
        // Dropped rows must name no target; all others must name one that is in the list. Listed
        // targets without a row are not reported.
        EXPECT_EQ(kind.fuzz_target.empty(), kind.handling == Handling::dropped);
        if (!kind.fuzz_target.empty()) {
            EXPECT_TRUE(targets.count(std::string(kind.fuzz_target)));
        }
    }
}
