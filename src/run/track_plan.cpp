/*
 * Turns one folder listing and the archive's directory into the plan that the rest of a run reads.
 * plan_track drives it: it lists the folder, takes the statuses, settles the two track files,
 * plans each loose entry, then opens the archive and plans its members, since these need its
 * entries. plan_run stores the result, and the opened archive, in the run's record. The functions
 * after it only read a finished plan, for labels, text lines, reasons and counts.
 */
#include "run/track_plan.h"

#include <cerrno>

#include "run/track_run.h"
#include "support/messages.h"
#include "support/names.h"

namespace trackrev {

namespace {

struct Listed {
    std::string name;
    FileStatus status;
};

// The exact name is tried on disk, not in `listed`, so the name returned may be one that the
// listing spells otherwise. Among spellings that differ in case the smallest in byte order wins,
// whatever order the system lists them in: for "oval.trk", "OVAL.TRK" is taken before "Oval.trk",
// as 'V' sorts before 'v'.
std::string find_listed_track_file(const std::string& source_dir, const std::vector<Listed>& listed,
                                   const std::string& wanted) {
    if (is_regular_file(join_path(source_dir, wanted))) return wanted;
    const std::string* found = nullptr;
    for (const Listed& entry : listed)
        if (entry.status.type == FileStatus::Type::regular && names_equal(entry.name, wanted) &&
            (found == nullptr || entry.name < *found))
            found = &entry.name;
    return found != nullptr ? *found : std::string();
}

// Knows nothing of which archive is the track's own: that one leaves here as `other_archive` too,
// and plan_track then turns it into a converted file. The early returns for folders and other
// non-files leave `kind` null and `new_name` empty.
PlannedFile plan_loose(const Listed& entry, const RunPaths& paths) {
    PlannedFile file;
    file.name = entry.name;
    switch (entry.status.type) {
        case FileStatus::Type::directory:
            file.fate = Fate::left_out;
            file.reason = LeftOutReason::folder;
            return file;
        case FileStatus::Type::other:
        case FileStatus::Type::missing:  // gone since the listing: nothing to carry over
            file.fate = Fate::left_out;
            file.reason = LeftOutReason::not_a_file;
            return file;
        // Planned by its name like a regular file, so that it keeps its place in the run. Its size
        // stays -1, and goes_ahead refuses it for that as well as for `status_error`.
        case FileStatus::Type::unreadable:
            file.status_error = entry.status.error;
            break;
        case FileStatus::Type::regular:
            file.size = entry.status.size;
            break;
    }
    file.kind = find_file_kind(entry.name, paths.track_name);
    if (file.kind != nullptr && file.kind->handling == Handling::dropped) {
        file.fate = Fate::left_out;
        file.reason = file.kind->match == NameMatch::name ? LeftOutReason::dropped_name : LeftOutReason::other_archive;
        return file;
    }
    file.fate = converts(file.kind) ? Fate::converted : Fate::copied;
    file.new_name = new_file_name(entry.name, file.kind, paths.track_name, paths.reversed_name);
    return file;
}

// The member's name in the new archive, written as the game's 13-byte field takes it.
void rename_entry(ArchiveEntry& entry, const FileKind* kind, const RunPaths& paths) {
    std::string_view old_name = entry_name(entry);
    if (takes_track_name(old_name, kind, paths.track_name))
        replace_entry_name(entry, new_file_name(old_name, kind, paths.track_name, paths.reversed_name));
    else if (kind != nullptr && kind->rename == Rename::racing_line)
        overwrite_entry_name(entry, swapped_racing_line_name(old_name));
}

void plan_members(TrackPlan& plan, const RunPaths& paths, const TrackArchive& archive) {
    // The name field holds 12 characters: a member named after the track whose new name would be
    // cut could no longer be found by the game, so such a name is refused before anything is made.
    for (const ArchiveEntry& entry : archive.entries) {
        std::string_view name = entry_name(entry);
        const FileKind* kind = find_file_kind(name, paths.track_name);
        // Checked for all members before the plan's entries are filled: a new name of 12
        // characters passes, one of 13 ends the run.
        if (takes_track_name(name, kind, paths.track_name) &&
            new_file_name(name, kind, paths.track_name, paths.reversed_name).size() > 12)
            fatal(messages::name_too_long, paths.reversed_name.c_str());
    }
    // Starting from a full copy keeps both directories in step: index i is the same member in
    // each, and what is not renamed carries over.
    plan.new_entries = archive.entries;
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        PlannedFile member;
        member.name = std::string(entry_name(archive.entries[i]));
        // The source name picks the converter: a new name cut to 12 characters may have lost its
        // extension, and its member must still be converted like any other of its kind.
        member.kind = find_file_kind(member.name, paths.track_name);
        member.archive_pass = member.kind != nullptr ? member.kind->archive_pass : 0;
        member.fate = member.archive_pass != 0 ? Fate::converted : Fate::copied;
        member.size = archive.entries[i].data_size;
        // Renamed first and read back after, so that `new_name` is what the entry really holds,
        // cut or not.
        rename_entry(plan.new_entries[i], member.kind, paths);
        member.new_name = std::string(entry_name(plan.new_entries[i]));
        plan.members.push_back(std::move(member));
    }
}

}  // namespace

// Takes the status only of names that match `wanted`, where plan_track needs it for the whole
// folder.
std::string find_track_file(const std::string& source_dir, const std::string& wanted) {
    if (is_regular_file(join_path(source_dir, wanted))) return wanted;
    std::vector<Listed> listed;
    list_directory(source_dir, [&](const std::string& name) {
        if (names_equal(name, wanted)) listed.push_back({name, file_status(join_path(source_dir, name))});
    });
    return find_listed_track_file(source_dir, listed, wanted);
}

void plan_run(TrackRun& run) { run.plan = plan_track(run.paths, run.check, run.archive); }

std::string new_archive_name(const RunPaths& paths) { return join_name_ext(paths.reversed_name, "dat"); }

TrackPlan plan_track(const RunPaths& paths, bool check, TrackArchive& archive) {
    TrackPlan plan;
    plan.check = check;
    std::vector<Listed> listed;
    // A failed listing does not stop the plan: the entries seen so far are still planned. EIO
    // stands in when errno is 0, since a zero `list_error` would read as success.
    if (!list_directory(paths.source_dir, [&](const std::string& name) {
            if (name != "." && name != "..") listed.push_back({name, FileStatus{}});
        }))
        plan.list_error = errno != 0 ? errno : EIO;
    // Taken only after errno has been read above, as a status call could change it.
    for (Listed& entry : listed) entry.status = file_status(join_path(paths.source_dir, entry.name));

    plan.layout_name = find_listed_track_file(paths.source_dir, listed, join_name_ext(paths.track_name, "trk"));
    plan.archive_name = find_listed_track_file(paths.source_dir, listed, join_name_ext(paths.track_name, "dat"));
    // Either file alone makes a track; the run ends here only when both are absent.
    if (plan.layout_name.empty() && plan.archive_name.empty())
        fatal(messages::not_a_track, paths.source_dir.c_str(), paths.track_name.c_str(), paths.track_name.c_str());

    // Where letter case is not kept the exact name opens a file listed under another spelling.
    bool archive_listed = false;
    for (const Listed& entry : listed) archive_listed = archive_listed || entry.name == plan.archive_name;
    // One entry at most becomes the archive. With "oval.dat" and "OVAL.DAT" both listed and the
    // first chosen, the exact comparison leaves the second out as another archive. If the listing
    // has only "OVAL.DAT" but "oval.dat" opened it, `archive_listed` is false and the comparison
    // ignoring case finds it.
    bool archive_marked = false;
    for (const Listed& entry : listed) {
        PlannedFile file = plan_loose(entry, paths);
        if (!plan.archive_name.empty() && !archive_marked && file.reason == LeftOutReason::other_archive &&
            (archive_listed ? entry.name == plan.archive_name : names_equal(entry.name, plan.archive_name))) {
            file.fate = Fate::converted;
            file.reason = LeftOutReason::none;
            file.is_archive = true;
            file.new_name = new_archive_name(paths);
            archive_marked = true;
        }
        plan.loose.push_back(std::move(file));
    }

    // Without an archive name the caller's `archive` is left as it came, and `has_archive` follows
    // from its file.
    if (!plan.archive_name.empty()) archive = open_archive(join_path(paths.source_dir, plan.archive_name));
    plan.has_archive = static_cast<bool>(archive.file);
    if (plan.has_archive) plan_members(plan, paths, archive);
    return plan;
}

const char* progress_label(const TrackPlan& plan, const PlannedFile& file) {
    return plan.check ? "Checking" : file.fate == Fate::converted ? "Converting" : "Copying";
}

namespace {

// Each line has four fields even when some are empty: a folder "sub" gives "left out", tab, "sub",
// three tabs' worth of fields closed by the newline, with the new name and archive blank.
void add_line(std::string& out, const PlannedFile& file, std::string_view archive) {
    out += file.fate == Fate::converted ? "converted" : file.fate == Fate::copied ? "copied" : "left out";
    out += '\t';
    out += file.name;
    out += '\t';
    out += file.new_name;
    out += '\t';
    out += archive;
    out += '\n';
}

}  // namespace

std::string plan_lines(const TrackPlan& plan) {
    std::string out;
    for (const PlannedFile& file : plan.loose) add_line(out, file, "");
    for (const PlannedFile& member : plan.members) add_line(out, member, plan.archive_name);
    return out;
}

std::string left_out_reason(const TrackPlan& plan, const PlannedFile& file) {
    if (file.fate != Fate::left_out) return "";
    switch (file.reason) {
        case LeftOutReason::folder: return "folder";
        case LeftOutReason::not_a_file: return "not a file";
        case LeftOutReason::other_archive: return "archive of another track";
        // The answer depends on the members, so the plan must be complete: the same name in the
        // archive, ignoring case, means that the file's content stays there.
        case LeftOutReason::dropped_name:
            for (const PlannedFile& member : plan.members)
                if (names_equal(member.name, file.name)) return "kept in the archive only";
            return "never carried over";
        case LeftOutReason::none: break;
    }
    return "";
}

PlanCounts count_plan(const TrackPlan& plan) {
    PlanCounts counts;
    // The archive is counted here and its loose entry skipped below, so it counts once. An opened
    // archive, one converted loose file, two copies and a folder give converted 2, copied 2,
    // left_out 1.
    if (plan.has_archive) ++counts.converted;
    for (const PlannedFile& file : plan.loose) {
        if (file.is_archive) continue;
        if (file.fate == Fate::left_out) ++counts.left_out;
        else ++(file.fate == Fate::converted ? counts.converted : counts.copied);
    }
    // Two outcomes are enough, as plan_members never leaves a member out.
    for (const PlannedFile& member : plan.members)
        ++(member.fate == Fate::converted ? counts.members_converted : counts.members_copied);
    return counts;
}

}  // namespace trackrev
