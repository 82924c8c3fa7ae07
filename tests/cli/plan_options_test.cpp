// The options that tell a modder what a run does and let them shape it: --list, --title, --quiet,
// and the lines a person at a terminal gets (what was left out, where a failure stopped).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "cli/cli_harness.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Each case folder below this one holds its input as source/<track>. Tests work on a copy made by
// copy_golden, because some of them overwrite files of the track.
const fs::path golden = TRACKREV_GOLDEN_DIR;

// True as soon as the variable exists, even with an empty value. Two expectations hang on it: the
// spelling of the archive's name in the listing, and whether the terminal test runs at all.
bool redirected() { return std::getenv("TRACKREV_TEST_RUNNER") != nullptr; }

// Copies one case's source track to `into`/`track` and returns that path. The folder keeps the
// track's name, since the files inside are named after it (Ring holds Ring.dat).
fs::path copy_golden(const fs::path& into, const std::string& case_name, const std::string& track) {
    const fs::path source = into / track;
    fs::copy(golden / case_name / "source" / track, source, fs::copy_options::recursive);
    return source;
}

// The tag and six integers make a 28-byte header, and the 64 zero bytes after it bring the layout
// to 92. The second integer, at offset 8, is the lap length, here 500000.
Image empty_layout() { return ByteWriter().tag("KART").i32s({0, 500000, 0, 0, 0, 0}).fill(64, 0).bytes; }

// Gives "" for a member that is missing as well as for an empty one, so a caller that needs the
// member must also check for something in its text.
std::string member_text(const fs::path& archive_path, const std::string& name) {
    TrackArchive archive = open_archive(archive_path.string());
    std::optional<ImageBlock> member = read_member(archive, name);
    close_archive(archive);
    return member ? std::string(reinterpret_cast<const char*>(member->data()), static_cast<size_t>(member->size())) : std::string();
}

// `text` with the value of the line "track_name = ..." replaced.
std::string with_display_name(std::string text, const std::string& name) {
    // The newline in front ties the key to the start of a line, so a key on the very first line of
    // the text is not found and the text comes back unchanged.
    const size_t at = text.find("\ntrack_name = ");
    if (at == std::string::npos) return text;
    const size_t start = at + std::string("\ntrack_name = ").size();
    // Stops before the line ending, so "\r\n" survives the replacement. On a last line without an
    // ending, the search gives npos and the count runs past the end, which replace cuts to the
    // rest of the text.
    return text.replace(start, text.find_first_of("\r\n", start) - start, name);
}

// The program with standard error on a terminal of its own (standard output to a file), as a person
// runs it; what the terminal received.
RunResult run_on_terminal(const fs::path& cwd, const std::vector<std::string>& args) {
    RunResult result;
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test process. The
    // other side can be opened only after grantpt and unlockpt have succeeded.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    const std::string slave_name = ::ptsname(master);
    const fs::path out_path = cwd / ".terminal-out";
    const pid_t child = ::fork();
    // The child leaves only through execv or _exit: a plain exit would run the test process's own
    // exit handlers and flush its copied buffers a second time. Status 127 marks a program that
    // never started.
    if (child == 0) {
        const int slave = ::open(slave_name.c_str(), O_RDWR);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The directory changes only after the output file is open, so a relative `cwd` still
        // leads to the same file in the child and in the parent.
        if (slave < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(slave, 2);
        // The pointers refer to the strings in `args`, which stay alive until execv replaces the
        // process. The list must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>("trackrev")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TRACKREV_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Everything the child wrote is in the terminal's buffer by now.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    // Ends on an error as well as on end of file: once the child's side is closed and the buffer
    // drained, Linux reports an error here rather than a read of 0 bytes.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
    ::close(master);
    // The terminal turns "\n" into "\r\n".
    for (size_t at; (at = result.err.find("\r\n")) != std::string::npos;) result.err.erase(at, 1);
    // Read before it is removed, and removed so that it does not stay among the files of the
    // working folder.
    result.out = read_text_file(out_path);
    fs::remove(out_path);
    // A child ended by a signal gives -1, which no normal exit status can equal.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

// Builds a track with a case for each kind of line: record.ini is both loose and in the archive,
// old.dat is an archive not named after the track, hd is a folder, and SPA.DAT differs from the
// track's name in letter case.
TEST(PlanOptions, ListSaysWhatTheRunDoesAndWritesNothing) {
    TempDir work;
    const fs::path source = work.path / "spa";
    write_file(source / "spa.trk", empty_layout());
    write_file(source / "readme.txt", std::string("hello"));
    write_file(source / "record.ini", std::string("laps"));
    write_file(source / "old.dat", std::string("another"));
    write_file(source / "SPA.DAT", build_archive({ArchiveMember("record.ini", Image{'r'}),
                                                  ArchiveMember("spa.cam", Image(4, 0)),
                                                  ArchiveMember("pass1.lp", Image(8, 0))}));
    fs::create_directory(source / "hd");
    // Covers the whole working folder, not just the source, so a destination created by the
    // listing would show up too.
    const auto before = snapshot_tree(work.path);
    const RunResult listed = run_program(work.path, {"--list", "spa", "new"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(snapshot_tree(work.path), before);
    // The folder's entries come in the system's order; every one of them is there, once.
    // Where letter case is not kept (Windows), the exact spelling finds the archive first.
    const std::string head = std::string("Track spa reversed into new:\n") +
                             (redirected() ? "convert   spa.dat -> new.dat\n" : "convert   SPA.DAT -> new.dat\n") +
                             "  copy      record.ini -> record.ini\n"
                             "  convert   spa.cam -> new.cam\n"
                             "  convert   pass1.lp -> pass2.lp\n";
    // The heading, the archive and its members have a fixed order and are compared as one block.
    // The loose files are then searched for only after it, so a member's line cannot pass for a
    // loose file's.
    ASSERT_EQ(listed.out.substr(0, head.size()), head);
    for (const char* line : {"convert   spa.trk -> new.trk\n", "copy      readme.txt -> readme.txt\n",
                             "leave out record.ini (kept in the archive only)\n",
                             "leave out old.dat (archive of another track)\n", "leave out hd/ (folder)\n"})
        EXPECT_NE(listed.out.find(line, head.size()), std::string::npos) << line;
    // One heading, four lines for the archive and its members, and five for the folder's entries
    // make 10; an extra or repeated line would break the count.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 10);

    // What a run is refused, the listing is refused too.
    const RunResult taken = run_program(work.path, {"--list", "spa", "spa"});
    EXPECT_EQ(taken.exit_status, 1);
    EXPECT_EQ(taken.err, "spa: already exists\n");
}

TEST(PlanOptions, TitleNamesTheNewTrackLooseAndInTheArchive) {
    struct Case {
        const char* case_name;
        const char* track;
        bool loose;  // the settings file is loose, else in the archive
    };
    for (const Case& c : {Case{"01-loose", "oval", true}, Case{"02-archive", "Ring", false}}) {
        SCOPED_TRACE(c.case_name);
        TempDir work;
        const fs::path source = copy_golden(work.path, c.case_name, c.track);
        const std::string title = "Spa Park (reversed) -- 100% \"new\"";
        fs::create_directories(work.path / "plain");
        fs::create_directories(work.path / "titled");
        // Both runs write to a folder called "new" under different parents, so whatever is derived
        // from the destination's name is the same and only the title can differ.
        ASSERT_EQ(run_program(work.path, {source.string(), "plain/new"}).exit_status, 0);
        const RunResult titled = run_program(work.path, {"--title", title, source.string(), "titled/new"});
        ASSERT_EQ(titled.exit_status, 0) << titled.err;
        const std::string plain_ini = c.loose ? read_text_file(work.path / "plain/new/track.ini")
                                              : member_text(work.path / "plain/new/new.dat", "track.ini");
        const std::string named_ini = c.loose ? read_text_file(work.path / "titled/new/track.ini")
                                              : member_text(work.path / "titled/new/new.dat", "track.ini");
        // Without this line in the settings, with_display_name would return its input unchanged
        // and the comparison below would prove nothing about the title.
        ASSERT_NE(plain_ini.find("\ntrack_name = "), std::string::npos);
        // The display name and nothing else: the new name the files take stays the destination's.
        EXPECT_EQ(named_ini, with_display_name(with_display_name(plain_ini, title), title));
        EXPECT_NE(named_ini.find("\ntrack_name = " + title + "\r\n"), std::string::npos);
    }
}

// The two destinations have different names, so the files named after them differ and the trees
// cannot be compared whole. The number of files is compared instead, and the bytes of readme.txt,
// which keeps its name.
TEST(PlanOptions, QuietPrintsNoProgressAndChangesNothingElse) {
    TempDir work;
    const fs::path source = copy_golden(work.path, "02-archive", "Ring");
    const RunResult loud = run_program(work.path, {source.string(), "loud"});
    const RunResult quiet = run_program(work.path, {"--quiet", source.string(), "quiet"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, loud.err);
    EXPECT_NE(loud.out, "");
    auto loud_tree = snapshot_tree(work.path / "loud");
    auto quiet_tree = snapshot_tree(work.path / "quiet");
    ASSERT_EQ(loud_tree.size(), quiet_tree.size());
    EXPECT_EQ(quiet_tree.at("readme.txt"), loud_tree.at("readme.txt"));
    // A failure says what it always says.
    const RunResult failed = run_program(work.path, {"--quiet", source.string(), "loud"});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "loud: already exists\n");
}

TEST(PlanOptions, Refusals) {
    TempDir work;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // No "a" exists in the working folder, yet each message is about the options: they are judged
    // before the source is looked for. A repeated --title is refused rather than letting the last
    // one win.
    const Case cases[] = {
        {{"--list", "--check", "a"}, "trackrev: --list and --check do not go together (see trackrev --help)\n"},
        {{"--batch", "--list", "a"}, "trackrev: --list does not go with --batch (see trackrev --help)\n"},
        {{"--batch", "--title", "x", "a"}, "trackrev: --title does not go with --batch (see trackrev --help)\n"},
        {{"a", "--title"}, "trackrev: --title needs a value (see trackrev --help)\n"},
        {{"--title", "x", "--title", "y", "a"}, "trackrev: --title given twice\n"},
        {{"--title", "two\nlines", "a"}, "trackrev: --title needs one line of text (see trackrev --help)\n"},
        {{"--title", "", "a"}, "trackrev: --title needs one line of text (see trackrev --help)\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run_program(work.path, c.args);
        EXPECT_EQ(result.exit_status, 1) << c.args.front();
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

TEST(PlanOptions, ATerminalIsToldWhatWasLeftOutAndWhereAFailureStopped) {
    // run_on_terminal starts TRACKREV_BINARY directly instead of going through run_program.
    if (redirected()) GTEST_SKIP() << "another build's terminal is not this test's";
    TempDir work;
    const fs::path source = copy_golden(work.path, "02-archive", "Ring");
    // To a file: as ever.
    const RunResult to_file = run_program(work.path, {source.string(), "file"});
    EXPECT_EQ(to_file.err, "");
    const RunResult on_terminal = run_on_terminal(work.path, {source.string(), "terminal"});
    EXPECT_EQ(on_terminal.exit_status, 0);
    EXPECT_EQ(on_terminal.err, "Left out: hd/ (folder), record.ini (kept in the archive only)\n");
    EXPECT_NE(on_terminal.out.find("\nDone\n"), std::string::npos);

    // A failure inside the archive names the archive and its member, one in a loose file the file.
    {
        Image archive = read_file(source / "Ring.dat");
        TrackArchive opened = open_archive((source / "Ring.dat").string());
        const ArchiveEntry* model = find_member(opened, "Ring.3do");
        ASSERT_NE(model, nullptr);
        // Copied out while the archive is open, because `model` points to an entry that belongs to
        // it.
        const std::int32_t at = model->data_offset;
        close_archive(opened);
        // Only the first four bytes of the member's data change. Sizes and offsets stay as they
        // were, so the archive still opens and the run fails on the model itself.
        std::memcpy(archive.data() + at, "XXXX", 4);
        write_file(source / "Ring.dat", archive);
    }
    const RunResult member = run_on_terminal(work.path, {source.string(), "member"});
    EXPECT_EQ(member.exit_status, 1);
    const RunResult member_to_file = run_program(work.path, {source.string(), "memfile"});
    // The terminal run must give exactly the message of the run to a file plus this one line, so
    // the extra line is also shown to be absent when standard error is not a terminal.
    EXPECT_EQ(member.err, member_to_file.err + "Stopped at " + source.string() + "/Ring.dat, member Ring.3do\n");

    TempDir other;
    const fs::path loose = copy_golden(other.path, "01-loose", "oval");
    write_file(loose / "bridge.3do", std::string("XXXX not a model"));
    const RunResult file = run_on_terminal(other.path, {loose.string(), "new"});
    EXPECT_EQ(file.exit_status, 1);
    EXPECT_NE(file.err.find("\nStopped at " + loose.string() + "/bridge.3do\n"), std::string::npos) << file.err;

    // A layout whose header cannot be read, before any file is converted, is named too.
    write_file(loose / "oval.trk", std::string("KART and nothing more"));
    // The text is 21 bytes, short of the 28-byte header, though its tag is right. The broken
    // bridge.3do is still in the folder, so naming oval.trk shows that the layout's header is read
    // before that model is converted.
    const RunResult layout = run_on_terminal(other.path, {loose.string(), "new2"});
    EXPECT_EQ(layout.exit_status, 1);
    EXPECT_NE(layout.err.find("\nStopped at " + loose.string() + "/oval.trk\n"), std::string::npos) << layout.err;
}
