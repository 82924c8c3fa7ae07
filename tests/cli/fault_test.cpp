// Error paths that no condition a test can make reaches (the tests run as root), met through the
// faults of the test build (support/limits.h), on a track above the work ahead's minimum: the
// same message, exit status and files with and without the work ahead; and the path that only a
// slow conversion ahead takes. POSIX only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    RunResult result;
    std::map<std::string, std::string> tree;
};

// The test build with `fault` set in its environment, into `dest`, which is removed again.
Outcome run_with(const char* fault, const std::string& value, const fs::path& cwd, std::vector<std::string> args,
                 const fs::path& dest) {
    ::setenv(fault, value.c_str(), 1);
    Outcome outcome;
    outcome.result = run_program(cwd, args, TRACKREV_PAUSING_BINARY);
    ::unsetenv(fault);
    if (fs::exists(dest)) outcome.tree = snapshot_tree(dest);
    fs::remove_all(dest);
    return outcome;
}

fs::path make_track(const fs::path& work, Packing packing) {
    TrackgenOptions options;
    options.name = "spa";
    options.packing = packing;
    options.model = ModelKind::dense;
    options.scale_millionths = 3000000;
    const fs::path source = work / "spa";
    write_track(generate_track(options), source);
    return source;
}

}  // namespace

TEST(Faults, TheSameFailureWithAndWithoutTheWorkAhead) {
    if (std::getenv("TRACKREV_TEST_RUNNER") != nullptr) GTEST_SKIP() << "the faults are the Linux test build's";
    struct Case {
        const char* label;
        const char* fault;
        const char* value;
        std::string err;  // with SOURCE and DEST for the paths
    };
    const Case cases[] = {
        {"the folder cannot be listed", "TRACKREV_UNLISTABLE", "SOURCE", "Can't read directory SOURCE (error 13)\n"},
        {"a copied file cannot be made", "TRACKREV_FAIL_CREATE", "tex004.mip",
         "Can't create file DEST/tex004.mip (error 28)\n"},
        {"the layout cannot be made", "TRACKREV_FAIL_CREATE", "new.trk", "Can't create file DEST/new.trk (error 28)\n"},
        {"an object model cannot be made", "TRACKREV_FAIL_CREATE", "tree.3do",
         "Can't create file DEST/tree.3do (error 28)\n"},
    };
    TempDir work;
    const fs::path source = make_track(work.path, Packing::archive);
    const fs::path dest = work.path / "new";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string err = c.err;
        for (const auto& [word, path] : {std::pair{"SOURCE", source.string()}, std::pair{"DEST", dest.string()}})
            if (const size_t at = err.find(word); at != std::string::npos) err.replace(at, std::string(word).size(), path);
        const std::string value = c.value == std::string("SOURCE") ? source.string() : c.value;
        const Outcome plain = run_with(c.fault, value, work.path, {"--no-work-ahead", source.string(), dest.string()}, dest);
        const Outcome ahead = run_with(c.fault, value, work.path, {source.string(), dest.string()}, dest);
        EXPECT_EQ(plain.result.exit_status, 1);
        EXPECT_EQ(plain.result.err, err);
        EXPECT_EQ(ahead.result.exit_status, 1);
        EXPECT_EQ(ahead.result.err, plain.result.err);
        EXPECT_EQ(ahead.result.out, plain.result.out);
        EXPECT_TRUE(ahead.tree == plain.tree);
        EXPECT_FALSE(plain.tree.empty());  // the files before it are there, whole
    }
}

TEST(Faults, AnEarlyFileThatFailsIsWrittenAgainInItsTurn) {
    if (std::getenv("TRACKREV_TEST_RUNNER") != nullptr) GTEST_SKIP() << "the faults are the Linux test build's";
    // Only the first try fails: in the plain order that is the run's own and stops it; written
    // early, it is tried again in its turn and the track comes out whole.
    TempDir work;
    const fs::path source = make_track(work.path, Packing::loose);
    const fs::path dest = work.path / "new";
    // The last texture the run comes to: the likeliest to be written early.
    std::string texture;
    for (const fs::directory_entry& entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".mip") texture = entry.path().filename().string();
    const Outcome plain = run_with("TRACKREV_FAIL_CREATE_ONCE", texture, work.path,
                                   {"--no-work-ahead", source.string(), dest.string()}, dest);
    EXPECT_EQ(plain.result.exit_status, 1);
    EXPECT_EQ(plain.result.err, "Can't create file " + dest.string() + "/" + texture + " (error 28)\n");
    const Outcome whole = run_with("TRACKREV_NO_FAULT", "", work.path, {source.string(), dest.string()}, dest);
    ASSERT_EQ(whole.result.exit_status, 0);
    const Outcome ahead = run_with("TRACKREV_FAIL_CREATE_ONCE", texture, work.path,
                                   {source.string(), dest.string()}, dest);
    if (ahead.result.exit_status == 0) {
        EXPECT_TRUE(ahead.tree == whole.tree);
        EXPECT_EQ(ahead.result.out, whole.result.out);
    } else {
        // The run came to it before anything was written early.
        EXPECT_EQ(ahead.result.err, plain.result.err);
        EXPECT_TRUE(ahead.tree == plain.tree);
    }
}

TEST(Faults, ACopiedSourceThatGrowsStopsTheRunAndLeavesNoCopy) {
    if (std::getenv("TRACKREV_TEST_RUNNER") != nullptr) GTEST_SKIP() << "the faults are the Linux test build's";
    TempDir work;
    const fs::path source = make_track(work.path, Packing::archive);
    const fs::path dest = work.path / "new";
    const std::string size = std::to_string(fs::file_size(source / "tex002.mip"));
    const Outcome plain = run_with("TRACKREV_GROW_SOURCE", "tex002.mip", work.path,
                                   {"--no-work-ahead", source.string(), dest.string()}, dest);
    EXPECT_EQ(plain.result.exit_status, 1);
    EXPECT_EQ(plain.result.err, "Error reading " + size + " bytes from file " + source.string() + "/tex002.mip\n");
    EXPECT_EQ(plain.tree.count("tex002.mip"), 0u);
    EXPECT_FALSE(plain.tree.empty());
}

TEST(Faults, ATrackModelsFileMadeWhileTheRunWaitsHoldsTheModelAlone) {
    if (std::getenv("TRACKREV_TEST_RUNNER") != nullptr) GTEST_SKIP() << "the faults are the Linux test build's";
    // The conversion ahead held back, the run comes to the track model while it is converted and
    // makes its new file meanwhile, filled with zeros for the model to overwrite: the model alone
    // must end up in it, also where it is shorter than the zeros and where its conversion fails.
    struct Case {
        const char* label;
        std::string appended;  // to the source's model
        bool spoiled;          // its first word changed: no model
    };
    const Case cases[] = {
        {"as generated", "", false},
        {"bytes past its sections, which are not carried over", std::string(3 << 20, '\x5a'), false},
        {"a model that cannot be read", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir work;
        const fs::path source = make_track(work.path, Packing::loose);
        const fs::path model = source / "spa.3do";
        Image bytes = read_file(model);
        if (c.spoiled) std::memcpy(bytes.data(), "XXXX", 4);
        bytes.insert(bytes.end(), c.appended.begin(), c.appended.end());
        write_file(model, bytes);
        const fs::path dest = work.path / "new";
        const Outcome plain =
            run_with("TRACKREV_NO_FAULT", "", work.path, {"--no-work-ahead", source.string(), dest.string()}, dest);
        const Outcome held = run_with("TRACKREV_HOLD_AHEAD", "300", work.path, {source.string(), dest.string()}, dest);
        EXPECT_EQ(plain.result.exit_status, c.spoiled ? 1 : 0) << plain.result.err;
        EXPECT_EQ(held.result.exit_status, plain.result.exit_status);
        EXPECT_EQ(held.result.err, plain.result.err);
        EXPECT_EQ(held.result.out, plain.result.out);
        EXPECT_TRUE(held.tree == plain.tree);
        EXPECT_EQ(plain.tree.count("new.3do"), c.spoiled ? 0u : 1u);
        if (!c.appended.empty()) {
            EXPECT_LT(plain.tree.at("new.3do").size(), bytes.size());  // the zeros were the source's length
        }
    }
}
