// The help text of both programs, their manual pages, and the install rules that ship them together.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <unistd.h>

#include "cli/cli_harness.h"
#include "cli/command_line.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Every option-like word ("-v", "--check") that stands after a blank, "[", "|", "," or "(".
std::set<std::string> options_in(const std::string& text) {
    // The character before an option is matched but kept out of group 1, so "[--check|-v]" yields
    // "--check" and "-v". A dash inside a word such as "read-only" follows a letter and does not
    // match, and a bare "--" lacks the letter that must come next.
    static const std::regex option(R"((?:^|[\s\[|,(])(--?[a-z][a-z-]*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert((*it)[1]);
    return found;
}

// The OPTIONS section of a manual page, its escapes for "-" and fonts undone.
std::string man_options_section(const std::string& page) {
    size_t start = page.find("\n.SH OPTIONS\n");
    // The search starts one past the heading, which itself begins with "\n.SH " and would
    // otherwise be found as its own end. When OPTIONS is the last section, `end` is npos and the
    // substr below runs to the end of the page.
    size_t end = start == std::string::npos ? start : page.find("\n.SH ", start + 1);
    if (start == std::string::npos) return "";
    std::string text = page.substr(start, end - start);
    // Both escapes have to go before options_in reads the text: in "\fB\-\-check" the dashes are
    // split by backslashes, and the font's letter would stand right before the first one.
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// Runs from the heading to the end of the help. Without the heading the result is empty, which the
// comparison with a filled set of options then reports.
std::string help_options_section(const std::string& help) {
    size_t start = help.find("\nOptions:\n");
    return start == std::string::npos ? "" : help.substr(start);
}

}  // namespace

TEST(Help, AnsweredAloneOnStandardOutput) {
    TempDir work;
    // Folders with the options' own names: an argument mistaken for a path would find a real
    // directory to work on, and the tree compared at the end would show what came of it.
    fs::create_directory(work.path / "--help");
    fs::create_directory(work.path / "-h");
    RunResult long_form = run_program(work.path, {"--help"}, TRACKREV_BINARY, "my-trackrev");
    RunResult short_form = run_program(work.path, {"-h"}, TRACKREV_BINARY, "my-trackrev");
    EXPECT_EQ(long_form.exit_status, 0);
    EXPECT_EQ(long_form.err, "");
    EXPECT_EQ(short_form.exit_status, 0);
    EXPECT_EQ(short_form.out, long_form.out);
    const std::string& help = long_form.out;
    // The text the parser's module holds, the program's name filled in.
    EXPECT_EQ(help, help_text("my-trackrev"));
    // Literal words as well, because the comparison with help_text would still pass if that text
    // itself lost its usage line.
    EXPECT_NE(help.find("\nUsage: my-trackrev [ source file/directory [ destination directory ]]\n"), std::string::npos)
        << help;
    EXPECT_NE(help.find("spelled backwards (tracks/abcd gives tracks/dcba)"), std::string::npos) << help;
    // Nothing was taken for a track directory.
    EXPECT_EQ(snapshot_tree(work.path), (std::map<std::string, std::string>{{"--help/", ""}, {"-h/", ""}}));
}

// "--help" is an option like the others, answered wherever it stands; "-h" keeps its old meaning,
// the query alone, a path otherwise.
TEST(Help, LongFormAnywhereShortFormOnlyAlone) {
    TempDir work;
    const std::string help = help_text("trackrev");
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string out;
        std::string err;
    };
    // Help wins even over three paths, one more than the usage line allows. After "--" the same
    // word is a path, and like "-h" before "fresh" it names nothing in the empty folder.
    const Case cases[] = {
        {{"--help"}, 0, help, ""},
        {{"--help", "fresh"}, 0, help, ""},
        {{"--check", "--help"}, 0, help, ""},
        {{"a", "b", "c", "--help"}, 0, help, ""},
        {{"--batch", "--help"}, 0, help, ""},
        {{"-h", "fresh"}, 1, "", "-h: not a directory\n"},
        {{"--", "--help"}, 1, "", "--help: not a directory\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run_program(work.path, c.args);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.args.back();
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
    EXPECT_TRUE(snapshot_tree(work.path).empty());
}

// Help and page are each compared with a set written out here, not with each other, so an option
// missing from both still fails.
TEST(Help, HelpAndManualPageNameTheSameOptions) {
    struct Program {
        const char* binary;
        const char* name;
        const char* title;
        std::set<std::string> options;
    };
    const Program programs[] = {
        {TRACKREV_BINARY, "trackrev", ".TH TRACKREV 1 ",
         {"--check", "--list", "--title", "--quiet", "--no-work-ahead", "-v", "-h", "--help", "--batch", "-j", "--into", "--log"}},
        {TRACKMAP_BINARY, "trackmap", ".TH TRACKMAP 1 ", {"--numbers", "--force", "-v", "-h", "--help"}},
    };
    const std::string groff = find_in_path("groff");
    TempDir work;
    for (const Program& p : programs) {
        RunResult help = run_program(work.path, {"--help"}, p.binary, p.name);
        EXPECT_EQ(help.exit_status, 0) << p.name;
        fs::path page_path = fs::path(TRACKREV_MAN_DIR) / (std::string(p.name) + ".1");
        std::string page = read_text_file(page_path);
        // With position 0 as its limit, rfind tries only the start of the page, so this is a
        // prefix test.
        EXPECT_EQ(page.rfind(p.title, 0), 0u) << p.name;
        EXPECT_EQ(options_in(help_options_section(help.out)), p.options) << p.name << "\n" << help.out;
        EXPECT_EQ(options_in(man_options_section(page)), p.options) << p.name;
        // The formatter, where there is one, reads the page without a single warning.
        if (!groff.empty()) {
            // "-z" drops the formatted output and "-ww" turns on all warnings. Those go to
            // standard error without changing the exit status, hence the check that it is empty.
            RunResult lint = run_program(work.path, {"-man", "-ww", "-z", page_path.string()}, groff, "groff");
            EXPECT_EQ(lint.exit_status, 0) << p.name;
            EXPECT_EQ(lint.err, "") << p.name;
        }
    }
}

// Installs from the build tree into a temporary prefix, then looks for each program under bin and
// compares its page with the one in the source folder.
TEST(Install, ProgramsAndManualPagesGoTogether) {
    TempDir prefix;
    RunResult install = run_program(prefix.path, {"--install", TRACKREV_BUILD_DIR, "--prefix", prefix.path.string()},
                                    TRACKREV_CMAKE_COMMAND, "cmake");
    ASSERT_EQ(install.exit_status, 0) << install.out << install.err;
    for (const char* program : {"trackrev", "trackmap"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.path / "bin" / program)) << program;
        std::string page = std::string(program) + ".1";
        EXPECT_EQ(read_text_file(prefix.path / "share" / "man" / "man1" / page), read_text_file(fs::path(TRACKREV_MAN_DIR) / page))
            << program;
    }
}
