// Settings files through the whole program: one in the archive, one loose, in the same run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_harness.h"
#include "support/bytes.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

Image text_image(const std::string& text) { return Image(text.begin(), text.end()); }

// A layout of `length` units with no sections: the header and the lateral offsets.
Image empty_layout(std::int32_t length) {
    Image layout = text_image(std::string("KART") + std::string(24 + 64, '\0'));
    store_i32(layout.data() + 8, length);
    return layout;
}

}  // namespace

TEST(SettingsRun, LooseFileFollowsTheArchiveMember) {
    TempDir work;
    const fs::path source = work.path / "oval";
    // A layout of 500000 units (25.4 m) and no sections; the comment in the archive's copy
    // overrides that length for the rest of the run.
    write_file(source / "oval.trk", empty_layout(500000));
    write_file(source / "oval.dat",
               build_archive({{"track.ini", text_image("; track length is <1000\n[configuration_0]\n"
                                                       "checkpoint_5 = 100 0 0\n[track]\ntrack_name = Oval\n")}}));
    write_file(source / "track.ini", std::string("[configuration_0]\ncheckpoint_0 = 100 1 2\ncheckpoint_1 = 200 3 4\n"));

    RunResult result = run_program(work.path, {"oval"});
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::vector<ParsedMember> members = parse_archive(read_file(work.path / "lavo" / "lavo.dat"));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(std::string(members[0].data.begin(), members[0].data.end()),
              "; track length is <1000\r\n[configuration_0]\r\ncheckpoint_0 = 900.00 0.00 0.00 \r\n"
              "[track]\r\ntrack_name = Lavo\r\n");
    // Renumbered against checkpoint 5 of the member and measured against its 1000 m.
    EXPECT_EQ(read_file(work.path / "lavo" / "track.ini"),
              text_image("[configuration_0]\r\ncheckpoint_5 = 900.00 -2.00 -1.00 \r\n"
                         "checkpoint_4 = 800.00 -4.00 -3.00 \r\n"));
}
