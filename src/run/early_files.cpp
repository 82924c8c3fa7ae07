#include "run/early_files.h"

#include "support/files.h"
#include "support/names.h"

namespace trackrev {

namespace {

// A nameless file waits with its descriptor open: a few dozen stay far below any descriptor limit.
constexpr int most_uncommitted = 48;

// A copied file of such a name could be renamed over an early file still under its temporary name.
bool like_temporary_name(const std::string& name) {
    return name.size() >= 9 && names_equal(std::string_view(name).substr(0, 9), "trackrev-");
}

}  // namespace

EarlyFiles::EarlyFiles(const TrackRun& run, const std::vector<LooseFile>& files) : run_(run) {
    if (run.check) return;
    if (run.archive.file) track_bytes_ += run.archive.file_size;
    for (const LooseFile& file : files) {
        if (like_temporary_name(file.name)) {
            items_.clear();
            return;
        }
        if (file.size > 0) track_bytes_ += file.size;
        ++track_files_;
        const bool copied = file.kind == nullptr;
        const bool streamed = file.kind != nullptr && file.kind->handling == Handling::streamed;
        if ((copied || streamed) && file.regular) items_.push_back(Item{file.name, file.kind, State::waiting, nullptr});
    }
}

bool EarlyFiles::has_room() {
    if (room_ < 0) {
        constexpr std::int64_t margin = std::int64_t{64} << 20;
        room_ = has_room_for(run_.paths.dest_dir, 2 * track_bytes_ + margin, 2 * track_files_ + 16) ? 1 : 0;
    }
    return room_ == 1;
}

bool EarlyFiles::write_next() {
    if (items_.size() == reached_ || uncommitted_ >= most_uncommitted || !has_room()) return false;
    // The streamed ones first: each takes as long as many copies.
    Item* item = nullptr;
    for (size_t i = reached_; i < items_.size() && item == nullptr; ++i)
        if (items_[i].state == State::waiting && items_[i].kind != nullptr) item = &items_[i];
    for (size_t i = reached_; i < items_.size() && item == nullptr; ++i)
        if (items_[i].state == State::waiting) item = &items_[i];
    if (item == nullptr) return false;

    const RunPaths& paths = run_.paths;
    const std::string source = join_path(paths.source_dir, item->name);
    const std::string dest =
        join_path(paths.dest_dir, new_file_name(item->name, item->kind, paths.track_name, paths.reversed_name));
    auto out = std::make_unique<OutputFile>();
    bool written = false;
    try {
        written = item->kind == nullptr ? copy_file_exact(source, dest, *out)
                                        : convert_copy_streamed(source, dest, item->kind->stream, *out);
        // Closed now where it has a temporary name: few descriptors stay open, whatever waits.
        if (written) out->finish();
    } catch (...) {
        // Written again in its turn, which gives the failure its place.
        written = false;
    }
    if (!written) {
        item->state = State::passed;
        return true;
    }
    item->out = std::move(out);
    item->state = State::written;
    ++uncommitted_;
    return true;
}

bool EarlyFiles::commit(const std::string& name) {
    size_t at = reached_;
    while (at < items_.size() && items_[at].name != name) ++at;
    if (at == items_.size()) return false;
    for (size_t i = reached_; i < at; ++i) {
        if (items_[i].state == State::written) --uncommitted_;
        items_[i].out.reset();
        items_[i].state = State::passed;
    }
    reached_ = at + 1;
    Item& item = items_[at];
    if (item.state != State::written) return false;
    --uncommitted_;
    item.state = State::passed;
    std::unique_ptr<OutputFile> out = std::move(item.out);
    out->commit();
    return true;
}

}  // namespace trackrev
