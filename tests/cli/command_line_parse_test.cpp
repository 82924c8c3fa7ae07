// Every form of the command line and every refusal, decided from the arguments alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

using namespace trackrev;

namespace {

using Args = std::vector<std::string>;

// One row for a command line that must parse as a single run. The label goes into the failure
// text, because all rows share the same expectations in the loop.
struct SingleCase {
    const char* label;
    Args args;
    bool check;
    Args paths;
};

// A refused command line with the full text of its message, closing line break included, so a
// change of wording or of the order of the checks shows up here.
struct FailureCase {
    const char* label;
    Args args;
    std::string message;
};

}  // namespace

// Both queries are decided in the parser, but by different rules: --help counts beside other
// arguments, while -v and -h are queries only when they stand alone.
TEST(CommandLineParse, QueriesAnsweredAlone) {
    EXPECT_EQ(parse_command_line("trackrev", {"-v"}).action, CommandAction::version);
    // Help wins over the path count: the fourth list has three paths, which would otherwise get
    // the usage message. The number of arguments serves as the label.
    for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"a", "--help"}, Args{"--check", "--help", "a", "b", "c"},
                             Args{"--batch", "--help"}})
        EXPECT_EQ(parse_command_line("trackrev", args).action, CommandAction::help) << args.size();
}

TEST(CommandLineParse, SingleRunForms) {
    // Words with a single dash fall back to being paths outside a batch, so -j 4 is a source and a
    // destination, whereas an unknown word with two dashes is refused. Only the first double dash
    // is taken away; in the row with --odd the second one stays as a path.
    const SingleCase cases[] = {
        {"no argument", {}, false, {}},
        {"source", {"tracks/abcd"}, false, {"tracks/abcd"}},
        {"source and destination", {"abcd", "out/new"}, false, {"abcd", "out/new"}},
        {"backslashes in both paths", {"tracks\\abcd", "out\\new\\"}, false, {"tracks/abcd", "out/new/"}},
        {"check first", {"--check", "abcd"}, true, {"abcd"}},
        {"check last", {"abcd", "--check"}, true, {"abcd"}},
        {"check between", {"abcd", "--check", "new"}, true, {"abcd", "new"}},
        {"check alone", {"--check"}, true, {}},
        {"check twice", {"--check", "a", "--check"}, true, {"a"}},
        {"-v with a path is a path", {"-v", "fresh"}, false, {"-v", "fresh"}},
        {"-v after check is a path", {"--check", "-v"}, true, {"-v"}},
        {"-h with a path is a path", {"-h", "fresh"}, false, {"-h", "fresh"}},
        {"-j alone is a path", {"-j", "4"}, false, {"-j", "4"}},
        {"single dash", {"-"}, false, {"-"}},
        {"double dash ends the options", {"--", "--check"}, false, {"--check"}},
        {"double dash after check", {"--check", "--", "--odd", "--"}, true, {"--odd", "--"}},
        {"a path before the double dash", {"a", "--", "--b"}, false, {"a", "--b"}},
        {"double dash alone", {"--"}, false, {}},
    };
    for (const SingleCase& c : cases) {
        // The message is printed with the action, since a row that is wrongly refused explains
        // itself through it.
        CommandLine command = parse_command_line("trackrev", c.args);
        EXPECT_EQ(command.action, CommandAction::single_run) << c.label << ": " << command.message;
        EXPECT_EQ(command.check, c.check) << c.label;
        EXPECT_EQ(command.paths, c.paths) << c.label;
        // None of the rows turns work ahead off, so it must be on by default, with or without
        // --check.
        EXPECT_TRUE(command.work_ahead) << c.label;
    }
}

TEST(CommandLineParse, WorkAheadCanBeTurnedOff) {
    for (const Args& args : {Args{"--no-work-ahead", "a", "b"}, Args{"a", "--no-work-ahead"},
                             Args{"--check", "a", "--no-work-ahead"}, Args{"--batch", "--no-work-ahead", "a"}}) {
        const CommandLine command = parse_command_line("trackrev", args);
        // The lists mix single runs with a batch, so this asks only that the option is accepted,
        // not which action comes out.
        EXPECT_NE(command.action, CommandAction::failure) << command.message;
        EXPECT_FALSE(command.work_ahead) << args.front();
    }
    // After the double dash it is a path like any other.
    const CommandLine path = parse_command_line("trackrev", {"--", "--no-work-ahead"});
    // The flag must keep its default here, which shows that the word was not read as an option as
    // well as kept as a path.
    EXPECT_TRUE(path.work_ahead);
    EXPECT_EQ(path.paths, Args{"--no-work-ahead"});
}

TEST(CommandLineParse, BatchForms) {
    CommandLine plain = parse_command_line("trackrev", {"--batch", "tracks"});
    EXPECT_EQ(plain.action, CommandAction::batch_run);
    EXPECT_FALSE(plain.check);
    EXPECT_EQ(plain.paths, Args{"tracks"});
    // Zero stands for no -j given. It cannot come from the command line itself, where -j 0 is
    // refused, so the two cases stay apart.
    EXPECT_EQ(plain.jobs, 0);
    EXPECT_EQ(plain.into, "");
    EXPECT_EQ(plain.log, "");

    // Options and paths are interleaved on purpose: the values of --log, -j and --into must not
    // end up among the paths, and the paths must keep their order. Backslashes become slashes in
    // the paths and in the --into value.
    CommandLine full = parse_command_line(
        "trackrev", {"a\\b", "--log", "run.log", "--batch", "-j", "4", "--into", "out\\new", "--check", "c", "--", "--d"});
    EXPECT_EQ(full.action, CommandAction::batch_run);
    EXPECT_TRUE(full.check);
    EXPECT_EQ(full.paths, (Args{"a/b", "c", "--d"}));
    EXPECT_EQ(full.jobs, 4);
    EXPECT_EQ(full.into, "out/new");
    EXPECT_EQ(full.log, "run.log");

    // A value is the next argument, whatever it looks like; -v and -h are paths in a batch.
    CommandLine odd = parse_command_line("trackrev", {"--batch", "--into", "--x", "-v", "-h"});
    // --x would be refused as an unknown option if it stood alone; as the value of --into it is
    // never looked up.
    EXPECT_EQ(odd.action, CommandAction::batch_run);
    EXPECT_EQ(odd.into, "--x");
    EXPECT_EQ(odd.paths, (Args{"-v", "-h"}));
    // "--batch" after the double dash is a path, so this is a two-argument single run.
    EXPECT_EQ(parse_command_line("trackrev", {"a", "--", "--batch"}).action, CommandAction::single_run);
}

TEST(CommandLineParse, Refusals) {
    // The program name is tr in these cases, to show that every message takes it from the first
    // parameter and has no fixed name in it.
    const std::string usage = "Usage: tr [ source file/directory [ destination directory ]]\n";
    // Several rows hold two mistakes and pin which one is reported. An unknown option comes before
    // too many paths, a bad -j value and even --help, and of two unknown options the first is
    // named. A value that is missing and one that is empty get the same message.
    const FailureCase cases[] = {
        {"three paths", {"a", "b", "c"}, usage},
        {"three paths around check", {"a", "--check", "b", "c"}, usage},
        {"three paths after the double dash", {"--", "a", "b", "c"}, usage},
        {"unknown option", {"--chek", "abcd"}, "tr: unknown option --chek (see tr --help)\n"},
        {"unknown option before the count", {"a", "b", "c", "--x", "--y"}, "tr: unknown option --x (see tr --help)\n"},
        {"unknown option with a value", {"--check=yes"}, "tr: unknown option --check=yes (see tr --help)\n"},
        {"unknown option before a bad value", {"--batch", "-j", "0", "--x"}, "tr: unknown option --x (see tr --help)\n"},
        {"unknown option before help", {"--help", "--x"}, "tr: unknown option --x (see tr --help)\n"},
        {"batch options without batch", {"--into", "out", "a"}, "tr: --into goes only with --batch (see tr --help)\n"},
        {"log without batch", {"a", "--log", "f"}, "tr: --log goes only with --batch (see tr --help)\n"},
        {"batch without a path", {"--batch", "--check"}, "Usage: tr --batch [--check] [-j N] [--into DIR] [--log FILE] PATH...\n"},
        {"missing value", {"--batch", "a", "--into"}, "tr: --into needs a value (see tr --help)\n"},
        {"missing jobs", {"--batch", "a", "-j"}, "tr: -j needs a value (see tr --help)\n"},
        {"empty value", {"--batch", "a", "--log", ""}, "tr: --log needs a value (see tr --help)\n"},
        {"given twice", {"--batch", "-j", "2", "a", "-j", "3"}, "tr: -j given twice\n"},
        {"no jobs", {"--batch", "-j", "0", "a"}, "tr: -j 0: the number of tracks at a time must be from 1 to 4096\n"},
        {"too many jobs", {"--batch", "-j", "4097", "a"}, "tr: -j 4097: the number of tracks at a time must be from 1 to 4096\n"},
        {"jobs not a number", {"--batch", "-j", "4x", "a"}, "tr: -j 4x: the number of tracks at a time must be from 1 to 4096\n"},
        {"negative jobs", {"--batch", "-j", "-1", "a"}, "tr: -j -1: the number of tracks at a time must be from 1 to 4096\n"},
    };
    for (const FailureCase& c : cases) {
        CommandLine command = parse_command_line("tr", c.args);
        EXPECT_EQ(command.action, CommandAction::failure) << c.label;
        EXPECT_EQ(command.message, c.message) << c.label;
    }
    // The upper limit itself is accepted; 4097 is among the refusals above.
    EXPECT_EQ(parse_command_line("tr", {"--batch", "-j", "4096", "a"}).jobs, 4096);
}

TEST(CommandLineParse, HelpShowsEveryForm) {
    std::string help = help_text("my-trackrev");
    // The line break at the start of each text ties the form to the beginning of a line, so a
    // match in the middle of a sentence does not count.
    for (const char* line : {"\nUsage: my-trackrev [ source file/directory [ destination directory ]]\n",
                             "\n       my-trackrev --check [ source file/directory [ destination directory ]]\n",
                             "\n       my-trackrev --batch [--check] [-j N] [--into DIR] [--log FILE] PATH...\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}
