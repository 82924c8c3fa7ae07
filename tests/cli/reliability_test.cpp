// Whole-program hazards: special files in the track, memory running out, archives too large for
// their offsets, odd destinations, paths past the system's limit, interruptions, a source cut while
// it is read and standard output that cannot be written. The suites whose names end in "Posix"
// need POSIX facilities (FIFOs, signals, limits) and do not run under Wine; MemoryLimit needs the
// address space that the sanitizers take, and .ci/sanitize.sh leaves it out.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli_harness.h"
#include "robustness/sample_files.h"
#include "support/bytes.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> parts_left(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".part") names.push_back(entry.path().string());
    return names;
}

// Runs the program under `timeout`, so that a run that would hang fails instead.
RunResult run_bounded(const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), {"--signal=KILL", "30", TRACKREV_BINARY});
    return run_program(cwd, args, "/usr/bin/timeout", "timeout");
}

// Runs the program with its standard output in a pipe of one page that already holds `filler`
// bytes, so that the write that would pass the page waits until the pipe is read. `paused` is called
// once the pipe is full: the program is then stopped at that write or before it, never after it.
struct PausedRun {
    int exit_status = -1;  // 128 + the signal when a signal ended it
    std::string out;       // without the filler
    std::string err;
};
PausedRun run_paused(const fs::path& cwd, const std::vector<std::string>& args, size_t filler,
                     const std::function<void(pid_t)>& paused) {
    int out[2], err[2];
    if (::pipe(err) != 0 || ::pipe(out) != 0 || ::fcntl(out[1], F_SETPIPE_SZ, 4096) != 4096) throw std::runtime_error("pipe");
    const std::string fill(filler, '#');
    if (::write(out[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) throw std::runtime_error("fill");
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(out[1], 1);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        std::vector<std::string> storage{"trackrev"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(TRACKREV_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The pipe fills only by the program's writes; a program that ends first is no pause.
    for (int held = 0; held < 4096;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error("ended before its pause");
        ::usleep(1000);
        ::ioctl(out[0], FIONREAD, &held);
    }
    paused(pid);
    PausedRun run;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // A message is far shorter than a pipe holds.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out.erase(0, filler);
    return run;
}

// A track whose archive ends with its layout, preceded by `fillers` copied members; the archive's
// length leaves its last page partly filled.
void write_archive_track(const fs::path& dir, int fillers) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < fillers; ++i) members.emplace_back("fill" + std::to_string(i) + ".bin", Image(70000, 7));
    members.emplace_back("abcd.trk", samples::layout());
    Image archive = build_archive(members);
    if (archive.size() % 4096 < 100) {
        members.front().data.resize(members.front().data.size() + 200, 7);
        archive = build_archive(members);
    }
    write_file(dir / "abcd.dat", archive);
    write_file(dir / "readme.txt", std::string("hello\n"));
}

// How much standard output comes before the line "  `member` -> ..." of a run into `dest`.
size_t output_before_member(const fs::path& work, const std::string& dest, const std::string& member) {
    RunResult full = run_program(work, {"src/abcd", dest});
    EXPECT_EQ(full.exit_status, 0) << full.err;
    const size_t at = full.out.find("  " + member + " -> ");
    EXPECT_NE(at, std::string::npos);
    EXPECT_LE(at, 4096u);
    return at;
}

}  // namespace

TEST(ReliabilityPosix, SpecialFilesNamedLikeTrackFilesAreMissing) {
    struct Case {
        const char* label;
        const char* special;  // the track file that is a FIFO or a directory
        bool fifo;
        bool check;
        int status;
        const char* err;
    };
    const std::vector<Case> cases{
        {"archive a FIFO", "abcd.dat", true, false, 0, ""},
        {"archive a FIFO, check", "abcd.dat", true, true, 0, ""},
        {"archive a directory", "abcd.dat", false, false, 0, ""},
        {"layout a FIFO beside an archive without one", "abcd.trk", true, false, 1,
         "Can't read file abcd.trk from directory src/abcd or from src/abcd/abcd.dat\n"},
        {"layout a FIFO, check", "abcd.trk", true, true, 1,
         "Can't read file abcd.trk from directory src/abcd or from src/abcd/abcd.dat\n"},
    };
    for (const Case& c : cases) {
        TempDir work;
        const fs::path src = work.path / "src" / "abcd";
        write_file(src / "abcd.trk", samples::layout());
        write_file(src / "abcd.dat", samples::archive(false));
        write_file(src / "readme.txt", std::string("hello\n"));
        fs::remove(src / c.special);
        if (c.fifo)
            ASSERT_EQ(::mkfifo((src / c.special).c_str(), 0666), 0);
        else
            fs::create_directory(src / c.special);
        std::vector<std::string> args{"src/abcd"};
        if (c.check) args.insert(args.begin(), "--check");
        RunResult result = run_bounded(work.path, args);
        EXPECT_EQ(result.exit_status, c.status) << c.label << "\n" << result.err;
        EXPECT_EQ(result.err, c.err) << c.label;
        if (c.status == 0 && !c.check) {
            // Treated as missing: no archive is written, the loose files are.
            EXPECT_FALSE(fs::exists(work.path / "src" / "dcba" / "dcba.dat")) << c.label;
            EXPECT_TRUE(fs::exists(work.path / "src" / "dcba" / "readme.txt")) << c.label;
        }
    }
}

TEST(ReliabilityPosix, AFileThatCannotBeLookedAtStopsTheRun) {
    // The track directory's path is within the limit, the path of one of its files passes it.
    TempDir work;
    fs::path long_dir = "src";
    while (long_dir.string().size() < 3900) long_dir /= std::string(200, 'd');
    long_dir /= "abcd";
    fs::create_directories(work.path / long_dir);
    write_file(work.path / long_dir / "abcd.trk", samples::layout());
    const std::string long_name = std::string(240, 'n') + ".txt";
    const std::string source_path = long_dir.string() + "/" + long_name;
    ASSERT_GT(source_path.size(), 4096u);
    {
        // Made relative to its directory, the only way to name it.
        int dir_fd = ::open((work.path / long_dir).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir_fd, 0);
        int fd = ::openat(dir_fd, long_name.c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::close(dir_fd);
    }
    RunResult result = run_program(work.path, {long_dir.string(), "out"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Can't open file " + source_path + " (error 36)\n");
}

TEST(MemoryLimit, ARefusedAllocationEndsTheRunWithItsMessage) {
    // A large track model with a small layout: its image fits under the limit, the walk's arrays do not.
    TempDir work;
    for (const char* scale : {"1", "10"}) {
        RunResult made = run_program(work.path, {std::string("gen") + scale + "/oval", "--scale", scale, "--model", "dense",
                                                 "--loose"},
                                     TRACKGEN_BINARY, "trackgen");
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }
    fs::create_directories(work.path / "src" / "oval");
    fs::copy_file(work.path / "gen1" / "oval" / "oval.trk", work.path / "src" / "oval" / "oval.trk");
    fs::copy_file(work.path / "gen10" / "oval" / "oval.3do", work.path / "src" / "oval" / "oval.3do");
    RunResult result = run_program(work.path, {"-c", "ulimit -v 20000 && exec \"$0\" \"$@\"", TRACKREV_BINARY,
                                               "src/oval", "out"},
                                   "/bin/sh", "sh");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("Error allocating ") && result.err.ends_with(" bytes of memory\n") &&
                result.err.find('\n') + 1 == result.err.size())
        << result.err;
    EXPECT_FALSE(fs::exists(work.path / "out" / "oval.3do"));
    EXPECT_TRUE(parts_left(work.path / "out").empty());
}

TEST(Reliability, ADestinationEndingInSlashesNamesItsLastComponent) {
    TempDir work;
    write_file(work.path / "src" / "abcd" / "abcd.trk", samples::layout());
    write_file(work.path / "src" / "abcd" / "abcd.dat", samples::archive(false));
    fs::create_directory(work.path / "out");
    RunResult made = run_program(work.path, {"src/abcd", "out/new//"});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    EXPECT_TRUE(fs::exists(work.path / "out" / "new" / "new.trk"));
    EXPECT_TRUE(fs::exists(work.path / "out" / "new" / "new.dat"));
    EXPECT_EQ(made.out.find("out/new/"), made.out.find("out/new/new."));
    // And the messages name it without them; "\" counts as "/".
    RunResult again = run_program(work.path, {"src/abcd", "out\\new\\"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err, "out/new: already exists\n");
}

TEST(Reliability, AnArchiveWhoseOffsetsWouldPassTwoGibibytesIsNotMade) {
    // 32,766 entries over one region of 65,600 bytes: 2,149,449,600 bytes of data.
    TempDir work;
    const fs::path src = work.path / "src" / "abcd";
    write_file(src / "abcd.trk", samples::layout());
    std::vector<ArchiveMember> members;
    members.emplace_back("shared.bin", Image(65600, 1));
    const std::int32_t offset = 2 + 27 * 32767;
    for (int i = 1; i < 32766; ++i) members.emplace_back("shared.bin", Image{}, 0, 65600, offset, 65600);
    // A damaged track model after the entry that passes the limit: the limit is met first.
    members.emplace_back("abcd.3do", image_of("not a model"));
    write_file(src / "abcd.dat", build_archive(members));
    RunResult result = run_program(work.path, {"src/abcd", "out"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "out/out.dat: new archive would be larger than 2 GiB\n");
    EXPECT_EQ(result.out.find("Converting abcd.3do"), std::string::npos);
    EXPECT_FALSE(fs::exists(work.path / "out" / "out.dat"));
    EXPECT_TRUE(parts_left(work.path / "out").empty());
}

TEST(ReliabilityPosix, AnInterruptionLeavesNoFileCutShort) {
    TempDir whole;
    write_archive_track(whole.path / "src" / "abcd", 3);
    ASSERT_EQ(run_program(whole.path, {"src/abcd", "out2"}).exit_status, 0);
    const Image whole_archive = read_file(whole.path / "out2" / "out2.dat");
    for (int signal_number : {SIGINT, SIGTERM}) {
        TempDir work;
        write_archive_track(work.path / "src" / "abcd", 3);
        const size_t before = output_before_member(work.path, "out1", "fill2.bin");
        // Sent while the archive is being written: its head and first members are in it. The run
        // goes on while the signal is taken on another thread, so the archive may be finished by
        // then; it is never there cut short.
        PausedRun run = run_paused(work.path, {"src/abcd", "out2"}, 4096 - before,
                                   [&](pid_t pid) { ::kill(pid, signal_number); });
        EXPECT_EQ(run.exit_status, 128 + signal_number) << signal_number;
        EXPECT_TRUE(fs::is_directory(work.path / "out2")) << signal_number;
        const fs::path archive = work.path / "out2" / "out2.dat";
        EXPECT_TRUE(!fs::exists(archive) || read_file(archive) == whole_archive) << signal_number;
        EXPECT_TRUE(parts_left(work.path / "out2").empty()) << signal_number;
    }
}

TEST(ReliabilityPosix, ASourceCutWhileItIsConvertedStopsTheRun) {
    TempDir work;
    const fs::path archive = work.path / "src" / "abcd" / "abcd.dat";
    write_archive_track(work.path / "src" / "abcd", 2);
    const auto length = fs::file_size(archive);
    const size_t before = output_before_member(work.path, "out1", "abcd.trk");
    // Cut by the layout's last four bytes after the archive was opened, before the layout is read.
    PausedRun run = run_paused(work.path, {"src/abcd", "out2"}, 4096 - before,
                               [&](pid_t) { fs::resize_file(archive, length - 4); });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error reading " + std::to_string(length) + " bytes from file src/abcd/abcd.dat\n");
    EXPECT_FALSE(fs::exists(work.path / "out2" / "out2.dat"));
    EXPECT_TRUE(parts_left(work.path / "out2").empty());
}

TEST(ReliabilityPosix, ProgressThatCannotBeWrittenFailsTheRun) {
    TempDir work;
    write_file(work.path / "src" / "abcd" / "abcd.trk", samples::layout());
    for (std::vector<std::string> args : {std::vector<std::string>{"src/abcd"}, std::vector<std::string>{"-v"}}) {
        args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >/dev/full", TRACKREV_BINARY});
        RunResult result = run_program(work.path, args, "/bin/sh", "sh");
        EXPECT_EQ(result.exit_status, 1) << args.back();
        EXPECT_EQ(result.err, "") << args.back();
    }
    // The track itself is whole all the same.
    EXPECT_TRUE(fs::exists(work.path / "src" / "dcba" / "dcba.trk"));
}
