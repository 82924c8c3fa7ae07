/*
 * Builds the texts about a plan, a finished run and a failed one as strings, leaving the writing
 * to the callers. The listing sends the archive, its members and the loose files through one line
 * builder, so that all share the same columns and wording.
 */
#include "cli/plan_listing.h"

#include "run/track_plan.h"
#include "support/names.h"

namespace trackrev {

namespace {

// Left-out files leave the switch and share the final return, so the function has a result on
// every path.
const char* fate_word(const PlannedFile& file) {
    switch (file.fate) {
        case Fate::converted: return "convert";
        case Fate::copied: return "copy";
        case Fate::left_out: break;
    }
    return "leave out";
}

std::string listed_name(const PlannedFile& file) {
    return file.reason == LeftOutReason::folder ? file.name + "/" : file.name;
}

void add_line(std::string& out, const char* indent, const TrackPlan& plan, const PlannedFile& file) {
    out += indent;
    // Padded to ten columns so that names line up: "convert" is followed by three blanks, "leave
    // out" by one.
    out += format_text("%-10s", fate_word(file));
    out += listed_name(file);
    if (file.fate == Fate::left_out)
        out += " (" + left_out_reason(plan, file) + ")";
    else
        out += " -> " + file.new_name;
    out += "\n";
}

}  // namespace

std::string plan_listing(const TrackPlan& plan, const RunPaths& paths) {
    std::string out = "Track " + paths.source_dir + " reversed into " + paths.dest_dir + ":\n";
    if (plan.has_archive) {
        // The archive's own line comes from an entry made up here, always marked as converted.
        PlannedFile archive;
        archive.name = plan.archive_name;
        archive.new_name = new_archive_name(paths);
        archive.fate = Fate::converted;
        add_line(out, "", plan, archive);
        for (const PlannedFile& member : plan.members) add_line(out, "  ", plan, member);
    }
    // The archive is skipped among the loose files, since its line already stands above its
    // members.
    for (const PlannedFile& file : plan.loose)
        if (!file.is_archive) add_line(out, "", plan, file);
    return out;
}

std::string left_out_line(const RunSummary& summary) {
    if (summary.left_out.empty()) return "";
    std::string line = "Left out:";
    // Becomes a comma after the first entry, so none is left trailing.
    const char* separator = " ";
    for (const LeftOut& entry : summary.left_out) {
        line += separator;
        line += entry.what == LeftOut::What::folder ? entry.name + "/" : entry.name;
        line += " (" + entry.reason + ")";
        separator = ", ";
    }
    return line + "\n";
}

std::string stopped_at_line(const FatalError& error) {
    if (error.file.empty()) return "";
    if (error.member.empty()) return "Stopped at " + error.file + "\n";
    return "Stopped at " + error.file + ", member " + error.member + "\n";
}

}  // namespace trackrev
