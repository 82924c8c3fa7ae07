#include "support/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "support/fatal.h"
#include "support/messages.h"
#include "support/platform/platform.h"

namespace trackrev {

namespace {

// The files being written, for the interruption handler, which may use nothing but these atomics and
// the system's close and unlink. A run writes one file at a time; the slots leave room for runs on
// threads of their own. A file that finds no slot is written all the same, and an interruption then
// leaves its temporary file (never a file under its final name).
constexpr int slot_count = 64;
enum SlotState : int { slot_free, slot_claimed, slot_ready };
struct PartialFile {
    std::atomic<int> state{slot_free};
    std::atomic<int> fd{-1};
    std::atomic<const char*> path{nullptr};
};
PartialFile partial_files[slot_count];

int register_partial(int fd, const char* path) {
    for (int i = 0; i < slot_count; ++i) {
        int expected = slot_free;
        if (!partial_files[i].state.compare_exchange_strong(expected, slot_claimed)) continue;
        partial_files[i].fd.store(fd);
        partial_files[i].path.store(path);
        partial_files[i].state.store(slot_ready);
        return i;
    }
    return -1;
}

void unregister_partial(int slot) {
    if (slot >= 0) partial_files[slot].state.store(slot_free);
}

void remove_partial_files() {
    for (PartialFile& file : partial_files) {
        int expected = slot_ready;
        // Taken, so that a second interruption does not close the same descriptor again.
        if (!file.state.compare_exchange_strong(expected, slot_claimed)) continue;
        // Closed first: Windows removes no file that is still open.
        if (file.fd.load() >= 0) platform::close(file.fd.load());
        platform::remove_file(file.path.load());
    }
}

std::string directory_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What the file holds: from its descriptor, or by its name when that no longer answers.
std::int64_t length_of(int fd, const std::string& path) {
    const std::int64_t length = platform::seek(fd, 0, SEEK_END);
    if (length >= 0) return length;
    const std::int64_t size = platform::file_size(path);
    return size >= 0 ? size : 0;
}

}  // namespace

bool OutputFile::open(const std::string& path) {
    discard();
    path_ = path;
    // A short name of its own, so that it never runs past the system's limit where the final name
    // does not; the new track's directory holds only this run's files, so the first is nearly always
    // free (a track file of that very name moves it on).
    const std::string directory = directory_part(path);
    for (int attempt = 0;; ++attempt) {
        temporary_ = directory + "trackrev-" + std::to_string(attempt) + ".part";
        fd_ = platform::create_new(temporary_);
        if (fd_ >= 0) break;
        if (errno != EEXIST || attempt == 999) return false;
    }
    slot_ = register_partial(fd_, temporary_.c_str());
    return true;
}

void OutputFile::create(const std::string& path) {
    if (!open(path)) fatal(messages::cannot_create, path.c_str(), errno);
}

void OutputFile::finish() {
    if (fd_ < 0) return;
    const std::int64_t length = length_of(fd_, temporary_);
    const int fd = fd_;
    fd_ = -1;
    // An interruption from here on has only the name to remove.
    if (slot_ >= 0) partial_files[slot_].fd.store(-1);
    if (platform::close(fd) != 0) {
        unregister_partial(slot_);
        slot_ = -1;
        platform::remove_file(temporary_);
        temporary_.clear();
        fatal(messages::short_write, static_cast<int>(length), path_.c_str());
    }
}

void OutputFile::commit() {
    finish();
    unregister_partial(slot_);
    slot_ = -1;
    if (platform::rename_file(temporary_, path_) != 0) {
        const int err = errno;
        platform::remove_file(temporary_);
        fatal(messages::cannot_create, path_.c_str(), err);
    }
    temporary_.clear();
}

void OutputFile::discard() noexcept {
    unregister_partial(slot_);
    slot_ = -1;
    if (fd_ >= 0) platform::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) platform::remove_file(temporary_);
    temporary_.clear();
}

void remove_partial_files_on_interrupt() { platform::on_interrupt(remove_partial_files); }

}  // namespace trackrev
