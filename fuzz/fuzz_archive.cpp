// The track archive: opening it, fetching members, reading the layout header from it, and
// converting it member by member into a new archive in a scratch destination. The source is
// never changed, nothing is written outside the destination, and a finished archive passes
// check_converted_archive. Input: one byte n, n bytes of track name (none: "abcd"), then the
// archive.
#include <cstdint>
#include <filesystem>

#include "archive_check.h"
#include "fuzz_support.h"
#include "robustness/track_pack.h"
#include "run/archive_conversion.h"
#include "run/layout_source.h"
#include "run/track_run.h"
#include "support/files.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

const fixed_messages::Set& archive_set() {
    using namespace fixed_messages;
    static const Set set =
        join({track_model_set(), bitmap_set(), settings_set(), file_set(), {no_layout, bad_layout, name_too_long, archive_too_large}});
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t n = data[0] % 16;
    if (n > size - 1) n = size - 1;
    const std::string track = track_pack::safe_track_name(std::string(reinterpret_cast<const char*>(data + 1), n));
    data += 1 + n;
    size -= 1 + n;
    const std::string reversed = track + "_r";
    const fs::path& root = scratch_root();
    clear_directory(root);
    const fs::path source_dir = root / "src" / track;
    const fs::path out_root = root / "out";
    fs::create_directories(source_dir);
    fs::create_directories(out_root);
    const std::string source(reinterpret_cast<const char*>(data), size);
    write_bytes(source_dir / (track + ".dat"), source);

    TrackRun run;
    run.paths = RunPaths{source_dir.string(), track, (out_root / "new").string(), reversed};
    const TrackParams fallback{track, reversed, 1000000, length_in_metres(1000000), 1, {}};
    run.params = fallback;

    bool converted = false;
    if (run_guarded(archive_set(), [&] { plan_run(run); })) {
        run_guarded(archive_set(), [&] {
            read_member(run.archive, "track.ini");
            read_member(run.archive, track + ".3DO");
        });
        // Without a readable layout a run stops here; the archive is converted all the same, so
        // that every archive gets through to its members.
        if (!run_guarded(archive_set(), [&] { run.params = read_track_params(run.paths, run.archive); }))
            run.params = fallback;
        make_directory(run.paths.dest_dir);
        converted = run_guarded(archive_set(), [&] { convert_archive(run); });
    }
    close_archive(run.archive);

    FUZZ_CHECK(read_bytes(source_dir / (track + ".dat")) == source && tree_of(root / "src").size() == 2,
               "the source directory changed");
    const std::string archive_name = "new/" + reversed + ".dat";
    auto written = tree_of(out_root);
    for (const auto& [name, content] : written)
        FUZZ_CHECK(name == "new/" || name == archive_name, "a file was written outside the new archive");
    if (converted) check_converted_archive(source, written[archive_name], run.plan);
    return 0;
}
