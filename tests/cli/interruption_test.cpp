// Interruptions of whole runs and batches: SIGINT or SIGTERM at every step of every output file
// (the test build's program stops itself there, see support/output_file.cpp), and at moments in
// between for the program itself. Whatever the moment, the process ends by the signal, soon, and
// leaves only whole files: each one byte for byte the file of an uninterrupted run, and nothing
// else (no temporary file). POSIX only, like the other signal tests (not under Wine).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

namespace fs = std::filesystem;

namespace {

enum class Ending { ran_through, by_signal, other };

struct Interrupted {
    Ending ending = Ending::other;
    int exit_status = -1;  // 128 + the signal when a signal ended it
    bool hung = false;
};

// Waits for `pid` to stop or end, `seconds` at most; false when it did neither.
bool wait_for(pid_t pid, int& status, int options, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, options | WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Standard output goes to `out` (a file, made), else nowhere.
pid_t start(const std::string& program, const fs::path& cwd, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env, const fs::path& out = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(null_fd, 2);
    // As a shell starts a program in the foreground: both signals with their default action.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> storage{"trackrev"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

Interrupted finish(pid_t pid, int status, bool ended) {
    Interrupted run;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        run.hung = true;
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.ending = WIFSIGNALED(status) ? Ending::by_signal : Ending::other;
    return run;
}

// Runs the pausing program until its `step`th output-file step, and sends it `signal_number` there.
// A run with fewer steps ends by itself (ran_through).
Interrupted interrupt_at_step(const fs::path& cwd, const std::vector<std::string>& args, long step,
                              int signal_number, bool named) {
    std::vector<std::pair<std::string, std::string>> env{{"TRACKREV_PAUSE_AT", std::to_string(step)}};
    if (named) env.emplace_back("TRACKREV_NAMED_TEMPORARIES", "1");
    const pid_t pid = start(TRACKREV_PAUSING_BINARY, cwd, args, env);
    int status = 0;
    if (!wait_for(pid, status, WUNTRACED, 60)) return finish(pid, status, false);
    if (!WIFSTOPPED(status)) {
        Interrupted run = finish(pid, status, true);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.ending = Ending::ran_through;
        return run;
    }
    // Pending while it is stopped; taken as soon as it goes on, while the paused thread waits
    // (SIGKILL is not held back: it ends the process at once, as a power cut would).
    ::kill(pid, signal_number);
    ::kill(pid, SIGCONT);
    // Waited for first: the order in which a call's arguments are taken is the compiler's.
    const bool ended = wait_for(pid, status, 0, 20);
    return finish(pid, status, ended);
}

// The temporary folders of new tracks under `dir` (support/output_file.h names them).
std::vector<std::string> temporary_folders(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.find(".trackrev-") != std::string::npos && name.size() > 5 &&
            name.substr(name.size() - 5) == ".part")
            names.push_back(name);
    }
    return names;
}

// Each folder directly in `left` is a whole track of `whole` (the tree of an uninterrupted
// batch), byte for byte; nothing else is there.
void expect_whole_tracks(const fs::path& left, const std::map<std::string, std::string>& whole,
                         const std::string& context) {
    std::map<std::string, std::map<std::string, std::string>> tracks, whole_tracks;
    for (const auto& [name, bytes] : snapshot_tree(left)) tracks[name.substr(0, name.find('/'))][name] = bytes;
    for (const auto& [name, bytes] : whole) whole_tracks[name.substr(0, name.find('/'))][name] = bytes;
    for (const auto& [track, files] : tracks)
        EXPECT_TRUE(files == whole_tracks[track]) << context << ": " << track << " is no whole track";
}

// The program itself, sent `signal_number` after `delay`.
Interrupted interrupt_after(const fs::path& cwd, const std::vector<std::string>& args,
                            std::chrono::microseconds delay, int signal_number) {
    const pid_t pid = start(TRACKREV_BINARY, cwd, args, {});
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal_number);
    int status = 0;
    const bool ended = wait_for(pid, status, 0, 20);
    Interrupted run = finish(pid, status, ended);
    if (run.ending == Ending::other && run.exit_status == 0) run.ending = Ending::ran_through;
    return run;
}

// Every regular file below `left` is the file of that name below `whole`; nothing else is there.
void expect_only_whole_files(const fs::path& left, const std::map<std::string, std::string>& whole,
                             const std::string& context) {
    if (!fs::exists(left)) return;
    for (const auto& [name, bytes] : snapshot_tree(left)) {
        if (!name.empty() && name.back() == '/') continue;
        const auto found = whole.find(name);
        if (found == whole.end()) {
            ADD_FAILURE() << context << ": " << name << " is no file of the whole run";
            continue;
        }
        EXPECT_TRUE(found->second == bytes) << context << ": " << name << " differs from the whole run's";
    }
}

void generate(const fs::path& dir, const std::string& name, std::uint64_t seed, std::int64_t scale_millionths,
              Packing packing) {
    TrackgenOptions options;
    options.name = name;
    options.seed = seed;
    options.scale_millionths = scale_millionths;
    options.packing = packing;
    write_track(generate_track(options), dir / name);
}

struct Shape {
    const char* name;
    std::vector<std::string> whole_args;        // the uninterrupted run, into "whole"
    std::vector<std::string> interrupted_args;  // the same into "cut"
    // A batch: what it leaves is whole tracks only, and the same batch run again completes it.
    bool whole_tracks = false;
};

// Interrupts `shape` at every step (every `stride`th for long runs), taking turns with the two
// signals, in both ways of making files, until a run gets through without a pause.
void interrupt_at_every_step(const fs::path& work, const Shape& shape, long stride) {
    RunResult whole = run_program(work, shape.whole_args);
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    const auto whole_tree = snapshot_tree(work / "whole");
    for (const bool named : {false, true}) {
        long step = named ? 1 + stride / 2 : 1;
        for (int turn = 0;; ++turn, step += stride) {
            const int signal_number = turn % 2 == 0 ? SIGINT : SIGTERM;
            const std::string context = std::string(shape.name) + (named ? ", named" : ", nameless") +
                                        ", step " + std::to_string(step) + ", signal " +
                                        std::to_string(signal_number);
            fs::remove_all(work / "cut");
            fs::create_directory(work / "cut");
            const Interrupted run = interrupt_at_step(work, shape.interrupted_args, step, signal_number, named);
            if (run.ending == Ending::ran_through) {
                EXPECT_GT(step, 3) << context;  // it did pause at the first steps
                EXPECT_EQ(snapshot_tree(work / "cut"), whole_tree) << context;
                break;
            }
            ASSERT_FALSE(run.hung) << context << ": still running 20 s after the signal";
            EXPECT_EQ(run.ending, Ending::by_signal) << context;
            EXPECT_EQ(run.exit_status, 128 + signal_number) << context;
            expect_only_whole_files(work / "cut", whole_tree, context);
            if (shape.whole_tracks) {
                expect_whole_tracks(work / "cut", whole_tree, context);
                const RunResult again = run_program(work, shape.interrupted_args);
                EXPECT_EQ(again.exit_status, 0) << context << ": " << again.out;
                EXPECT_EQ(snapshot_tree(work / "cut"), whole_tree) << context << ", run again";
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace

TEST(InterruptionPosix, ASingleRunLeavesOnlyWholeFilesAtEveryStep) {
    TempDir work;
    generate(work.path / "src", "road", 11, 20000, Packing::archive);
    fs::create_directory(work.path / "whole");
    interrupt_at_every_step(work.path, {"single", {"src/road", "whole/daor"}, {"src/road", "cut/daor"}}, 1);
}

TEST(InterruptionPosix, ARunWithWorkAheadLeavesOnlyWholeFiles) {
    // Above the work ahead's minimum: files are converted on a second thread and written early,
    // waiting for their turn when the signal comes.
    TempDir work;
    generate(work.path / "src", "road", 12, 1000000, Packing::archive);
    fs::create_directory(work.path / "whole");
    interrupt_at_every_step(work.path, {"work ahead", {"src/road", "whole/daor"}, {"src/road", "cut/daor"}}, 3);
}

TEST(InterruptionPosix, ABatchLeavesOnlyWholeFilesAtEveryStep) {
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "lane", 2, 20000, Packing::loose);
    generate(work.path / "tracks", "hill", 3, 20000, Packing::archive_only);
    interrupt_at_every_step(work.path,
                            {"batch", {"--batch", "-j", "3", "--into", "whole", "tracks"},
                             {"--batch", "-j", "3", "--into", "cut", "tracks"}, true},
                            2);
}

TEST(InterruptionPosix, WhatABatchKilledLeftIsRemovedAndReversedByTheNext) {
    // SIGKILL, as a power cut: no clean-up, so a track on its way stays in its temporary folder.
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "lane", 2, 20000, Packing::loose);
    ASSERT_EQ(run_program(work.path, {"--batch", "--into", "whole", "tracks"}).exit_status, 0);
    const auto whole_tree = snapshot_tree(work.path / "whole");
    const std::vector<std::string> args{"--batch", "-j", "2", "--into", "cut", "tracks"};
    for (const bool named : {false, true}) {
        for (const long step : {1, 4, 9}) {
            const std::string context = std::string(named ? "named" : "nameless") + ", step " + std::to_string(step);
            fs::remove_all(work.path / "cut");
            const Interrupted run = interrupt_at_step(work.path, args, step, SIGKILL, named);
            ASSERT_EQ(run.exit_status, 128 + SIGKILL) << context;
            EXPECT_FALSE(temporary_folders(work.path / "cut").empty()) << context;
            // Never taken for a track, even when its folder is one that the batch reads.
            const RunResult listed = run_program(work.path, {"--batch", "--check", "cut"});
            EXPECT_EQ(listed.out.find(".trackrev-"), std::string::npos) << context << ": " << listed.out;
            const RunResult again = run_program(work.path, args);
            EXPECT_EQ(again.exit_status, 0) << context << ": " << again.out;
            EXPECT_EQ(snapshot_tree(work.path / "cut"), whole_tree) << context;
        }
    }
}

TEST(InterruptionPosix, TwoBatchesIntoOneFolderNeverTouchEachOthersTracks) {
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "lane", 2, 20000, Packing::loose);
    generate(work.path / "tracks", "hill", 3, 20000, Packing::archive_only);
    ASSERT_EQ(run_program(work.path, {"--batch", "--into", "whole", "tracks"}).exit_status, 0);
    const auto whole_tree = snapshot_tree(work.path / "whole");
    const std::vector<std::string> args{"--batch", "-j", "1", "--into", "cut", "tracks"};

    // The first batch stops with its first track's folder made, and waits there...
    const pid_t first = start(TRACKREV_PAUSING_BINARY, work.path, args,
                              {{"TRACKREV_PAUSE_AT", "1"}, {"TRACKREV_PAUSE_THEN_GO", "1"}}, work.path / "first.txt");
    int status = 0;
    ASSERT_TRUE(wait_for(first, status, WUNTRACED, 60) && WIFSTOPPED(status));
    ASSERT_EQ(temporary_folders(work.path / "cut").size(), 1u);
    // ...while a second one reverses every track into the same folder, leaving the first one's be.
    const RunResult second = run_program(work.path, args);
    EXPECT_EQ(second.exit_status, 0) << second.out;
    EXPECT_EQ(second.out.substr(second.out.rfind('\n', second.out.size() - 2) + 1),
              "3 tracks: 3 reversed, 0 skipped, 0 failed\n");
    EXPECT_EQ(temporary_folders(work.path / "cut").size(), 1u);

    // The first one then finds every destination taken, and takes none of them away.
    ::kill(first, SIGCONT);
    ASSERT_TRUE(wait_for(first, status, 0, 60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(read_text_file(work.path / "first.txt"), "failed    tracks/hill: cut/llih: already exists\n"
                                                       "failed    tracks/lane: cut/enal: already exists\n"
                                                       "failed    tracks/road: cut/daor: already exists\n"
                                                       "3 tracks: 0 reversed, 0 skipped, 3 failed\n");
    EXPECT_EQ(snapshot_tree(work.path / "cut"), whole_tree);
}

TEST(InterruptionPosix, TheProgramItselfEndsBySignalLeavingOnlyWholeFiles) {
    TempDir work;
    for (int i = 0; i < 4; ++i)
        generate(work.path / "tracks", "trk" + std::to_string(i), 20 + i, 300000,
                 i % 2 == 0 ? Packing::archive : Packing::loose);
    RunResult whole = run_program(work.path, {"--batch", "--into", "whole", "tracks"});
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    const auto whole_tree = snapshot_tree(work.path / "whole");
    int interrupted = 0;
    for (int delay_ms = 1; delay_ms <= 40; delay_ms += 3) {
        for (const int signal_number : {SIGINT, SIGTERM}) {
            const std::string context = "after " + std::to_string(delay_ms) + " ms, signal " +
                                        std::to_string(signal_number);
            fs::remove_all(work.path / "cut");
            const Interrupted run = interrupt_after(work.path, {"--batch", "--into", "cut", "tracks"},
                                                    std::chrono::milliseconds(delay_ms), signal_number);
            ASSERT_FALSE(run.hung) << context;
            if (run.ending == Ending::ran_through) continue;
            ++interrupted;
            EXPECT_EQ(run.exit_status, 128 + signal_number) << context;
            expect_only_whole_files(work.path / "cut", whole_tree, context);
        }
    }
    EXPECT_GT(interrupted, 0);
}

TEST(InterruptionPosix, AFolderMadeMeanwhileAtADestinationIsLeftAsItIs) {
    // Even an empty one, which a rename could take the place of.
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "hill", 3, 20000, Packing::loose);
    const pid_t batch = start(TRACKREV_PAUSING_BINARY, work.path, {"--batch", "-j", "1", "--into", "cut", "tracks"},
                              {{"TRACKREV_PAUSE_AT", "1"}, {"TRACKREV_PAUSE_THEN_GO", "1"}}, work.path / "report.txt");
    int status = 0;
    ASSERT_TRUE(wait_for(batch, status, WUNTRACED, 60) && WIFSTOPPED(status));
    fs::create_directory(work.path / "cut" / "llih");
    ::kill(batch, SIGCONT);
    ASSERT_TRUE(wait_for(batch, status, 0, 60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const std::string report = read_text_file(work.path / "report.txt");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "failed    tracks/hill: cut/llih: already exists\n");
    EXPECT_TRUE(fs::is_directory(work.path / "cut" / "llih") && fs::is_empty(work.path / "cut" / "llih"));
    EXPECT_TRUE(fs::exists(work.path / "cut" / "daor" / "daor.dat"));
    EXPECT_TRUE(temporary_folders(work.path / "cut").empty());
}
