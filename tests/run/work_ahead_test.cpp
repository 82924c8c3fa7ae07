// Work done ahead of its turn (files converted on a second thread, others written early while the
// run waits for it) must not show: the same files, progress and failure as one file at a time.
#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "archive/archive_reader.h"
#include "model/model_scratch.h"
#include "run/archive_conversion.h"
#include "run/file_kinds.h"
#include "run/work_ahead.h"
#include "run/layout_source.h"
#include "run/track_run.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

const fs::path golden = TRACKREV_GOLDEN_DIR;

struct Outcome {
    std::string progress;
    std::string failure;
    std::map<std::string, std::string> tree;
};

Outcome convert(const fs::path& source, const fs::path& dest, bool ahead, bool check) {
    RunOptions options;
    options.source = source.string();
    options.destination = dest.string();
    options.check = check;
    options.work_ahead = ahead;
    options.least_work_ahead = 0;  // these tracks are small
    Outcome outcome;
    try {
        run_track(options, Progress{nullptr, &outcome.progress});
    } catch (const FatalError& error) {
        outcome.failure = error.message;
    }
    if (fs::exists(dest)) outcome.tree = snapshot_tree(dest);
    return outcome;
}

// Both ways into the same destination, so that every path in the progress is the same too.
void expect_same_both_ways(const fs::path& source, const fs::path& dest, bool check, bool succeeds = true) {
    fs::create_directories(dest.parent_path());
    const Outcome alone = convert(source, dest, false, check);
    if (succeeds) {
        EXPECT_EQ(alone.failure, "");
    }
    EXPECT_EQ(alone.failure.find("creating directory"), std::string::npos) << alone.failure;
    fs::remove_all(dest);
    const Outcome ahead = convert(source, dest, true, check);
    EXPECT_EQ(ahead.failure, alone.failure);
    EXPECT_EQ(ahead.progress, alone.progress);
    EXPECT_EQ(ahead.tree, alone.tree);
    fs::remove_all(dest);
}

fs::path copy_case(const TempDir& work, const std::string& case_name, const std::string& track) {
    const fs::path source = work.path / "source" / track;
    fs::create_directories(source.parent_path());
    fs::copy(golden / case_name / "source" / track, source, fs::copy_options::recursive);
    return source;
}

void spoil(const fs::path& file, std::int64_t at) {
    Image bytes = read_file(file);
    ASSERT_LT(at + 4, static_cast<std::int64_t>(bytes.size()));
    std::memcpy(bytes.data() + at, "XXXX", 4);
    write_file(file, bytes);
}

std::int64_t member_offset(const fs::path& archive_path, const std::string& name) {
    const TrackArchive archive = open_archive(archive_path.string());
    for (const ArchiveEntry& entry : archive.entries)
        if (entry_name(entry) == name) return entry.data_offset;
    ADD_FAILURE() << name << " is not in " << archive_path;
    return 0;
}

// A run of `source` into `dest` set up as run_track sets it up, the new directory made.
void set_up(TrackRun& run, const fs::path& source, const fs::path& dest) {
    run.paths = RunPaths{source.string(), source.filename().string(), dest.string(), dest.filename().string()};
    plan_run(run);
    run.params = read_track_params(run.paths, run.archive);
    fs::create_directories(dest);
}

// Lets the second thread come to a file before the run takes it.
bool wait_a_little() {
    static int calls = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ++calls % 2000 != 0;
}

}  // namespace

TEST(WorkAhead, EarlyFilesAppearOnlyInTheirTurn) {
    TempDir work;
    const fs::path source = copy_case(work, "01-loose", "oval");
    const fs::path dest = work.path / "out" / "Rev";
    size_t written_after = 0;
    size_t committed_count = 0;
    {
        TrackRun run;
        set_up(run, source, dest);
        WorkAhead early(run, 0);
        if (!early.running()) GTEST_SKIP() << "one core: nothing is written early";
        // Each copy and the layout once, and nothing else.
        int written = 0;
        while (early.write_next() && written < 1000) ++written;
        int early_kinds = 0;
        for (const PlannedFile& file : run.plan.loose) early_kinds += goes_ahead(file) == AheadWork::write_early;
        EXPECT_GE(early_kinds, 2);
        EXPECT_EQ(written, early_kinds);
        // Nothing under a name of the new track yet.
        for (const auto& [name, bytes] : snapshot_tree(dest)) EXPECT_EQ(name.rfind("trackrev-", 0), 0u) << name;
        // In the run's order: each copy and the layout is put under its name in its turn.
        const std::vector<PlannedFile>& loose = run.plan.loose;
        const auto at = std::find_if(loose.begin(), loose.end(), [](const PlannedFile& f) { return f.name == "readme.txt"; });
        ASSERT_NE(at, loose.end());
        const size_t readme = static_cast<size_t>(at - loose.begin());
        for (size_t i = 0; i < readme; ++i) {
            const FileKind* kind = loose[i].kind;
            const bool early_kind = kind == nullptr || kind->handling == Handling::streamed;
            if (loose[i].fate != Fate::left_out) {
                const bool committed = early.commit(i);
                EXPECT_EQ(committed, early_kind) << loose[i].name;
                committed_count += committed ? 1 : 0;
            }
        }
        EXPECT_TRUE(early.commit(readme));
        ++committed_count;
        EXPECT_EQ(read_file(dest / "readme.txt"), read_file(source / "readme.txt"));
        // Those passed over are no longer the run's to commit; the rest go with the run.
        EXPECT_FALSE(early.commit(readme));
        written_after = snapshot_tree(dest).size();
    }
    const auto tree = snapshot_tree(dest);
    for (const auto& [name, bytes] : tree) EXPECT_NE(name.rfind("trackrev-", 0), 0u) << name;
    EXPECT_TRUE(tree.count("readme.txt"));
    // The early files not yet committed are gone (a nameless one never showed).
    EXPECT_EQ(tree.size(), committed_count);
    EXPECT_LE(tree.size(), written_after);
}

TEST(WorkAhead, ConvertedAheadIsWhatTheRunWouldConvert) {
    // One thread converting ahead, and two (where there are four cores), each with its own scratch.
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TempDir work;
        const fs::path source = copy_case(work, "05-dense", "mesa");
        spoil(source / "kerbs.3do", 0);
        TrackRun run;
        set_up(run, source, work.path / "out" / "Rev");
        WorkAhead ahead(run, 0, threads);
        if (!ahead.running()) GTEST_SKIP() << "one core: nothing is converted ahead";
        const FileKind* model = find_file_kind("bridge.3do", "mesa");
        ASSERT_NE(model, nullptr);

        auto index_of = [&](const std::string& name) {
            for (size_t i = 0; i < run.plan.loose.size(); ++i)
                if (run.plan.loose[i].name == name) return i;
            ADD_FAILURE() << name << " is not in the plan";
            return size_t{0};
        };
        std::optional<ConvertedFile> bridge = ahead.take_loose(index_of("bridge.3do"), wait_a_little);
        ASSERT_TRUE(bridge.has_value());
        ModelScratch scratch;
        const ConvertedFile alone =
            convert_loose_file(*model, (source / "bridge.3do").string(), run.params, false, scratch);
        ASSERT_EQ(bridge->image.size(), alone.image.size());
        EXPECT_EQ(std::memcmp(bridge->image.data(), alone.image.data(), static_cast<size_t>(alone.image.size())), 0);
        bridge.reset();

        // One that fails there is the run's to convert again, where it fails with its message.
        EXPECT_FALSE(ahead.take_loose(index_of("kerbs.3do"), wait_a_little).has_value());
        // None at all for a file it does not convert.
        EXPECT_FALSE(ahead.take_loose(index_of("mesa.trk")).has_value());
    }
}

TEST(WorkAhead, ConvertsAndChecksEveryShapeAsOneFileAtATime) {
    int shapes = 0;
    for (const fs::directory_entry& golden_case : fs::directory_iterator(golden)) {
        if (!golden_case.is_directory()) continue;
        const std::string case_name = golden_case.path().filename().string();
        SCOPED_TRACE(case_name);
        ++shapes;
        TempDir work;
        const std::string track = fs::directory_iterator(golden_case.path() / "source")->path().filename().string();
        const fs::path source = copy_case(work, case_name, track);
        fs::create_directories(work.path / "out");
        for (bool check : {false, true}) expect_same_both_ways(source, work.path / "out" / "Rev", check);
        // And what it writes is the plan's, every file once.
        const Outcome ahead = convert(source, work.path / "out" / "Rev", true, false);
        ASSERT_EQ(ahead.failure, "");
        TrackRun run;
        run.paths = RunPaths{source.string(), track, (work.path / "out" / "Rev").string(), "Rev"};
        plan_run(run);
        close_archive(run.archive);
        std::set<std::string> planned, written;
        for (const PlannedFile& file : run.plan.loose)
            if (file.fate != Fate::left_out) planned.insert(file.new_name);
        for (const auto& [name, bytes] : ahead.tree) written.insert(name);
        EXPECT_EQ(written, planned);
    }
    EXPECT_GE(shapes, 5);
}

TEST(WorkAhead, AFileNamedLikeATemporaryOneIsCopiedAsEver) {
    // Written early, such a copy could land on a file still under its temporary name.
    TempDir work;
    const fs::path source = copy_case(work, "05-dense", "mesa");
    write_file(source / "trackrev-0.part", std::string("not ours"));
    write_file(source / "TRACKREV-1.PART", std::string("nor this"));
    expect_same_both_ways(source, work.path / "out" / "Rev", false);
}

TEST(WorkAhead, FailsAtTheSameFileWithNothingAfterIt) {
    // Each spoils a file that the second thread converts; the run has written other files early
    // by then, and must show none of them.
    struct Case {
        const char* what;
        const char* case_name;
        const char* track;
        const char* file;
        const char* member;  // in the archive `file`, or null for the loose file itself
    };
    for (const Case& c : {
             Case{"the archive's track model", "05-dense", "mesa", "mesa.dat", "mesa.3do"},
             Case{"the loose track model", "05-dense", "mesa", "mesa.3do", nullptr},
             Case{"an object model", "01-loose", "oval", "bridge.3do", nullptr},
             Case{"a camera file", "02-archive", "Ring", "tv.cam", nullptr},
         }) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const fs::path source = copy_case(work, c.case_name, c.track);
        const fs::path file = source / c.file;
        spoil(file, c.member != nullptr ? member_offset(file, c.member) : 0);
        const fs::path dest = work.path / "out" / "Rev";
        fs::create_directories(dest.parent_path());
        const Outcome alone = convert(source, dest, false, false);
        ASSERT_NE(alone.failure, "");
        EXPECT_EQ(alone.failure.find("creating directory"), std::string::npos) << alone.failure;
        fs::remove_all(dest);
        expect_same_both_ways(source, dest, false, false);
        expect_same_both_ways(source, dest, true, false);
    }
}
