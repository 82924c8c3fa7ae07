/*
 * Builds small archives in memory, converts them through the run's own steps and takes the result
 * apart to check names, sizes, offsets and data. ArchiveRun stores each test's bytes as abcd.dat
 * in a temporary source folder and holds the run's state. Planning comes first, because it opens
 * the archive and can already refuse the new name; only then are the track parameters read, the
 * destination made and the members written. The tests that poke bytes rely on a 2-byte count
 * followed by 27-byte entries, with the data size at byte 2 of an entry, the 13-byte name field at
 * 10 and the data offset at 23.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "run/archive_conversion.h"
#include "run/layout_source.h"
#include "run/track_run.h"
#include "sidefiles/cameras.h"
#include "support/files.h"
#include "support/track_params.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Comes to 92 bytes: 4 of tag, 24 of words and 64 of zeros. The offset sums further down count on
// that size, and the length has to stay at byte 8, where a later test reads it back.
Image empty_layout(std::int32_t length = 500000) {
    return ByteWriter().tag("KART").i32s({0, length, 0, 0, 0, 0}).fill(64, 0).bytes;
}

// A source track holding only an archive, and a run over it.
struct ArchiveRun {
    TempDir work;
    std::string source, dest;
    TrackRun track;

    // The argument `reversed` names both the destination folder and the new track, so its length
    // decides whether renamed members still fit their name field.
    explicit ArchiveRun(const Image& archive, const std::string& reversed = "dcba") {
        source = (work.path / "abcd").string();
        dest = (work.path / reversed).string();
        write_file(work.path / "abcd" / "abcd.dat", archive);
        track.paths = RunPaths{source, "abcd", dest, reversed};
    }
    // Runs before the members are destroyed, so the archive is closed while its temporary folder
    // still exists.
    ~ArchiveRun() { close_archive(track.archive); }

    // Closing first lets a run be opened again, as convert() does after an earlier open(). On the
    // first call the archive has never been opened, and close_archive has to accept that.
    void open() {
        close_archive(track.archive);
        plan_run(track);
    }
    // Runs the archive steps of a run; returns what they printed.
    std::string convert() {
        open();
        // Needs the archive that open() has just left open, since the layout may be one of its
        // members.
        track.params = read_track_params(track.paths, track.archive);
        make_directory(dest);
        std::string printed;
        track.progress = Progress{nullptr, &printed};
        convert_archive(track);
        return printed;
    }
    // The new archive is named after its folder: a destination ending in /dcba holds dcba.dat.
    Image output() const { return read_file(dest + "/" + fs::path(dest).filename().string() + ".dat"); }
};

}  // namespace

TEST(Archive, DirectoryRebuiltWithNewNamesSizesAndOffsets) {
    Image racing_line = ByteWriter().i32(9).i32(0).raw("tail").bytes;
    Image archive = build_archive({
        {"abcd.trk", empty_layout()},
        {"track.ini", image_of("a\nb\n")},
        {"MAXRACE.LP", racing_line, 0x1234},
        {"record.ini", image_of("keep me")},
        {"ABCD.dat", image_of("inner"), 0, 77},
        {"pass1.lp", ByteWriter().i32(1).i32(0).bytes},
    });
    ArchiveRun run(archive);
    std::string printed = run.convert();
    // The settings line comes ahead of the member list although track.ini is the second entry; the
    // renaming lines then follow in entry order.
    EXPECT_EQ(printed, "\nConverting " + run.source + "/abcd.dat\nto         " + run.dest + "/dcba.dat ...\n" +
                           "  Converting track.ini ...\n"
                           "  abcd.trk -> dcba.trk\n"
                           "  track.ini -> track.ini\n"
                           "  MAXRACE.LP -> minrace.lp\n"
                           "  record.ini -> record.ini\n"
                           "  ABCD.dat -> dcba.dat\n"
                           "  pass1.lp -> pass2.lp\n");

    Image out = run.output();
    std::vector<ParsedMember> members = parse_archive(out);
    ASSERT_EQ(members.size(), 6u);
    // Data starts right after the directory, at 2 + 162 = 164, and is packed without gaps: the
    // 92-byte layout puts track.ini at 256, whose 6 new bytes put the racing line at 262.
    std::int32_t expected_offset = 2 + 27 * 6;
    for (const ParsedMember& m : members) {
        EXPECT_EQ(m.data_offset, expected_offset) << m.name;
        expected_offset += m.data_size;
    }
    EXPECT_EQ(static_cast<std::int32_t>(out.size()), expected_offset);
    EXPECT_EQ(members[0].name, "dcba.trk");
    EXPECT_EQ(members[1].data, image_of("a\r\nb\r\n"));
    // Each of the two lines gains a CR, so 4 bytes become 6, and the second size field has to
    // follow.
    EXPECT_EQ(members[1].second_size, 6);
    EXPECT_EQ(members[2].name, "minrace.lp");
    EXPECT_EQ(members[2].head_word, 0x1234);
    EXPECT_EQ(members[2].data, racing_line);
    EXPECT_EQ(members[3].data, image_of("keep me"));
    EXPECT_EQ(members[4].name, "dcba.dat");
    EXPECT_EQ(members[4].second_size, 77);  // copied: only converted members take the new size
    EXPECT_EQ(members[5].name, "pass2.lp");
}

TEST(Archive, EmptyArchiveIsJustItsCount) {
    ArchiveRun run(build_archive({}));
    // The archive has no layout member, so a loose one is put beside it for the run to take its
    // track length from.
    write_file(run.source + "/abcd.trk", empty_layout());
    std::string printed = run.convert();
    EXPECT_EQ(printed, "\nConverting " + run.source + "/abcd.dat\nto         " + run.dest + "/dcba.dat ...\n");
    EXPECT_EQ(run.output(), (Image{0, 0}));
}

// With eight characters and a four-character extension the name is 12 long, which leaves just the
// 13th byte of the field for the closing NUL.
TEST(Archive, TwelveCharacterNewNameFillsTheFieldAndEndsInside) {
    Image cameras = ByteWriter().tag("MACT").i32s({0, 0, 1}).f32(10.0f).f32(1.0f).i32(0).f32(-2.0f).fill(40, 7).i32(0).bytes;
    Image archive = build_archive({{"abcd.trk", empty_layout()}, {"abcd.cam", cameras}});
    // Byte 13 of the second name field is not a NUL: a new name of 12 characters must still end
    // inside the field.
    archive[2 + 27 + 10 + 12] = 'X';
    ArchiveRun run(archive, "eightchr");
    run.convert();
    std::vector<ParsedMember> members = parse_archive(run.output());
    // Compares all 13 bytes with an explicit length, as a plain C string would stop at the NUL and
    // hide a leftover 'X'.
    EXPECT_EQ(members[0].name_field, std::string("eightchr.trk\0", 13));
    EXPECT_EQ(members[1].name_field, std::string("eightchr.cam\0", 13));
    Image expected = cameras;
    // The expected bytes use the length stored in abcd.trk of the same archive, which shows that
    // the run passes the layout's length on to the cameras.
    reverse_cameras(expected.data(), static_cast<std::int32_t>(expected.size()), length_in_metres(500000));
    EXPECT_EQ(members[1].data, expected);
}

// Nine characters plus an extension make 13, which would fill the field and leave no room for the
// NUL. The renamed member stands second, so the check has to look past the first entry.
TEST(Archive, NewNameTooLongForTheFieldIsRefusedOnOpening) {
    const std::string message = "ninechars: new track name too long for the archive (at most 8 characters)\n";
    // Any member that the track-name rule renames counts, whatever its letter case.
    for (const char* member : {"abcd.trk", "ABCD.3DO", "abcd.cam", "abcd.dat"}) {
        ArchiveRun run(build_archive({{"other.lp", ByteWriter().i32(0).i32(0).bytes}, {member, image_of("x")}}),
                       "ninechars");
        SCOPED_TRACE(member);
        EXPECT_FATAL(run.open(), message);
    }
    // Members the rule leaves alone take any new name.
    ArchiveRun other(build_archive({{"abcd.txt", image_of("x")}, {"abcde.trk", image_of("y")}}), "ninechars");
    // Neither name is the track's own: .txt is not an extension the rule renames, and abcde is a
    // longer stem than abcd.
    EXPECT_NO_THROW(other.open());
}

// A name shorter than 12 characters is padded with NULs up to the 12th byte only: xy.trk takes 6
// bytes, 6 NULs follow, and the 'X' at the 13th stays as it was.
TEST(Archive, ShortNewNameLeavesThe13thByte) {
    Image archive = build_archive({{"abcd.trk", empty_layout()}});
    archive[2 + 10 + 12] = 'X';
    ArchiveRun run(archive, "xy");
    run.convert();
    EXPECT_EQ(parse_archive(run.output())[0].name_field, std::string("xy.trk\0\0\0\0\0\0X", 13));
}

TEST(Archive, FetchMemberMatchesCaseAndTakesTheFirst) {
    Image archive = build_archive({
        {"ABCD.TRK", empty_layout(1000)},
        {"abcd.trk", empty_layout(2000)},
    });
    ArchiveRun run(archive);
    run.open();
    auto member = read_member(run.track.archive, "abcd.trk");
    ASSERT_TRUE(member.has_value());
    // The two lengths tell the duplicates apart: 1000 means that the first entry won, although the
    // second matches the letter case exactly.
    EXPECT_EQ(word_at(Image(member->data(), member->data() + member->size()), 8), 1000);
    EXPECT_FALSE(read_member(run.track.archive, "nothing").has_value());
    // No loose layout exists here, so this goes to the archive and has to pick the same first
    // entry.
    EXPECT_EQ(read_track_layout(run.track.paths, run.track.archive).track_length, 1000);
}

TEST(Archive, MemberDataMayLieAnywhere) {
    Image data = ByteWriter().i32(5).i32(0).bytes;
    // The last value places the data, so the second member's bytes (200) lie before the first's
    // (400), with gaps around both. The output is packed in entry order instead: 56 for the
    // layout, then 56 + 92 = 148.
    Image archive = build_archive({{"abcd.trk", empty_layout(), 0, {}, 400}, {"x.bin", image_of("xyz"), 0, {}, 200}});
    ArchiveRun run(archive);
    run.convert();
    std::vector<ParsedMember> members = parse_archive(run.output());
    EXPECT_EQ(members[0].data_offset, 2 + 54);
    EXPECT_EQ(members[0].data, empty_layout());
    EXPECT_EQ(members[1].data_offset, 2 + 54 + 92);
    EXPECT_EQ(members[1].data, image_of("xyz"));
}

TEST(Archive, DamagedArchivesAreRefused) {
    Image good = build_archive({{"abcd.trk", empty_layout()}, {"x.bin", image_of("xyz")}});
    struct Case {
        const char* label;
        Image archive;
        std::string message;  // "@" stands for the archive's path
    };
    Image negative_offset = good;
    // Overwrites the data offset of the second entry; the next case does the same to its size.
    store_i32(negative_offset.data() + 2 + 27 + 23, -5);
    Image past_end = good;
    store_i32(past_end.data() + 2 + 27 + 2, 1000);
    Image negative_count = good;
    // Both bytes at 0xFF read as a signed count of -1, hence the request for -27 bytes of
    // directory in the message.
    negative_count[1] = 0xFF;
    negative_count[0] = 0xFF;
    // A short read is reported with the number of bytes asked for, not the number missing: one
    // byte cut from x.bin still gives 3.
    const Case cases[] = {
        {"count cut", Image{1}, "Error reading 2 bytes from file @\n"},
        {"entry cut", Image(good.begin(), good.begin() + 2 + 27 + 10), "Error reading 27 bytes from file @\n"},
        {"data cut", Image(good.begin(), good.end() - 1), "Error reading 3 bytes from file @\n"},
        {"negative offset", negative_offset, "Error seeking to position -5 in file @\n"},
        {"size past the end", past_end, "Error reading 1000 bytes from file @\n"},
        {"negative count", negative_count, "Error reading -27 bytes from file @\n"},
    };
    for (const Case& c : cases) {
        ArchiveRun run(c.archive);
        // Keeps a layout at hand even where the cut archive has lost its own, so that the failure
        // seen is the archive's.
        write_file(run.source + "/abcd.trk", empty_layout());
        std::string message = c.message;
        // Filled in only here because every run has its own temporary folder.
        message.replace(message.find('@'), 1, run.source + "/abcd.dat");
        try {
            run.convert();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.label << ": no failure";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.message, message) << c.label;
        }
    }
}
