#include "run/converted_file.h"

#include <cerrno>

#include "model/section_tree.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/output_file.h"

namespace trackrev {

namespace {

// The track model at `offset` of `fd`, read and reversed into `file`; fatal as the reversal and the
// size of its result are.
void reverse_model_at(ConvertedFile& file, int fd, const std::string& path, std::int64_t offset, std::int32_t size,
                      const TrackParams& params, bool check, ModelScratch& scratch) {
    // Kept in the result, not in a local, because the writing step needs this block together with
    // the sections.
    file.model_image = read_track_model(fd, path, offset, size, check);
    reverse_track_model(file.model_image.block.data(), file.model_image.block.size(), params.track_length,
                        file.sections, scratch);
    // The size itself is not used; the call is made for its failure, which then comes before any
    // output exists and in a check too.
    reversed_model_size(file.sections);
}

}  // namespace

// errno is read here, so call this straight after the failed open, before anything else can change
// it.
void listed_file_gone(const std::string& path) { fatal(messages::listed_file_gone, path.c_str(), errno); }

bool converts_in_memory(const FileKind& kind) {
    return kind.handling == Handling::track_model || kind.handling == Handling::in_place;
}

ConvertedFile convert_loose_file(const FileKind& kind, const std::string& source_path, const TrackParams& params,
                                 bool check, ModelScratch& scratch) {
    ConvertedFile file;
    if (kind.handling == Handling::track_model) {
        file.source = FileHandle(open_for_read(source_path));
        if (!file.source) listed_file_gone(source_path);
        file.source_size = file_length(file.source.get(), source_path);
        reverse_model_at(file, file.source.get(), source_path, 0, file.source_size, params, check, scratch);
        return file;
    }
    std::optional<ImageBlock> loaded = load_file_block(source_path);
    if (!loaded) listed_file_gone(source_path);
    file.image = std::move(*loaded);
    // Only an in-place kind may get this far, as converts_in_memory ensures for the caller: the
    // converted bytes replace the loaded ones.
    kind.convert(file.image.data(), file.image.size(), params, scratch);
    return file;
}

ConvertedFile convert_model_member(const TrackArchive& archive, const ArchiveEntry& entry, FileHandle own,
                                   const TrackParams& params, bool check, ModelScratch& scratch) {
    ConvertedFile file;
    file.source = std::move(own);
    // Without a descriptor of its own the member is read through the archive's, and `source` stays
    // empty. `source_size` stays 0 either way, so such a result is not one for
    // write_converted_file.
    const int fd = file.source ? file.source.get() : archive.file.get();
    // Comes before the read, which takes the entry's offset and size as they are.
    check_member_bounds(archive, entry);
    reverse_model_at(file, fd, archive.path, entry.data_offset, entry.data_size, params, check, scratch);
    return file;
}

bool prefill_converted_file(PrefilledFile& file, const std::string& new_path, std::int64_t size) {
    // A piece at a time, so that the run is back within a fraction of a millisecond once the
    // conversion is done; below a megabyte one write makes the file anyway.
    constexpr std::int64_t piece = std::int64_t{1} << 20;
    if (file.given_up || file.size >= size) return false;
    if (file.out.fd() < 0) {
        if (size < piece || !file.out.open(new_path)) {
            file.given_up = true;
            return false;
        }
        reserve_file_space(file.out.fd(), size);
    }
    const std::int64_t part = std::min(piece, size - file.size);
    if (!write_zeros(file.out.fd(), part)) {
        file.out.discard();
        file.size = 0;
        file.given_up = true;
        return false;
    }
    file.size += part;
    return file.size < size;
}

void write_converted_file(ConvertedFile& file, const std::string& source_path, const std::string& new_path,
                          bool check, PrefilledFile* prefilled) {
    if (check) return;
    if (!file.source) {
        save_file(new_path, file.image.data(), file.image.size());
        return;
    }
    // Written from the reversed image itself, without joining it into a second one.
    const std::int32_t total = reversed_model_size(file.sections);
    OutputFile fresh;
    OutputFile* out = &fresh;
    if (prefilled != nullptr && prefilled->out.fd() >= 0 && prefilled->size <= total) {
        out = &prefilled->out;
        seek_to_start(out->fd(), new_path);
    } else {
        // A model shorter than the zeros (a source with bytes past its sections) would leave some.
        if (prefilled != nullptr) prefilled->out.discard();
        fresh.create(new_path);
        reserve_file_space(fresh.fd(), total);
    }
    write_track_model(out->fd(), file.sections, file.model_image, new_path);
    check_length_unchanged(file.source.get(), file.source_size, source_path);
    out->commit();
}

}  // namespace trackrev
