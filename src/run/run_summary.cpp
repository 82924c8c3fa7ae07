/*
 * Turns the counts gathered during a conversion into its closing text, worded as done for a real
 * run and as still to do for a check.
 */
#include "run/run_summary.h"

namespace trackrev {

namespace {

// Exactly 1 takes the singular; 0 gives "0 files".
std::string count_of(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string summary_text(const RunSummary& summary) {
    const bool check = summary.check;
    std::string text = check ? "\nChecked: " : "\nSummary: ";
    text += count_of(summary.converted, "file", "files");
    text += check ? " to convert, " : " converted, ";
    text += std::to_string(summary.copied) + (check ? " to copy, " : " copied, ");
    text += std::to_string(summary.left_out.size()) + (check ? " to leave out.\n" : " left out.\n");
    // Without an archive the member counts are dropped rather than shown as zeros.
    if (!summary.archive_name.empty()) {
        text += "In " + summary.archive_name + ": " + count_of(summary.members_converted, "member", "members");
        text += check ? " to convert, " : " converted, ";
        text += std::to_string(summary.members_copied) + (check ? " to copy.\n" : " copied.\n");
    }
    if (!summary.left_out.empty()) {
        text += "Left out:";
        // A blank precedes the first name and a comma each later one: a file a.txt and a folder b
        // give "Left out: a.txt, b (folder)".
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
