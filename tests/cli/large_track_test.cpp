// Tracks large enough for the paths that small ones never take: a single run that works ahead of
// its turn (above its minimum, on two cores or more), and layouts whose section records run past the
// first block that the run reads. Generated here, at test time, rather than stored. Each is reversed
// and checked with and without the work ahead: the same files (exactly the plan's, under its new
// names), the same bytes, the same progress, messages and exit status.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "archive/archive_reader.h"
#include "cli/cli_harness.h"
#include "run/run.h"
#include "run/track_plan.h"
#include "run/track_run.h"
#include "run/work_ahead.h"
#include "support/bytes.h"
#include "support/fixtures/track_dir.h"
#include "support/platform_console.h"
#include "trackgen/trackgen.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

struct Shape {
    const char* label;
    Packing packing;
    ModelKind model;
    bool temporary_names;  // source files named like the run's temporary files
    // In millionths: large enough for what goes ahead (the models; of the archive's members only
    // the track model) to pass the minimum.
    std::int64_t scale;
};

struct Outcome {
    RunResult result;
    std::map<std::string, std::string> tree;
};

Outcome run_into(const fs::path& cwd, std::vector<std::string> args, const fs::path& dest) {
    Outcome outcome;
    outcome.result = run_program(cwd, args);
    if (fs::exists(dest)) outcome.tree = snapshot_tree(dest);
    fs::remove_all(dest);
    return outcome;
}

// The value the new settings text gives `key`, or "" when it has no such line.
std::string setting(const std::string& text, const std::string& key) {
    const std::string head = "\n" + key + " = ";
    const size_t at = ("\n" + text).find(head);
    if (at == std::string::npos) return "";
    const size_t start = at + head.size() - 1;
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

std::string new_settings(const fs::path& dest, const std::string& new_name) {
    if (fs::exists(dest / "track.ini")) return read_text_file(dest / "track.ini");
    TrackArchive archive = open_archive((dest / (new_name + ".dat")).string());
    std::optional<ImageBlock> member = read_member(archive, "track.ini");
    close_archive(archive);
    return member ? std::string(reinterpret_cast<const char*>(member->data()), static_cast<size_t>(member->size())) : std::string();
}

// Every name the plan of `source` gives the new track.
std::set<std::string> planned_names(const fs::path& source, const fs::path& dest) {
    TrackArchive archive;
    const RunPaths paths{source.string(), source.filename().string(), dest.string(), dest.filename().string()};
    const TrackPlan plan = plan_track(paths, false, archive);
    close_archive(archive);
    std::set<std::string> names;
    for (const PlannedFile& file : plan.loose)
        if (file.fate != Fate::left_out) names.insert(file.new_name);
    return names;
}

std::int32_t layout_sections(const GeneratedTrack& track) {
    const GeneratedFile* layout = track.find(track.name + ".trk");
    if (layout == nullptr) {
        // Only in the archive: its member, found through the written archive below.
        return -1;
    }
    return load_i32(layout->data.data() + 16);
}

}  // namespace

TEST(LargeTrack, WorkAheadChangesNothingAndEveryPlannedFileIsWritten) {
    const Shape shapes[] = {
        {"layout loose and in the archive", Packing::archive, ModelKind::classic, false, 3000000},
        {"layout only in the archive", Packing::archive_only, ModelKind::dense, false, 8000000},
        {"dense models, every file loose", Packing::loose, ModelKind::dense, false, 3000000},
        {"source files named like temporary ones", Packing::archive, ModelKind::dense, true, 3000000},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        TempDir work;
        TrackgenOptions options;
        options.name = "spa";
        options.packing = shape.packing;
        options.model = shape.model;
        options.scale_millionths = shape.scale;
        const GeneratedTrack track = generate_track(options);
        const fs::path source = work.path / "tracks" / "spa";
        write_track(track, source);
        if (shape.temporary_names) {
            write_file(source / "trackrev-0.part", std::string("a modder's own file"));
            write_file(source / "TRACKREV-1.PART", std::string("and another"));
        }
        const fs::path dest = work.path / "out" / "aps";
        fs::create_directories(dest.parent_path());

        // The run takes both paths that only large tracks take.
        {
            TrackRun run;
            run.paths = RunPaths{source.string(), "spa", dest.string(), "aps"};
            plan_run(run);
            const TrackArchive& archive = run.archive;
            std::int32_t sections = layout_sections(track);
            if (sections < 0) {
                const ArchiveEntry* member = find_member(archive, "spa.trk");
                ASSERT_NE(member, nullptr);
                std::uint8_t head[20];
                read_exact_at(archive.file.get(), member->data_offset, head, sizeof head, archive.path);
                sections = load_i32(head + 16);
            }
            EXPECT_GT(sections, 2 * 256);
            EXPECT_GT(track.end_start_section, 256);
            if (processor_cores() >= 2) {
                WorkAhead ahead(run, RunOptions{}.least_work_ahead);
                EXPECT_TRUE(ahead.running());
            }
            close_archive(run.archive);
        }

        for (bool check : {false, true}) {
            SCOPED_TRACE(check ? "checked" : "converted");
            std::vector<std::string> args{source.string(), dest.string()};
            if (check) args.insert(args.begin(), "--check");
            std::vector<std::string> plain_args = args;
            plain_args.insert(plain_args.begin(), "--no-work-ahead");
            const Outcome plain = run_into(work.path, plain_args, dest);
            const Outcome ahead = run_into(work.path, args, dest);
            EXPECT_EQ(plain.result.exit_status, 0) << plain.result.err;
            EXPECT_EQ(ahead.result.exit_status, plain.result.exit_status);
            EXPECT_EQ(ahead.result.out, plain.result.out);
            EXPECT_EQ(ahead.result.err, plain.result.err);
            EXPECT_TRUE(ahead.tree == plain.tree);
            if (check) {
                EXPECT_TRUE(plain.tree.empty());
                continue;
            }
            std::set<std::string> written;
            for (const auto& [name, bytes] : plain.tree) written.insert(name);
            std::set<std::string> planned = planned_names(source, dest);
            if (shape.packing != Packing::loose) planned.insert("aps.dat");
            EXPECT_EQ(written, planned);
            // From the records past the first block, as the generator computes it from them all.
            ASSERT_EQ(run_program(work.path, args).exit_status, 0);
            EXPECT_EQ(setting(new_settings(dest, "aps"), "end_start_behavior_section"),
                      std::to_string(track.end_start_section));
            fs::remove_all(dest);
        }
    }
}

TEST(LargeTrack, AFailureAheadIsMetInItsTurnWithNothingAfterIt) {
    // The second thread fails on a file that the run then converts again in its turn, where it
    // fails with its own message; the files written early after it must not appear.
    struct Case {
        const char* label;
        const char* file;
    };
    for (const Case& c : {Case{"an object model", "bridge.3do"}, Case{"the track model", "spa.3do"},
                          Case{"the last object model", "tree.3do"}}) {
        SCOPED_TRACE(c.label);
        TempDir work;
        TrackgenOptions options;
        options.name = "spa";
        options.packing = Packing::loose;
        options.model = ModelKind::dense;
        options.scale_millionths = 3000000;
        const fs::path source = work.path / "spa";
        write_track(generate_track(options), source);
        Image bytes = read_file(source / c.file);
        std::memcpy(bytes.data(), "XXXX", 4);
        write_file(source / c.file, bytes);
        const fs::path dest = work.path / "aps";
        const Outcome plain = run_into(work.path, {"--no-work-ahead", source.string(), dest.string()}, dest);
        const Outcome ahead = run_into(work.path, {source.string(), dest.string()}, dest);
        EXPECT_EQ(plain.result.exit_status, 1);
        EXPECT_NE(plain.result.err, "");
        EXPECT_EQ(ahead.result.exit_status, plain.result.exit_status);
        EXPECT_EQ(ahead.result.err, plain.result.err);
        EXPECT_EQ(ahead.result.out, plain.result.out);
        std::set<std::string> plain_names, ahead_names;
        for (const auto& [name, content] : plain.tree) plain_names.insert(name);
        for (const auto& [name, content] : ahead.tree) ahead_names.insert(name);
        EXPECT_EQ(ahead_names, plain_names);
        EXPECT_TRUE(ahead.tree == plain.tree);
    }
}
