/*
 * Boils a track's plan down to counts and names, then words them as closing lines for a person.
 * summarize_plan copies what it needs out of the plan, so summary_text works from the summary
 * alone. The check flag travels along and turns "converted" into "to convert".
 */
#include "run/run_summary.h"

#include "run/track_plan.h"

namespace trackrev {

namespace {

// Only exactly 1 takes the singular: "1 file", but "0 files".
std::string count_of(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

RunSummary summarize_plan(const TrackPlan& plan) {
    RunSummary summary;
    summary.check = plan.check;
    const PlanCounts counts = count_plan(plan);
    summary.converted = counts.converted;
    summary.copied = counts.copied;
    summary.members_converted = counts.members_converted;
    summary.members_copied = counts.members_copied;
    // An empty archive name is what tells summary_text to drop the line about members.
    if (plan.has_archive) summary.archive_name = plan.archive_name;
    for (const PlannedFile& file : plan.loose) {
        if (file.fate != Fate::left_out) continue;
        // Folders and other non-files keep their kind; a file left out for whatever other reason
        // counts as a plain file.
        summary.left_out.push_back({file.name, file.reason == LeftOutReason::folder       ? LeftOut::What::folder
                                               : file.reason == LeftOutReason::not_a_file ? LeftOut::What::other
                                                                                          : LeftOut::What::file,
                                    left_out_reason(plan, file)});
    }
    return summary;
}

// With 12 converted, 3 copied and a folder "old" left out, a real run gives "Summary: 12 files
// converted, 3 copied, 1 left out." and then "Left out: old (folder)".
std::string summary_text(const RunSummary& summary) {
    const bool check = summary.check;
    std::string text = check ? "\nChecked: " : "\nSummary: ";
    text += count_of(summary.converted, "file", "files");
    text += check ? " to convert, " : " converted, ";
    text += std::to_string(summary.copied) + (check ? " to copy, " : " copied, ");
    text += std::to_string(summary.left_out.size()) + (check ? " to leave out.\n" : " left out.\n");
    if (!summary.archive_name.empty()) {
        text += "In " + summary.archive_name + ": " + count_of(summary.members_converted, "member", "members");
        text += check ? " to convert, " : " converted, ";
        text += std::to_string(summary.members_copied) + (check ? " to copy.\n" : " copied.\n");
    }
    if (!summary.left_out.empty()) {
        text += "Left out:";
        // A space before the first name, a comma before later ones, so none trails at the end.
        const char* separator = " ";
        for (const LeftOut& entry : summary.left_out) {
            text += separator + entry.name;
            if (entry.what == LeftOut::What::folder) text += " (folder)";
            if (entry.what == LeftOut::What::other) text += " (not a file)";
            separator = ", ";
        }
        text += "\n";
    }
    return text;
}

}  // namespace trackrev
