#include "run/files_ahead.h"

#include <algorithm>
#include <system_error>

#include "support/files.h"
#include "support/names.h"
#include "support/platform_console.h"

namespace trackrev {

namespace {

std::int64_t held_memory(std::int64_t size) { return static_cast<std::int64_t>(large_room(static_cast<size_t>(size))); }

}  // namespace

FilesAhead::FilesAhead(const TrackRun& run, const std::vector<LooseFile>& files, std::int64_t least_work)
    : run_(run) {
    if (processor_cores() < 2) return;
    std::int64_t largest = 0;
    std::int64_t to_convert = 0;
    auto add = [&](size_t member, const std::string& name, const FileKind* kind, std::int64_t size) {
        slots_.push_back(Slot{member, name, kind, held_memory(size), State::waiting, false, std::nullopt});
        to_convert += size;
    };
    const TrackArchive& archive = run.archive;
    if (archive.file) {
        for (size_t i = 0; i < archive.entries.size(); ++i) {
            const ArchiveEntry& entry = archive.entries[i];
            largest = std::max<std::int64_t>(largest, entry.data_size);
            const FileKind* kind = find_file_kind(entry_name(entry), run.paths.track_name);
            if (kind != nullptr && kind->handling == Handling::track_model && kind->archive_pass == 1)
                add(i, std::string(), kind, entry.data_size);
        }
    }
    for (const LooseFile& file : files) {
        largest = std::max(largest, file.size);
        if (file.kind != nullptr && converts_in_memory(*file.kind) && file.size >= 0 && file.regular)
            add(Slot::loose, file.name, file.kind, file.size);
    }
    // Converted files wait for their turn in memory, where every block costs its first faults; a few
    // megabytes ahead keep the second thread busy without raising the run's peak by much. One
    // always may, however large, and so may the track models (counts()).
    budget_ = std::min<std::int64_t>(held_memory(largest), std::int64_t{8} << 20);
    if (slots_.empty() || to_convert < least_work) {
        slots_.clear();
        return;
    }
    // The track models first: the archive's, which the run needs first, then the loose one, the
    // largest piece of work, so that the run never waits for it at the end; then the rest in the
    // run's order, the second thread keeping ahead of the run.
    for (size_t i = 0; i < slots_.size(); ++i) order_.push_back(i);
    std::stable_partition(order_.begin(), order_.end(),
                          [&](size_t i) { return slots_[i].kind->handling == Handling::track_model; });
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had (a browser without them): the run converts every file itself.
    }
}

FilesAhead::~FilesAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        for (Slot& slot : slots_) slot.result.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool FilesAhead::counts(const Slot& slot) { return slot.kind->handling != Handling::track_model; }

ConvertedFile FilesAhead::convert(const Slot& slot) {
    if (slot.member == Slot::loose)
        return convert_loose_file(*slot.kind, join_path(run_.paths.source_dir, slot.name), run_.params, run_.check,
                                  scratch_);
    // A descriptor of its own: the run's moves its position as it copies.
    FileHandle own(open_for_read(run_.archive.path));
    if (!own) listed_file_gone(run_.archive.path);
    return convert_model_member(run_.archive, run_.archive.entries[slot.member], std::move(own), run_.params,
                                run_.check, scratch_);
}

void FilesAhead::work() {
    ImageArenaScope in_arena(arena_);
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                if (stop_) return;
                // The next in the order of work that the run has not come to yet.
                slot = nullptr;
                for (size_t i : order_) {
                    if (i >= next_to_take_ && slots_[i].state == State::waiting) {
                        slot = &slots_[i];
                        break;
                    }
                }
                if (slot == nullptr) return;
                if (!counts(*slot) || waiting_bytes_ == 0 || waiting_bytes_ + slot->size <= budget_) break;
                changed_.wait(lock);
            }
            slot->state = State::converting;
        }
        std::optional<ConvertedFile> result;
        try {
            result = convert(*slot);
        } catch (...) {
            // The run converts it again in its turn, and fails there if it still fails.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (!result) {
            slot->state = State::failed;
            changed_.notify_all();
            continue;
        }
        if (slot->passed_over) {
            slot->state = State::taken;
            continue;
        }
        slot->result = std::move(result);
        slot->state = State::done;
        if (counts(*slot)) waiting_bytes_ += slot->size;
        changed_.notify_all();
    }
}

std::optional<ConvertedFile> FilesAhead::take_member(size_t member, const std::function<bool()>& meanwhile) {
    return take_slot(member, std::string(), meanwhile);
}

std::optional<ConvertedFile> FilesAhead::take(const std::string& name, const std::function<bool()>& meanwhile) {
    return take_slot(Slot::loose, name, meanwhile);
}

std::optional<ConvertedFile> FilesAhead::take_slot(size_t member, const std::string& name,
                                                   const std::function<bool()>& meanwhile) {
    if (!running()) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = next_to_take_;
    while (at < slots_.size() && !(slots_[at].member == member && slots_[at].name == name)) ++at;
    if (at == slots_.size()) return std::nullopt;
    // The ones passed over are the run's to convert, or no longer needed.
    for (size_t i = next_to_take_; i < at; ++i) {
        Slot& passed = slots_[i];
        if (passed.state == State::done && counts(passed)) waiting_bytes_ -= passed.size;
        passed.result.reset();
        if (passed.state == State::converting)
            passed.passed_over = true;
        else
            passed.state = State::taken;
    }
    // The second thread may still begin this one while the run is busy with its own work.
    next_to_take_ = at;
    changed_.notify_all();
    Slot& slot = slots_[at];
    // Work of its own goes first, while the second thread is at it or about to be; with none left,
    // a file not begun is converted here.
    bool more = static_cast<bool>(meanwhile);
    while (slot.state == State::converting || (slot.state == State::waiting && more)) {
        if (more) {
            lock.unlock();
            more = meanwhile();
            lock.lock();
            continue;
        }
        changed_.wait(lock);
    }
    std::optional<ConvertedFile> result;
    if (slot.state == State::done) {
        if (counts(slot)) waiting_bytes_ -= slot.size;
        result = std::move(slot.result);
        slot.result.reset();
    }
    slot.state = State::taken;
    next_to_take_ = at + 1;
    changed_.notify_all();
    return result;
}

}  // namespace trackrev
