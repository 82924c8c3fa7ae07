#include "run/work_ahead.h"

#include <algorithm>
#include <system_error>

#include "run/track_plan.h"
#include "support/files.h"
#include "support/names.h"
#include "support/platform_console.h"
#include "support/limits.h"

namespace trackrev {

namespace {

std::int64_t held_memory(std::int64_t size) { return static_cast<std::int64_t>(large_room(static_cast<size_t>(size))); }

// A nameless file waits with its descriptor open: a few dozen stay far below any descriptor limit.
constexpr int most_uncommitted = 48;

// A copied file of such a name could be renamed over an early file still under its temporary name.
bool like_temporary_name(const std::string& name) {
    return name.size() >= 9 && names_equal(std::string_view(name).substr(0, 9), "trackrev-");
}

}  // namespace

AheadWork goes_ahead(const PlannedFile& file) {
    if (file.fate == Fate::left_out || file.is_archive || file.size < 0 || file.status_error != 0) return AheadWork::none;
    if (file.fate == Fate::copied || file.kind->handling == Handling::streamed) return AheadWork::write_early;
    return converts_in_memory(*file.kind) ? AheadWork::convert : AheadWork::none;
}

WorkAhead::WorkAhead(const TrackRun& run, std::int64_t least_work, int threads) : run_(run) {
    if (processor_cores() < 2) return;
    const TrackPlan& plan = run.plan;
    std::int64_t largest = 0;
    std::int64_t to_convert = 0;
    auto add = [&](size_t member, size_t index, const FileKind* kind, std::int64_t size) {
        const bool track_model = kind->handling == Handling::track_model;
        slots_.push_back(Slot{member, index, kind, held_memory(size), track_model, State::waiting, false, std::nullopt});
        to_convert += size;
    };
    for (size_t i = 0; i < plan.members.size(); ++i) {
        const PlannedFile& member = plan.members[i];
        largest = std::max(largest, member.size);
        if (member.kind != nullptr && member.kind->handling == Handling::track_model && member.archive_pass == 1)
            add(i, loose, member.kind, member.size);
    }
    for (size_t i = 0; i < plan.loose.size(); ++i) {
        const PlannedFile& file = plan.loose[i];
        largest = std::max(largest, file.size);
        if (goes_ahead(file) == AheadWork::convert) add(loose, i, file.kind, file.size);
    }
    // Converted files wait for their turn in memory, where every block costs its first faults; a few
    // megabytes ahead keep the second thread busy without raising the run's peak by much. One
    // always may, however large, and so may the track models.
    budget_ = std::min<std::int64_t>(held_memory(largest), std::int64_t{8} << 20);
    if (slots_.empty() || to_convert < least_work) {
        slots_.clear();
        return;
    }
    // The track models first: the archive's, which the run needs first, then the loose one, the
    // largest piece of work, so that the run never waits for it at the end; then the rest in the
    // run's order, the second thread keeping ahead of the run.
    for (size_t i = 0; i < slots_.size(); ++i) order_.push_back(i);
    std::stable_partition(order_.begin(), order_.end(), [&](size_t i) { return slots_[i].track_model; });
    plan_early();
    try {
        thread_ = start_thread([this] { work(scratch_); });
    } catch (const std::system_error&) {
        // No thread to be had (a browser without them): the run does every file itself.
        slots_.clear();
        items_.clear();
        return;
    }
    // A third thread only where it has a core of its own beside the run's two, and something to do
    // beside the track model.
    if (threads >= 2 && processor_cores() >= 4 && slots_.size() >= 2) {
        try {
            other_thread_ = start_thread([this] { work(other_scratch_); });
        } catch (const std::system_error&) {
            // The second thread does it all.
        }
    }
}

void WorkAhead::plan_early() {
    if (run_.check) return;
    if (run_.archive.file) track_bytes_ += run_.archive.file_size;
    for (size_t i = 0; i < run_.plan.loose.size(); ++i) {
        const PlannedFile& file = run_.plan.loose[i];
        if (like_temporary_name(file.name)) {
            items_.clear();
            return;
        }
        if (file.size > 0) track_bytes_ += file.size;
        ++track_files_;
        if (goes_ahead(file) == AheadWork::write_early) items_.push_back(Item{i, Early::waiting, nullptr});
    }
}

WorkAhead::~WorkAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        for (Slot& slot : slots_) slot.result.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (other_thread_.joinable()) other_thread_.join();
}

ConvertedFile WorkAhead::convert(const Slot& slot, ModelScratch& scratch) {
    if (slot.member == loose)
        return convert_loose_file(*slot.kind, join_path(run_.paths.source_dir, run_.plan.loose[slot.index].name),
                                  run_.params, run_.check, scratch);
    // A descriptor of its own: the run's moves its position as it copies.
    FileHandle own(open_for_read(run_.archive.path));
    if (!own) listed_file_gone(run_.archive.path);
    return convert_model_member(run_.archive, run_.archive.entries[slot.member], std::move(own), run_.params,
                                run_.check, scratch);
}

void WorkAhead::work(ModelScratch& scratch) {
    ImageArenaScope in_arena(*run_.arena);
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
                const std::int64_t held = waiting_bytes_ + converting_bytes_;
                if (slot->track_model || held == 0 || held + slot->size <= budget_) break;
                changed_.wait(lock);
            }
            slot->state = State::converting;
            if (!slot->track_model) converting_bytes_ += slot->size;
        }
        std::optional<ConvertedFile> result;
        if (slot->track_model) conversion_ahead_begins();
        try {
            result = convert(*slot, scratch);
        } catch (...) {
            // The run converts it again in its turn, and fails there if it still fails.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slot->track_model) converting_bytes_ -= slot->size;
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
        if (!slot->track_model) waiting_bytes_ += slot->size;
        changed_.notify_all();
    }
}

std::optional<ConvertedFile> WorkAhead::take_member(size_t member, const std::function<bool()>& meanwhile) {
    return take_slot(member, loose, meanwhile, {});
}

std::optional<ConvertedFile> WorkAhead::take_loose(size_t index, const std::function<bool()>& meanwhile,
                                                   const std::function<bool()>& while_waiting) {
    return take_slot(loose, index, meanwhile, while_waiting);
}

std::optional<ConvertedFile> WorkAhead::take_slot(size_t member, size_t index, const std::function<bool()>& meanwhile,
                                                  const std::function<bool()>& while_waiting) {
    if (!running()) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = next_to_take_;
    while (at < slots_.size() && !(slots_[at].member == member && slots_[at].index == index)) ++at;
    if (at == slots_.size()) return std::nullopt;
    // The ones passed over are the run's to convert, or no longer needed.
    for (size_t i = next_to_take_; i < at; ++i) {
        Slot& passed = slots_[i];
        if (passed.state == State::done && !passed.track_model) waiting_bytes_ -= passed.size;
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
    // Early files go first, while the second thread is at it or about to be; with none left, a file
    // not begun is converted here.
    bool more = true;
    bool more_while_waiting = static_cast<bool>(while_waiting);
    while (slot.state == State::converting || (slot.state == State::waiting && more)) {
        if (more) {
            lock.unlock();
            more = meanwhile ? meanwhile() : write_next();
            lock.lock();
            continue;
        }
        if (more_while_waiting && slot.state == State::converting) {
            lock.unlock();
            more_while_waiting = while_waiting();
            lock.lock();
            continue;
        }
        changed_.wait(lock);
    }
    std::optional<ConvertedFile> result;
    if (slot.state == State::done) {
        if (!slot.track_model) waiting_bytes_ -= slot.size;
        result = std::move(slot.result);
        slot.result.reset();
    }
    slot.state = State::taken;
    next_to_take_ = at + 1;
    changed_.notify_all();
    return result;
}

bool WorkAhead::has_room() {
    if (room_ < 0) {
        constexpr std::int64_t margin = std::int64_t{64} << 20;
        room_ = has_room_for(run_.paths.work_dir.empty() ? run_.paths.dest_dir : run_.paths.work_dir, 2 * track_bytes_ + margin, 2 * track_files_ + 16) ? 1 : 0;
    }
    return room_ == 1;
}

bool WorkAhead::write_next() {
    if (items_.size() == reached_ || uncommitted_ >= most_uncommitted || !has_room()) return false;
    const TrackPlan& plan = run_.plan;
    // The streamed ones first: each takes as long as many copies.
    Item* item = nullptr;
    for (size_t i = reached_; i < items_.size() && item == nullptr; ++i)
        if (items_[i].state == Early::waiting && plan.loose[items_[i].index].kind != nullptr) item = &items_[i];
    for (size_t i = reached_; i < items_.size() && item == nullptr; ++i)
        if (items_[i].state == Early::waiting) item = &items_[i];
    if (item == nullptr) return false;

    const PlannedFile& file = plan.loose[item->index];
    const std::string source = join_path(run_.paths.source_dir, file.name);
    const std::string dest = written_path(run_.paths, file.new_name);
    auto out = std::make_unique<OutputFile>();
    bool written = false;
    try {
        written = file.kind == nullptr ? copy_file_exact(source, dest, *out)
                                       : convert_copy_streamed(source, dest, file.kind->stream, *out);
        // Closed now where it has a temporary name: few descriptors stay open, whatever waits.
        if (written) out->finish();
    } catch (...) {
        // Written again in its turn, which gives the failure its place.
        written = false;
    }
    if (!written) {
        item->state = Early::passed;
        return true;
    }
    item->out = std::move(out);
    item->state = Early::written;
    ++uncommitted_;
    return true;
}

bool WorkAhead::commit(size_t index) {
    size_t at = reached_;
    while (at < items_.size() && items_[at].index != index) ++at;
    if (at == items_.size()) return false;
    for (size_t i = reached_; i < at; ++i) {
        if (items_[i].state == Early::written) --uncommitted_;
        items_[i].out.reset();
        items_[i].state = Early::passed;
    }
    reached_ = at + 1;
    Item& item = items_[at];
    if (item.state != Early::written) return false;
    --uncommitted_;
    item.state = Early::passed;
    std::unique_ptr<OutputFile> out = std::move(item.out);
    out->commit();
    return true;
}

}  // namespace trackrev
