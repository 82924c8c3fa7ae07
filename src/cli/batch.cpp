#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "run/paths.h"
#include "run/run.h"
#include "support/allocation.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/limits.h"
#include "support/messages.h"
#include "support/names.h"
#include "support/output_file.h"
#include "support/platform_console.h"

namespace trackrev {

namespace {

constexpr double bytes_per_mb = 1e6;

bool is_track_directory(const std::string& path) {
    const std::string name(last_component(path));
    return !name.empty() && is_directory(path) && holds_track_file(path, name);
}

// The regular files directly in the track directory: what a run reads, and what the report counts.
void count_files(BatchTrack& track) {
    list_directory(track.source, [&](const std::string& name) {
        const FileStatus status = file_status(join_path(track.source, name));
        if (status.type != FileStatus::Type::regular) return;
        ++track.files;
        if (status.size > 0) track.bytes += status.size;
    });
}

BatchTrack planned_track(const std::string& source, const std::string& into) {
    BatchTrack track;
    track.source = source;
    const std::string reversed = reverse_string(last_component(source));
    track.into = !into.empty();
    // Without --into, exactly where a one-argument run puts it.
    track.destination = track.into && into == "/" ? "/" + reversed
                                                  : join_path(track.into ? into : parent_directory(source), reversed);
    if (!track.into && reversed == last_component(source))
        track.skip = "its name reads the same backwards (use --into)";
    else if (path_exists(track.destination))
        track.skip = track.destination + " exists";
    if (track.skip.empty()) count_files(track);
    return track;
}

// Text as one line: a message's inner line ends become blanks, its last one goes.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Why a folder of the batch cannot be read, as a run says it.
std::string unreadable(const std::string& path, int error) {
    return one_line(format_text(messages::cannot_list, path.c_str(), error != 0 ? error : EIO));
}

std::string megabytes(std::int64_t bytes) { return format_text("%.1f MB", static_cast<double>(bytes) / bytes_per_mb); }

std::string with_thousands(std::int64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TrackResult convert_track(const BatchTrack& track, bool check, bool work_ahead, ImageArena& arena) {
    TrackResult result;
    RunOptions options;
    options.check = check;
    options.arena = &arena;
    options.source = track.source;
    if (track.into) options.destination = track.destination;
    options.work_ahead = work_ahead;
    options.threads_ahead = 1;
    // Written beside its destination and put there when whole: a track that stops, however,
    // leaves nothing, and a destination someone else made meanwhile is never touched.
    options.whole_or_nothing = true;
    try {
        run_track(options, Progress{nullptr, &result.progress});
        result.outcome = TrackOutcome::converted;
    } catch (const FatalError& error) {
        result.outcome = TrackOutcome::failed;
        result.message = error.message;
        result.file = error.file;
        result.member = error.member;
    } catch (const std::bad_alloc&) {
        // What main() says of a single run that runs out of memory.
        result.outcome = TrackOutcome::failed;
        result.message = format_text(messages::allocation, static_cast<int>(refused_allocation_size()));
    }
    return result;
}

// The progress line on standard error, redrawn in place; only on a terminal.
struct ProgressLine {
    bool shown = false;
    size_t width = 0;

    void draw(const std::string& text) {
        if (!shown) return;
        std::string line(1, '\r');
        line += text;
        if (text.size() < width) line.append(width - text.size(), ' ');
        width = text.size();
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    void clear() {
        if (!shown || width == 0) return;
        std::string blank(width + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        std::fputs(blank.c_str(), stderr);
        std::fflush(stderr);
        width = 0;
    }
};

void make_directories(const std::string& path) {
    if (path.empty() || is_directory(path)) return;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) make_directories(path.substr(0, slash));
    // Another batch into the same folder may make it first.
    make_directory_if_missing(path);
}

}  // namespace

std::vector<BatchTrack> plan_batch(const std::vector<std::string>& paths, const std::string& into) {
    std::vector<BatchTrack> tracks;
    const std::string into_dir = into.empty() ? into : without_trailing_slashes(into);
    for (const std::string& typed : paths) {
        const std::string path = without_trailing_slashes(typed);
        if (is_track_directory(path)) {
            tracks.push_back(planned_track(path, into_dir));
            continue;
        }
        BatchTrack refused;
        refused.source = path;
        const FileStatus status = file_status(path);
        if (status.type != FileStatus::Type::directory) {
            refused.refusal = status.type == FileStatus::Type::missing      ? "does not exist"
                              : status.type == FileStatus::Type::unreadable ? unreadable(path, status.error)
                                                                            : "not a directory";
            tracks.push_back(refused);
            continue;
        }
        std::vector<std::string> names;
        if (!list_directory(path, [&](const std::string& name) {
                if (name != "." && name != "..") names.push_back(name);
            })) {
            refused.refusal = unreadable(path, errno);
            tracks.push_back(refused);
            continue;
        }
        std::sort(names.begin(), names.end());
        const size_t before = tracks.size();
        for (const std::string& name : names) {
            // Another batch's track on its way, or one that a batch left unfinished: never a track.
            if (is_temporary_directory_name(name)) continue;
            const std::string inner = path == "/" ? "/" + name : join_path(path, name);
            if (is_track_directory(inner)) {
                tracks.push_back(planned_track(inner, into_dir));
                continue;
            }
            // What may be a track and cannot be read is a track that failed, not one left out.
            BatchTrack entry;
            entry.source = inner;
            const FileStatus inner_status = file_status(inner);
            if (inner_status.type == FileStatus::Type::unreadable)
                entry.refusal = unreadable(inner, inner_status.error);
            else if (inner_status.type == FileStatus::Type::directory && !list_directory(inner, [](const std::string&) {}))
                entry.refusal = unreadable(inner, errno);
            if (!entry.refusal.empty()) tracks.push_back(entry);
        }
        if (tracks.size() == before) {
            refused.refusal = "no track directory in it";
            tracks.push_back(refused);
        }
    }
    // Two tracks of one name sent into one folder, or one track named twice: the first one has it.
    std::map<std::string, const BatchTrack*> claimed;
    for (BatchTrack& track : tracks) {
        if (!track.refusal.empty() || !track.skip.empty()) continue;
        auto [at, fresh] = claimed.emplace(track.destination, &track);
        if (!fresh) track.skip = track.destination + " is the destination of " + at->second->source + " too";
    }
    return tracks;
}

namespace {

// Where a failed track's run stopped: the file, and the archive member.
std::string failed_at(const TrackResult& result) {
    if (result.file.empty()) return "";
    const std::string file(last_component(result.file));
    return (result.member.empty() ? file : file + ", member " + result.member) + ": ";
}

std::string escaped_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += format_text("\\x%02x", byte);
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string status_line(const BatchTrack& track, const TrackResult& result, bool check) {
    // One line a track, whatever its names hold.
    auto line = [](const char* word, const std::string& rest) {
        return format_text("%-9s %s\n", word, escaped_controls(rest).c_str());
    };
    if (!track.refusal.empty()) return line(check ? "would fail" : "failed", track.source + ": " + track.refusal);
    switch (result.outcome) {
        case TrackOutcome::skipped:
            return line("skipped", track.source + ": " + track.skip);
        case TrackOutcome::converted:
            return line(check ? "ok" : "reversed",
                        format_text("%s -> %s (%lld %s, %s)", track.source.c_str(), track.destination.c_str(),
                                    static_cast<long long>(track.files), track.files == 1 ? "file" : "files",
                                    megabytes(track.bytes).c_str()));
        case TrackOutcome::failed:
            return line(check ? "would fail" : "failed", track.source + ": " + failed_at(result) + one_line(result.message));
    }
    return "";
}

std::string summary_line(const std::vector<TrackResult>& results, bool check) {
    unsigned long long counts[3] = {0, 0, 0};
    for (const TrackResult& result : results) ++counts[static_cast<int>(result.outcome)];
    const auto total = static_cast<unsigned long long>(results.size());
    return format_text("%llu %s: %llu %s, %llu skipped, %llu %s\n", total, total == 1 ? "track" : "tracks",
                       counts[static_cast<int>(TrackOutcome::converted)], check ? "ok" : "reversed",
                       counts[static_cast<int>(TrackOutcome::skipped)],
                       counts[static_cast<int>(TrackOutcome::failed)], check ? "would fail" : "failed");
}

std::string progress_line(size_t tracks_done, size_t tracks, std::int64_t bytes_done, std::int64_t bytes) {
    // Whole megabytes, as a folder of full-size tracks reads best; a folder of under 10 MB would
    // show only "0/0 MB", so it gets one decimal.
    const bool small = bytes < 10'000'000;
    auto mb = [small](std::int64_t n) {
        return small ? format_text("%.1f", static_cast<double>(n) / 1e6) : with_thousands((n + 500000) / 1000000);
    };
    return format_text("%llu/%llu tracks, %s/%s MB", static_cast<unsigned long long>(tracks_done),
                       static_cast<unsigned long long>(tracks), mb(bytes_done).c_str(), mb(bytes).c_str());
}

bool drop_is_batch(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg.empty() || arg[0] == '-') return false;
    if (args.size() >= 2) return true;
    if (args.size() != 1) return false;
    std::string path = args[0];
    std::replace(path.begin(), path.end(), '\\', '/');
    path = without_trailing_slashes(path);
    if (!is_directory(path) || is_track_directory(path)) return false;
    bool holds_track = false;
    list_directory(path, [&](const std::string& name) {
        if (!holds_track && name != "." && name != "..") holds_track = is_track_directory(join_path(path, name));
    });
    return holds_track;
}

int run_batch(const CommandLine& command) {
    const bool check = command.check;
    const std::vector<BatchTrack> tracks = plan_batch(command.paths, command.into);
    // Nothing is written into a track being read (a destination inside its own track is the run's
    // to refuse, as a single run does).
    const std::string into = without_trailing_slashes(command.into);
    for (const BatchTrack& track : tracks) {
        if (!track.refusal.empty()) continue;
        if (!into.empty() && path_inside(into, track.source))
            fatal(messages::inside_source, into.c_str(), track.source.c_str());
        if (!command.log.empty() && path_inside(command.log, track.source))
            fatal(messages::inside_source, command.log.c_str(), track.source.c_str());
    }
    FileHandle log(command.log.empty() ? -1 : create_new_for_write(command.log));
    if (!check) make_directories(into);
    // What an earlier batch left unfinished (a SIGKILL, a power cut) goes before this one begins.
    if (!check)
        for (const BatchTrack& track : tracks)
            if (track.refusal.empty()) remove_abandoned_directories(track.destination);

    std::vector<TrackResult> results(tracks.size());
    std::vector<size_t> to_convert;
    std::int64_t bytes_total = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].refusal.empty()) {
            results[i].outcome = TrackOutcome::failed;
        } else if (tracks[i].skip.empty()) {
            to_convert.push_back(i);
            bytes_total += tracks[i].bytes;
        }
    }

    size_t jobs = command.jobs > 0 ? static_cast<size_t>(command.jobs) : processor_cores();
    jobs = std::min(jobs, to_convert.size());
    // Cores that no track takes do the work of a single run ahead of its turn (which changes no
    // byte of the output).
    const bool work_ahead = command.work_ahead && jobs < processor_cores();

    // Each worker takes the next track of the plan; the report waits for each in its turn.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(tracks.size(), 1);
    for (size_t i : to_convert) ready[i] = 0;
    std::vector<std::exception_ptr> escaped(tracks.size());
    size_t tracks_done = tracks.size() - to_convert.size();
    std::int64_t bytes_done = 0;
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The worker's tracks one after the other take their memory from one arena.
        ImageArena arena;
        for (size_t k; (k = next.fetch_add(1)) < to_convert.size();) {
            const size_t i = to_convert[k];
            TrackResult result;
            std::exception_ptr error;
            try {
                result = convert_track(tracks[i], check, work_ahead, arena);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            escaped[i] = error;
            ready[i] = 1;
            ++tracks_done;
            bytes_done += tracks[i].bytes;
            finished.notify_all();
        }
    };
    // However the report ends, no worker outlives it: those still busy finish their track, and
    // none takes another.
    struct Workers {
        std::atomic<size_t>& next;
        std::vector<std::thread> threads;
        ~Workers() {
            next.store(static_cast<size_t>(-1) / 2);
            for (std::thread& thread : threads) thread.join();
        }
    } workers{next, {}};
    // A system at its limit may give fewer threads than asked: the batch goes on with those it
    // gave, and only without any does it stop, before any track.
    for (size_t j = 0; j < jobs; ++j) {
        try {
            workers.threads.push_back(start_thread(work));
        } catch (const std::system_error& error) {
            if (!workers.threads.empty()) break;
            throw std::system_error(error.code(), "Can't start a thread");
        }
    }

    ProgressLine shown;
    shown.shown = standard_error_is_terminal();
    {
        std::lock_guard<std::mutex> lock(mutex);
        shown.draw(progress_line(tracks_done, tracks.size(), bytes_done, bytes_total));
    }
    std::exception_ptr first_escaped;
    bool any_failed = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!ready[i]) {
                const std::string text = progress_line(tracks_done, tracks.size(), bytes_done, bytes_total);
                lock.unlock();
                shown.draw(text);
                lock.lock();
                if (!ready[i]) finished.wait(lock);
            }
        }
        if (escaped[i]) {
            if (!first_escaped) first_escaped = escaped[i];
            continue;
        }
        const std::string line = status_line(tracks[i], results[i], check);
        any_failed = any_failed || results[i].outcome == TrackOutcome::failed;
        shown.clear();
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        if (log) {
            const std::string entry = "== " + line + results[i].progress + results[i].message;
            write_exact(log.get(), entry.data(), static_cast<std::int64_t>(entry.size()), command.log);
        }
        // The run's own bytes are no longer needed once they are reported.
        results[i].progress = std::string();
    }
    shown.clear();
    if (first_escaped) std::rethrow_exception(first_escaped);
    std::fputs(summary_line(results, check).c_str(), stdout);
    std::fflush(stdout);
    return any_failed ? 1 : 0;
}

}  // namespace trackrev
