// The command line and the loose-file rules, run through the built binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "cli/cli_blocks.h"
#include "cli/cli_harness.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// The smallest layout the run accepts: a header and the lateral offsets, no sections.
Image empty_layout() {
    // The six words after the tag complete the header. A file that stops earlier fails with the
    // end of buffer message, so this layout converts without an error although it describes no
    // section.
    return ByteWriter().tag("KART").i32s({0, 500000, 0, 0, 0, 0}).fill(64, 0).bytes;
}

// A track directory `name` under `parent` holding its layout and a text file.
fs::path make_track(const fs::path& parent, const std::string& name) {
    // The folder and the layout share one name because a run accepts a folder as a track only when
    // it holds a .trk or .dat file named after it.
    fs::path dir = parent / name;
    write_file(dir / (name + ".trk"), empty_layout());
    write_file(dir / "readme.txt", std::string("hello\n"));
    return dir;
}

// One command line that must fail, with its exit status and the exact text on standard error.
struct CommandCase {
    const char* label;
    std::vector<std::string> args;
    int exit_status;
    std::string err;
};

// Each case fails with its message, prints nothing on standard output.
template <size_t N>
void expect_refusals(const fs::path& dir, const CommandCase (&cases)[N]) {
    // This looks only at what the program says. Whether the disk stayed untouched is for the
    // caller to check, with a snapshot taken before the call and one after it.
    for (const CommandCase& c : cases) {
        RunResult result = run_program(dir, c.args);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.label;
        EXPECT_EQ(result.err, c.err) << c.label;
        EXPECT_EQ(result.out, "") << c.label;
    }
}

}  // namespace

// Several rows are wrong in two ways and so fix the order of the checks: with the source nowhere
// and the destination taken, it is the destination that gets reported.
TEST(CommandLine, FailuresAndTheirMessages) {
    TempDir work;
    make_track(work.path, "abcd");
    fs::create_directory(work.path / "taken");
    // This folder stays empty, so it passes as a directory but fails as a track, which needs
    // plain.trk or plain.dat.
    fs::create_directory(work.path / "plain");
    make_track(work.path, "efgh");
    // The reverse of efgh, so the default destination of that track is already occupied. The
    // message gives it as an absolute path because the source was typed without a slash.
    fs::create_directory(work.path / "hgfe");
    const CommandCase cases[] = {
        {"three arguments", {"a", "b", "c"}, 1, "Usage: trackrev [ source file/directory [ destination directory ]]\n"},
        {"destination exists before bad source", {"nowhere", "taken"}, 1, "taken: already exists\n"},
        {"source is not a directory", {"nowhere"}, 1, "nowhere: not a directory\n"},
        {"source is a file", {"abcd/readme.txt"}, 1, "abcd/readme.txt: not a directory\n"},
        {"-v with a second argument", {"-v", "fresh"}, 1, "-v: not a directory\n"},
        {"default destination exists", {"efgh"}, 1, "Directory " + (work.path / "hgfe").string() + ": already exists\n"},
        {"not a track directory", {"plain", "fresh"}, 1,
         "plain: not a valid track directory\n(plain.trk or plain.dat must exist)\n"},
        {"root of the file system", {"/"}, 1, "/: not a valid track directory\n(.trk or .dat must exist)\n"},
        {"backslashes in the destination", {"nowhere", "taken\\"}, 1, "taken: already exists\n"},
    };
    // Taken after the whole setup, so that one comparison at the end covers all the rows.
    auto before = snapshot_tree(work.path);
    expect_refusals(work.path, cases);
    // Nothing is created when a check fails.
    EXPECT_EQ(snapshot_tree(work.path), before);
}

TEST(CommandLine, VersionQuery) {
    TempDir work;
    // A folder of this name must not turn the query into a conversion: -v alone asks for the
    // version whatever is on the disk.
    fs::create_directory(work.path / "-v");
    // The program is started under another name to show that the version line prints the name it
    // was called by.
    RunResult result = run_program(work.path, {"-v"}, TRACKREV_BINARY, "my-trackrev");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "my-trackrev: version 1.2\n");
    EXPECT_EQ(result.err, "");
}

// The printed default destination depends on how the source was typed. With a folder in the path
// it stays relative, tracks/abcd giving tracks/dcba; a bare name, a dot or no argument gives an
// absolute path.
TEST(CommandLine, SourceAndDestinationForms) {
    struct Form {
        const char* label;
        std::string track;           // directory created under the work folder
        std::string cwd;             // relative to the work folder
        std::vector<std::string> args;
        std::string printed_source;  // as the progress names it; "@" stands for the work folder
        std::string printed_dest;
        std::string dest_on_disk;    // relative to the work folder
        std::string new_name;
    };
    const Form forms[] = {
        {"no argument", "abcd", "abcd", {}, "@/abcd", "@/dcba", "dcba", "dcba"},
        {"dot", "abcd", "abcd", {"."}, "@/abcd", "@/dcba", "dcba", "dcba"},
        {"dot dot", "abcd", "abcd/inner", {".."}, "@/abcd", "@/dcba", "dcba", "dcba"},
        {"backslashes", "tracks/abcd", "", {"tracks\\abcd"}, "tracks/abcd", "tracks/dcba", "tracks/dcba", "dcba"},
        {"no slash", "abcd", "", {"abcd"}, "abcd", "@/dcba", "dcba", "dcba"},
        {"mixed case", "Abcd", "", {"Abcd"}, "Abcd", "@/dcbA", "dcbA", "dcbA"},
        {"named destination", "abcd", "", {"abcd", "out/new"}, "abcd", "out/new", "out/new", "new"},
    };
    for (const Form& form : forms) {
        TempDir work;
        // Symbolic links in the temporary path are resolved first, because the expected texts are
        // compared with absolute paths the program works out from its working directory.
        fs::path root = fs::canonical(work.path);
        std::string track_name = fs::path(form.track).filename().string();
        // The track is split into parent and name, so tracks/abcd becomes a track abcd inside
        // tracks, and a plain abcd has an empty parent and lands in the root.
        make_track(root / fs::path(form.track).parent_path(), track_name);
        // For the dot dot row this makes abcd/inner inside the track itself. It does not appear in
        // the expected progress, as subfolders are not copied. An empty cwd means the root.
        fs::create_directories(root / form.cwd);
        fs::create_directories(root / "out");
        // Only a leading @ is replaced, so relative names such as out/new pass through as they
        // are.
        auto expand = [&](const std::string& s) {
            return s.rfind("@", 0) == 0 ? root.string() + s.substr(1) : s;
        };
        RunResult result = run_program(root / form.cwd, form.args);
        // A failed run ends the test here, since the checks below would only repeat the failure
        // for files that were not written.
        ASSERT_EQ(result.exit_status, 0) << form.label << ": " << result.err;
        std::string src = expand(form.printed_source), dst = expand(form.printed_dest);
        // A multiset, since the order in which a folder is listed is not fixed, while a block
        // printed twice must still be noticed.
        std::multiset<std::string> expected = {
            convert_block(src + "/" + track_name + ".trk", dst + "/" + form.new_name + ".trk"),
            copy_block(src + "/readme.txt", dst + "/readme.txt"),
            "\nDone\n",
        };
        EXPECT_EQ(progress_block_set(result.out), expected) << form.label;
        EXPECT_TRUE(fs::is_regular_file(root / form.dest_on_disk / (form.new_name + ".trk"))) << form.label;
        EXPECT_EQ(read_file(root / form.dest_on_disk / "readme.txt"), image_of("hello\n")) << form.label;
    }
}

// One folder holds a file for each rule on names: layouts are converted and renamed, the two
// record.ini spellings, the foreign archive and the subfolder are dropped, and the rest is copied
// under its own name.
TEST(DirectoryConversion, NamesDroppedConvertedAndCopied) {
    TempDir work;
    fs::path src = work.path / "abcd";
    write_file(src / "abcd.trk", empty_layout());
    // A second layout that differs only in letter case. It is converted too, and its extension
    // keeps its capitals, giving dcba.TRK next to dcba.trk.
    write_file(src / "ABCD.TRK", empty_layout());
    write_file(src / "record.ini", std::string("x"));
    write_file(src / "Record.INI", std::string("x"));
    // Not the track's own archive, as its name is not abcd. It holds no valid archive, and the run
    // still succeeds because the file is left out.
    write_file(src / "other.dat", std::string("x"));
    write_file(src / "abcd.txt", std::string("text"));
    // The second dot matters: this is copied as it stands in spite of its .trk ending. Its text
    // would fail as a layout, so the successful run shows it was not converted.
    write_file(src / "abcd.old.trk", std::string("not a layout"));
    write_file(src / "empty", std::string());
    write_file(src / "sub" / "inner.txt", std::string("deep"));
    // No track.ini here: the settings rewriter is exercised by its own tests.
    auto before = snapshot_tree(work.path);

    RunResult result = run_program(work.path, {"abcd", "dcba"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::multiset<std::string> expected = {
        convert_block("abcd/abcd.trk", "dcba/dcba.trk"),
        convert_block("abcd/ABCD.TRK", "dcba/dcba.TRK"),
        copy_block("abcd/abcd.txt", "dcba/abcd.txt"),
        copy_block("abcd/abcd.old.trk", "dcba/abcd.old.trk"),
        copy_block("abcd/empty", "dcba/empty"),
        "\nDone\n",
    };
    EXPECT_EQ(progress_block_set(result.out), expected);
    // The set above ignores order, so the closing line gets a check of its own; it is six
    // characters long with both line breaks.
    EXPECT_EQ(result.out.substr(result.out.size() - 6), "\nDone\n");

    auto after = snapshot_tree(work.path / "dcba");
    std::set<std::string> names;
    for (const auto& [name, content] : after) names.insert(name);
    // The complete list, so a dropped file that came through would fail here even if the progress
    // did not mention it.
    EXPECT_EQ(names, (std::set<std::string>{"dcba.trk", "dcba.TRK", "abcd.txt", "abcd.old.trk", "empty"}));
    EXPECT_EQ(after["abcd.old.trk"], "not a layout");
    EXPECT_EQ(after["empty"], "");
    // The source is never written.
    auto source_after = snapshot_tree(work.path);
    // The later snapshot also contains the new dcba folder, so the loop compares the names known
    // before the run and not the two trees as a whole.
    for (const auto& [name, content] : before) EXPECT_EQ(source_after[name], content) << name;
}

TEST(DirectoryConversion, SourceUnchangedAndPartialOutputOnFailure) {
    TempDir work;
    fs::path src = work.path / "abcd";
    write_file(src / "abcd.trk", empty_layout());
    write_file(src / "readme.txt", std::string("hello"));
    write_file(src / "broken.lp", std::string("xy"));  // shorter than its header
    // Only the source folder is recorded, because the work folder is expected to change: dcba is
    // made before the run fails.
    auto before = snapshot_tree(src);

    RunResult result = run_program(work.path, {"abcd", "dcba"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Unexpected end of file buffer\n");
    // The last block names the file that failed; no "Done".
    std::vector<std::string> blocks = progress_blocks(result.out);
    // blocks.back() on an empty vector is undefined, so the test must stop here if nothing was
    // printed.
    ASSERT_FALSE(blocks.empty());
    // The block is printed before the file is converted, and nothing follows it, so the last one
    // tells which file stopped the run. Where readme.txt comes is left open, as it depends on the
    // listing order.
    EXPECT_EQ(blocks.back(), convert_block("abcd/broken.lp", "dcba/broken.lp"));
    EXPECT_FALSE(fs::exists(work.path / "dcba" / "broken.lp"));
    // A failed single run leaves its destination folder behind. A batch differs in this: there a
    // failed track leaves no folder.
    EXPECT_TRUE(fs::is_directory(work.path / "dcba"));
    EXPECT_EQ(snapshot_tree(src), before);
}

// Options stand anywhere; an unknown one stops the run before anything else is looked at; "--"
// ends the options.
TEST(CommandLine, OptionsAnywhereUnknownOnesRefused) {
    TempDir work;
    make_track(work.path, "abcd");
    // This name is usable only after the double dash; before it, the word would be refused as an
    // unknown option.
    make_track(work.path, "--odd");
    fs::create_directory(work.path / "taken");
    const std::string check_abcd = "\nChecking abcd/abcd.trk\nto       " + (work.path / "dcba").string() +
                                   "/dcba.trk ...\n\nChecking abcd/readme.txt\nto       " +
                                   (work.path / "dcba").string() + "/readme.txt ...\n\nDone\n";
    // Shared by four rows that add further mistakes, among them three paths and an existing
    // destination, to show that the unknown option is reported first.
    const std::string unknown = "trackrev: unknown option --chek (see trackrev --help)\n";
    const CommandCase cases[] = {
        {"unknown option", {"abcd", "--chek"}, 1, unknown},
        {"unknown before the usage message", {"a", "b", "c", "--chek"}, 1, unknown},
        {"unknown before an existing destination", {"nowhere", "taken", "--chek"}, 1, unknown},
        {"the first unknown one", {"--chek", "--frob"}, 1, unknown},
        {"a value option outside a batch", {"abcd", "--into", "x"}, 1,
         "trackrev: --into goes only with --batch (see trackrev --help)\n"},
        {"-- ends the options", {"--", "--chek"}, 1, "--chek: not a directory\n"},
        {"--check after -- is a path", {"--", "--check"}, 1, "--check: not a directory\n"},
        {"options counted out before the paths", {"--check", "a", "b", "c"}, 1,
         "Usage: trackrev [ source file/directory [ destination directory ]]\n"},
        {"the two-path form with --check last", {"abcd", "taken", "--check"}, 1, "taken: already exists\n"},
    };
    auto before = snapshot_tree(work.path);
    expect_refusals(work.path, cases);
    // --check wherever it stands; nothing is written.
    for (std::vector<std::string> args : {std::vector<std::string>{"abcd", "--check"},
                                          std::vector<std::string>{"--check", "abcd"}}) {
        RunResult result = run_program(work.path, args);
        EXPECT_EQ(result.exit_status, 0) << args[0] << result.err;
        std::multiset<std::string> blocks = progress_block_set(result.out);
        // Compared as sets of blocks, because the text above lists the layout before the readme
        // and a folder may be listed the other way round.
        EXPECT_EQ(blocks, progress_block_set(check_abcd)) << args[0];
    }
    EXPECT_EQ(snapshot_tree(work.path), before);

    // A track whose name begins with "--", after "--", is a track like any other.
    RunResult odd = run_program(work.path, {"--", "--odd"});
    ASSERT_EQ(odd.exit_status, 0) << odd.err;
    // The default name is reversed letter by letter, dashes included, so --odd becomes ddo--.
    EXPECT_TRUE(fs::is_regular_file(work.path / "ddo--" / "ddo--.trk"));
    RunResult odd_named = run_program(work.path, {"--", "--odd", "out-odd"});
    ASSERT_EQ(odd_named.exit_status, 0) << odd_named.err;
    EXPECT_TRUE(fs::is_regular_file(work.path / "out-odd" / "out-odd.trk"));
}

// The archive's name field holds 12 characters: a new name that would be cut is refused before
// anything is made, in a run and in a check alike.
TEST(CommandLine, NewNameMustFitTheArchiveNameField) {
    // The limit comes from the member names: the layout in the archive is renamed to the new name
    // plus .trk, four characters of the twelve, which leaves eight. ninechars.trk would need 13,
    // eightchr.trk fills the field exactly.
    TempDir work;
    fs::path src = work.path / "abcd";
    write_file(src / "abcd.dat", build_archive({{"abcd.trk", empty_layout()}}));
    make_track(work.path, "loose");
    fs::create_directory(work.path / "out");
    auto before = snapshot_tree(work.path);
    const std::string refused = "ninechars: new track name too long for the archive (at most 8 characters)\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"abcd", "out/ninechars"},
                                          std::vector<std::string>{"--check", "abcd", "out/ninechars"}}) {
        RunResult result = run_program(work.path, args);
        EXPECT_EQ(result.exit_status, 1) << args[0];
        EXPECT_EQ(result.err, refused) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
    }
    // The refusal comes before the destination folder is made, so no out/ninechars may be left
    // behind by either form.
    EXPECT_EQ(snapshot_tree(work.path), before);

    RunResult fits = run_program(work.path, {"abcd", "out/eightchr"});
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
    std::vector<ParsedMember> members = parse_archive(read_file(work.path / "out/eightchr/eightchr.dat"));
    // The next check reads the first member, so the test has to stop if the archive came out
    // empty.
    ASSERT_EQ(members.size(), 1u);
    // The length is given because the text holds a zero byte: 12 characters of name and the
    // terminator make 13. Without it the string would end at the zero and not match the field.
    EXPECT_EQ(members[0].name_field, std::string("eightchr.trk\0", 13));

    // Without an archive any name will do.
    RunResult loose = run_program(work.path, {"loose", "out/averylongname"});
    // This track has only a loose layout, and a name of 15 characters goes through, so the limit
    // belongs to the archive and not to the command.
    EXPECT_EQ(loose.exit_status, 0) << loose.err;
    EXPECT_TRUE(fs::is_regular_file(work.path / "out/averylongname/averylongname.trk"));
}

TEST(CommandLine, TheTracksOwnFilesWhateverTheirLetterCaseAndTheSourceWithTrailingSlashes) {
    struct Case {
        const char* label;
        std::vector<std::string> files;  // under the work directory; the first names the track's folder
        std::vector<std::string> args;
        std::string dest;                           // the new track's folder, under the work directory
        std::vector<std::string> written;           // its files
        std::string archive_line;                   // the archive's progress line, "" for none
        bool letter_case_kept;  // only where the file system keeps letter case (not on Windows)
    };
    // Among several wrong spellings capitals sort first, 'S' being 0x53 and 's' 0x73, so Spa.dat
    // is chosen over sPA.dat. The spelling not chosen is left out of the new track. The archive is
    // written as aps.dat whatever its old case, while a loose layout keeps its extension, SPA.TRK
    // giving APS.TRK.
    const Case cases[] = {
        {"layout in capitals", {"SPA/SPA.TRK"}, {"SPA"}, "APS", {"APS.TRK"}, "", false},
        {"archive in mixed case", {"spa/Spa.Dat", "spa/readme.txt"}, {"spa"}, "aps", {"aps.dat", "readme.txt"},
         "Converting spa/Spa.Dat\n", true},
        {"the exact name wins over another spelling", {"spa/spa.dat", "spa/SPA.DAT"}, {"spa"}, "aps", {"aps.dat"},
         "Converting spa/spa.dat\n", false},
        {"the first in byte order", {"spa/sPA.dat", "spa/Spa.dat"}, {"spa"}, "aps", {"aps.dat"},
         "Converting spa/Spa.dat\n", true},
        {"a trailing slash", {"tracks/spa/spa.trk"}, {"tracks/spa/"}, "tracks/aps", {"aps.trk"}, "", false},
        {"two trailing slashes", {"tracks/spa/spa.trk"}, {"tracks/spa//", "new"}, "new", {"new.trk"}, "", false},
    };
    // Windows (the .exe under Wine) finds the exact spelling whatever the case on disk, and prints it.
    const bool letter_case_kept = std::getenv("TRACKREV_TEST_RUNNER") == nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // These rows expect the on-disk spelling in the progress or need two files that differ
        // only in case, so they are passed over where a runner is set.
        if (c.letter_case_kept && !letter_case_kept) continue;
        TempDir work;
        for (const std::string& file : c.files) {
            // These are the spellings used in the rows above, not every possible one. A new row
            // with another, such as .dAT, would get the plain text instead of an archive.
            const bool archive = file.ends_with(".dat") || file.ends_with(".DAT") || file.ends_with(".Dat");
            const bool layout = file.ends_with(".trk") || file.ends_with(".TRK");
            if (archive) {
                // The member is called spa.trk however the archive itself is spelled, so the
                // letter case under test is that of the file alone.
                write_file(work.path / file, build_archive({ArchiveMember("spa.trk", empty_layout())}));
            } else if (layout) {
                write_file(work.path / file, empty_layout());
            } else {
                write_file(work.path / file, std::string("hello\n"));
            }
        }
        RunResult result = run_program(work.path, c.args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::set<std::string> written;
        for (const auto& [name, bytes] : snapshot_tree(work.path / c.dest)) written.insert(name);
        // The whole set of names is compared, so a leftover second archive or a layout under its
        // old name would show.
        EXPECT_EQ(written, std::set<std::string>(c.written.begin(), c.written.end()));
        if (!c.archive_line.empty()) {
            EXPECT_NE(result.out.find(c.archive_line), std::string::npos) << result.out;
        }
    }
    // From inside the parent folder too.
    TempDir work;
    make_track(work.path, "spa");
    // The source is the working directory itself, reached through its parent and with a slash at
    // the end. The new track must still be made beside it, not inside it, and be named from spa.
    RunResult result = run_program(work.path / "spa", {"../spa/"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::exists(work.path / "aps" / "aps.trk"));
}
