#include "run/directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "layout/layout_reverse.h"
#include "model/model_container.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "run/archive.h"
#include "run/check_mode.h"
#include "run/run_paths.h"
#include "run/track_model_file.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/files.h"
#include "support/names.h"
#include "support/output_file.h"

namespace trackrev {

bool is_track_named(std::string_view base, std::string_view ext) {
    if (!names_equal(base, run_paths().track_name)) return false;
    return names_equal(ext, "3do") || names_equal(ext, "cam") || names_equal(ext, "dat") || names_equal(ext, "trk");
}

std::string_view swapped_racing_line_name(std::string_view name) {
    static constexpr std::string_view swaps[][2] = {
        {"minrace.lp", "maxrace.lp"},
        {"maxrace.lp", "minrace.lp"},
        {"pass1.lp", "pass2.lp"},
        {"pass2.lp", "pass1.lp"},
    };
    for (const auto& swap : swaps)
        if (names_equal(name, swap[0])) return swap[1];
    return {};
}

std::string new_file_name(std::string_view name, std::string_view base, std::string_view ext) {
    if (is_track_named(base, ext)) return join_name_ext(run_paths().reversed_name, ext);
    std::string_view swapped = swapped_racing_line_name(name);
    if (!swapped.empty()) return std::string(swapped);
    return std::string(name);
}

namespace {

void convert_one(const std::string& name, const std::string& model_name) {
    const RunPaths& paths = run_paths();
    std::string source_path = join_path(paths.source_dir, name);
    if (!is_regular_file_or_gone(source_path)) return;
    if (names_equal(name, "record.ini")) return;
    NameParts parts = split_name_ext(name);
    if (names_equal(parts.ext, "dat")) return;

    std::string new_path = is_track_named(parts.base, parts.ext)
                               ? join_path_ext(paths.dest_dir, paths.reversed_name, parts.ext)
                               : join_path(paths.dest_dir, new_file_name(name, parts.base, parts.ext));
    bool converting = names_equal(parts.ext, "trk") || names_equal(parts.ext, "3do") || names_equal(parts.ext, "lp") ||
                      names_equal(parts.ext, "cam") || names_equal(name, model_name) ||
                      names_equal(name, "track.ini") || names_equal(name, "page0.pbf");

    // A check names every file with the one word, "to" padded to match.
    const char* label = check_only() ? "Checking" : converting ? "Converting" : "Copying";
    std::printf("\n%s %s\n%-*s %s ...\n", label, source_path.c_str(), static_cast<int>(std::strlen(label)), "to",
                new_path.c_str());
    std::fflush(stdout);

    if (!converting) {
        // Copied files never need to pass through memory.
        if (!(check_only() ? read_file_through(source_path) : copy_file_exact(source_path, new_path)))
            fatal("Can't open file %s (error %d)\n", source_path.c_str(), errno);
        return;
    }

    // The layout, the largest file, is written as it is converted where the system allows: it
    // then never needs a block of memory of its size.
    if (!check_only() && names_equal(parts.ext, "trk") &&
        convert_copy_streamed(source_path, new_path, stream_reversed_layout))
        return;

    if (names_equal(name, model_name)) {
        // Written from the reversed image itself, without joining it into a second one.
        int in = open_for_read(source_path);
        if (in < 0) fatal("Can't open file %s (error %d)\n", source_path.c_str(), errno);
        struct Closer {
            int fd;
            ~Closer() { close_file(fd); }
        } in_closer{in};
        const std::int32_t source_size = file_length(in, source_path);
        TrackModelImage source = read_track_model(in, source_path, 0, source_size, check_only());
        ModelSections model;
        reverse_track_model(source.block.data(), source.block.size(), model);
        const std::int64_t size = reversed_model_size(model);
        if (check_only()) return;
        OutputFile out(new_path);
        reserve_file_space(out.fd(), size);
        write_track_model(out.fd(), model, source, new_path);
        check_length_unchanged(in, source_size, source_path);
        out.commit();
        return;
    }

    std::optional<ImageBlock> loaded = load_file_block(source_path);
    if (!loaded) fatal("Can't open file %s (error %d)\n", source_path.c_str(), errno);
    std::uint8_t* image = loaded->data();
    const std::int32_t size = loaded->size();
    if (names_equal(name, "track.ini")) {
        Image text = rewrite_settings(image, size);
        if (!check_only()) save_file(new_path, text);
        return;
    }
    if (names_equal(parts.ext, "trk"))
        reverse_layout(image, size);
    else if (names_equal(parts.ext, "lp"))
        reverse_racing_line(image, size);
    else if (names_equal(parts.ext, "cam"))
        reverse_cameras(image, size);
    else if (names_equal(parts.ext, "3do"))
        convert_model_in_place(image, size);
    else
        flip_page_bitmap(image, size);
    if (!check_only()) save_file(new_path, image, size);
}

}  // namespace

void convert_directory() {
    const RunPaths& paths = run_paths();
    std::string model_name = join_name_ext(paths.track_name, "3do");
    // Names are gathered first so that no directory stream stays open while files are written.
    std::vector<std::string> names;
    if (!list_directory(paths.source_dir, [&](const std::string& name) { names.push_back(name); }))
        fatal("Can't read directory %s (error %d)\n", paths.source_dir.c_str(), errno);
    for (const std::string& name : names) convert_one(name, model_name);
}

}  // namespace trackrev
