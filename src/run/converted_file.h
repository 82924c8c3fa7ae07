#pragma once
// A file that is converted in memory (the track model, and every in-place kind), loose or the
// archive's track model, in two halves: read and converted, which touches nothing but the source,
// then written. The halves may run on two threads (files_ahead.h); what a run prints, writes and
// fails with is the same either way.

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "model/model_container.h"
#include "run/file_kinds.h"
#include "model/track_model_file.h"
#include "support/file_handle.h"
#include "support/image_block.h"
#include "support/output_file.h"
#include "support/track_params.h"

namespace trackrev {

struct ModelScratch;

struct ConvertedFile {
    ImageBlock image;  // an in-place kind's converted image
    // A track model; its source, when this holds it, stays open until the new file is written
    // from it.
    FileHandle source;
    std::int32_t source_size = 0;
    TrackModelImage model_image;
    ModelSections sections;
};

// True for the kinds of loose file that these two halves convert.
bool converts_in_memory(const FileKind& kind);

// The first half for a loose file: fatal as the whole conversion would be, up to the writing.
ConvertedFile convert_loose_file(const FileKind& kind, const std::string& source_path, const TrackParams& params,
                                 bool check, ModelScratch& scratch);

// The first half for the archive's track model `entry`, read through `fd`, which is the archive's
// own descriptor or, when `own` holds one, another of the same file.
ConvertedFile convert_model_member(const TrackArchive& archive, const ArchiveEntry& entry, FileHandle own,
                                   const TrackParams& params, bool check, ModelScratch& scratch);

// A track model's new file, made and filled with zeros a piece at a time while the run waits for
// the model's conversion, so that writing the model over them in its turn costs only the copy.
struct PrefilledFile {
    OutputFile out;
    std::int64_t size = 0;  // the zeros in it
    bool given_up = false;
};

// Makes `file` the new file at `new_path` on the first call, and puts the next piece of zeros into
// it, up to `size` in all; false once there is no more to do. The file is left unopened where the
// system gains nothing by it or refuses (its turn makes the file as usual and meets the failure).
bool prefill_converted_file(PrefilledFile& file, const std::string& new_path, std::int64_t size);

// The second half of a loose file: the new file, or nothing in a check. A track model is written
// over `prefilled` when that is open and the model covers its zeros.
void write_converted_file(ConvertedFile& file, const std::string& source_path, const std::string& new_path,
                          bool check, PrefilledFile* prefilled = nullptr);

// A listed file that cannot be opened any more: fatal.
[[noreturn]] void listed_file_gone(const std::string& path);

}  // namespace trackrev
