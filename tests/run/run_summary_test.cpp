// The closing lines of a run started by dropping a folder, told from the run's counts.
#include "run/run_summary.h"

#include <gtest/gtest.h>

using namespace trackrev;

namespace {

// One summary and its exact text. The summary's values stand in this order: check, files
// converted, files copied, archive name, members converted, members copied, entries left out.
struct SummaryCase {
    RunSummary summary;
    const char* text;
};

}  // namespace

TEST(RunSummary, TextSaysWhatBecameOfTheFiles) {
    using enum LeftOut::What;
    // The cases cover the singular and plural wording, the archive line that an empty archive name
    // suppresses, and the list that disappears when nothing is left out. The number left out comes
    // from the list itself: four entries give 4.
    const SummaryCase cases[] = {
        {{false, 1, 0, "", 0, 0, {}}, "\nSummary: 1 file converted, 0 copied, 0 left out.\n"},
        {{false, 19, 9, "", 0, 0, {{"record.ini", file, ""}, {"backup.dat", file, ""}, {"hd", folder, ""}, {"link", other, ""}}},
         "\nSummary: 19 files converted, 9 copied, 4 left out.\n"
         "Left out: record.ini, backup.dat, hd (folder), link (not a file)\n"},
        {{false, 3, 2, "Ring.dat", 1, 1, {{"old.dat", file, ""}}},
         "\nSummary: 3 files converted, 2 copied, 1 left out.\n"
         "In Ring.dat: 1 member converted, 1 copied.\n"
         "Left out: old.dat\n"},
        {{true, 2, 1, "Ring.dat", 5, 2, {{"record.ini", file, ""}}},
         "\nChecked: 2 files to convert, 1 to copy, 1 to leave out.\n"
         "In Ring.dat: 5 members to convert, 2 to copy.\n"
         "Left out: record.ini\n"},
    };
    for (const SummaryCase& c : cases) EXPECT_EQ(summary_text(c.summary), c.text);
}
