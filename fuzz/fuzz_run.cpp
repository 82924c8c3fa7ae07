// The whole run over a track directory unpacked from the input (see robustness/track_pack.h).
// Whatever the track holds, the run ends with success or one message of the fixed set; the
// source directory is unchanged byte for byte; nothing appears outside the destination; and a
// successful run has written every loose file under its new name (copied ones byte for byte,
// in-place ones at their size) and a consistent archive. A checking run (--check) writes nothing
// at all, and ends as the real run would.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_check.h"
#include "fuzz_support.h"
#include "robustness/track_pack.h"
#include "run/file_kinds.h"
#include "cli/run_trackrev.h"
#include "support/names.h"

using namespace trackrev;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const track_pack::Track track = track_pack::unpack(data, size);
    const fs::path& root = scratch_root();
    clear_directory(root);
    const fs::path source_dir = root / "src" / track.name;
    fs::create_directories(source_dir);
    fs::create_directories(root / "out");
    for (const track_pack::File& file : track.files) {
        fs::path path = source_dir / file.name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (fs::is_directory(path, error)) continue;
        write_bytes(path, file.data);
    }
    const auto before = tree_of(source_dir);
    const auto root_before = tree_of(root);

    std::string reversed = track.named_destination ? "dest" : std::string(track.name.rbegin(), track.name.rend());
    fs::path dest = track.named_destination ? root / "out" / "dest" : root / "src" / reversed;
    std::vector<std::string> args{"trackrev"};
    if (track.check_only) args.push_back("--check");
    args.push_back(source_dir.string());
    if (track.named_destination) args.push_back(dest.string());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    bool finished = run_guarded(fixed_messages::all_set(), [&] {
        int status = run_trackrev(static_cast<int>(args.size()), argv.data());
        FUZZ_CHECK(status == 0, "run returned a status other than 0");
    });

    FUZZ_CHECK(tree_of(source_dir) == before, "the source directory changed");
    const std::string dest_prefix = fs::relative(dest, root).generic_string() + "/";
    const std::string source_prefix = fs::relative(source_dir, root).generic_string() + "/";
    const auto everything = tree_of(root);
    for (const auto& [name, content] : everything) {
        bool allowed = name == "src/" || name == "out/" || name.rfind(dest_prefix, 0) == 0 ||
                       name.rfind(source_prefix, 0) == 0;
        // A palindromic name makes the default destination the source itself.
        if (!allowed) finding("a file was written outside the destination", name);
    }
    if (track.check_only) {
        FUZZ_CHECK(everything == root_before, "a checking run wrote something");
        return 0;
    }
    if (!finished || dest == source_dir) return 0;

    // Expected new names, from the plan of the source, which the run must have carried out.
    TrackArchive archive;
    const TrackPlan plan = plan_track(RunPaths{source_dir.string(), track.name, dest.string(), reversed}, false, archive);
    close_archive(archive);
    std::map<std::string, std::vector<const PlannedFile*>> sources_of;
    for (const PlannedFile& file : plan.loose)
        if (file.fate != Fate::left_out && !file.is_archive) sources_of[file.new_name].push_back(&file);
    std::set<std::string> expected;
    for (const auto& [name, from] : sources_of) expected.insert(name);
    if (plan.has_archive) expected.insert(reversed + ".dat");
    std::set<std::string> got;
    for (const auto& entry : fs::directory_iterator(dest)) got.insert(entry.path().filename().string());
    FUZZ_CHECK(got == expected, "the new track's files are not those of the source under their new names");

    for (const auto& [name, from] : sources_of) {
        if (from.size() != 1) continue;  // a name clash: the later file wins, in listing order
        const PlannedFile& file = *from.front();
        const bool resized = file.kind != nullptr && file.kind->archive_pass == 1;
        const std::string& old_content = before.at(file.name);
        const std::string new_content = read_bytes(dest / name);
        if (file.fate == Fate::copied) FUZZ_CHECK(new_content == old_content, "a copied file changed");
        if (!resized) FUZZ_CHECK(new_content.size() == old_content.size(), "an in-place file changed size");
    }
    if (plan.has_archive)
        check_converted_archive(before.at(plan.archive_name), read_bytes(dest / (reversed + ".dat")), plan);
    return 0;
}
