// A source on another file system than its destination: the kernel will not copy between them,
// so every file takes the way through memory, and the new track must come out byte for byte as
// from a run within one file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// A directory of its own in shared memory (another file system than the temporary directory's on
// most systems), removed with everything in it.
struct SharedMemoryDir {
    fs::path path;
    SharedMemoryDir() {
        const fs::path shm = "/dev/shm";
        if (!fs::is_directory(shm)) return;
        fs::path candidate = shm / ("trackrev-test-" + std::to_string(::getpid()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) path = candidate;
    }
    ~SharedMemoryDir() {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
};

}  // namespace

TEST(CrossDevice, SameTrackAsWithinOneFileSystem) {
    SharedMemoryDir remote;
    if (remote.path.empty()) GTEST_SKIP() << "no /dev/shm to hold a source on another file system";
    for (Packing packing : {Packing::loose, Packing::archive}) {
        SCOPED_TRACE(packing == Packing::loose ? "loose" : "archive");
        TempDir work;
        // Large enough that files and members go past the size where reads use a mapping.
        const GeneratedTrack track = generate_track({"oval", 5, 400000, packing});
        const fs::path far_source = remote.path / (packing == Packing::loose ? "l" : "a") / "oval";
        write_track(track, far_source);
        write_track(track, work.path / "near" / "oval");
        fs::create_directories(work.path / "from_far");
        RunResult far = run_program(work.path, {far_source.string(), "from_far/lavo"});
        RunResult near = run_program(work.path, {"near/oval", "near/lavo"});
        ASSERT_EQ(far.exit_status, 0) << far.err;
        ASSERT_EQ(near.exit_status, 0) << near.err;
        EXPECT_EQ(snapshot_tree(work.path / "from_far" / "lavo"), snapshot_tree(work.path / "near" / "lavo"));
    }
}
