#include "run/map_input.h"

#include <cstdint>
#include <utility>

#include "archive/archive_entry.h"
#include "archive/archive_reader.h"
#include "layout/layout_reverse.h"
#include "run/layout_source.h"
#include "run/track_plan.h"
#include "run/stream_output.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/names.h"

namespace trackrev {

TrackInput load_track_input(const RunPaths& paths) {
    // The track's own files as a run finds them, whatever the letter case of their names.
    const std::string layout_name = find_track_file(paths.source_dir, join_name_ext(paths.track_name, "trk"));
    const std::string archive_name = find_track_file(paths.source_dir, join_name_ext(paths.track_name, "dat"));
    TrackArchive archive =
        open_archive(join_path(paths.source_dir, archive_name.empty() ? join_name_ext(paths.track_name, "dat") : archive_name));
    read_track_layout(paths, archive, layout_name);  // for its refusals, in the order a run makes them
    ImageBlock layout = load_layout_image(paths, archive, layout_name);
    close_archive(archive);
    // The picture is drawn from the layout as it stands, but only from one the reverser takes.
    stream_and_drop(stream_reversed_layout, layout.data(), layout.size());
    TrackInput input{paths.track_name, Image(layout.data(), layout.data() + layout.size()),
                     load_track_settings(paths.source_dir, paths.track_name, archive_name)};
    // A run rewrites the archive's settings first and numbers the loose file's checkpoints on from
    // them: the map needs both to number them as the new track does.
    if (input.settings && is_regular_file(join_path(paths.source_dir, "track.ini")))
        input.earlier_settings = archive_settings(paths.source_dir, paths.track_name, archive_name);
    return input;
}

std::optional<std::string> load_track_settings(const std::string& source_dir, const std::string& track_name,
                                               const std::string& archive_name) {
    // A loose file that cannot be read stops the map as it stops the reverser.
    if (std::optional<Image> loose = load_file(join_path(source_dir, "track.ini")))
        return std::string(loose->begin(), loose->end());
    return archive_settings(source_dir, track_name, archive_name);
}

std::optional<std::string> archive_settings(const std::string& source_dir, const std::string& track_name,
                                            const std::string& archive_name) {
    // The archive's directory and the one member, each read only as far as it lies in the file.
    int fd = open_for_read(archive_name.empty() ? join_path_ext(source_dir, track_name, "dat")
                                                : join_path(source_dir, archive_name));
    if (fd < 0) return std::nullopt;
    std::optional<std::string> found;
    std::uint8_t count_bytes[2];
    if (read_all_at(fd, 0, count_bytes, 2)) {
        const std::int16_t count = load_i16(count_bytes);
        for (std::int16_t i = 0; i < count && !found; ++i) {
            std::uint8_t bytes[archive_entry_size];
            if (!read_all_at(fd, 2 + static_cast<std::int64_t>(i) * archive_entry_size, bytes, archive_entry_size)) break;
            ArchiveEntry entry = decode_entry(bytes);
            if (!names_equal(entry_name(entry), "track.ini")) continue;
            if (entry.data_offset < 0 || entry.data_size < 0) break;
            // A size that runs past the end of the file is a damaged entry, not a reason to
            // allocate it.
            std::uint8_t last;
            if (entry.data_size > 0 && !read_all_at(fd, static_cast<std::int64_t>(entry.data_offset) + entry.data_size - 1, &last, 1))
                break;
            std::string text(static_cast<size_t>(entry.data_size), '\0');
            if (read_all_at(fd, entry.data_offset, text.data(), entry.data_size)) found = std::move(text);
            break;
        }
    }
    close_file(fd);
    return found;
}

}  // namespace trackrev
