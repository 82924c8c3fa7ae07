/*
 * Turns the arguments into a CommandLine in three passes: the first settles whether this is a
 * batch, the second refuses unknown long options, the third fills in the fields. The passes build
 * on each other, because whether "-j" takes a value depends on the batch flag, and the last two
 * must agree on which arguments are values. A refusal is returned as a CommandLine holding a
 * finished message, and nothing is printed here. The help text is built separately from the
 * program's name alone.
 */
#include "cli/command_line.h"

#include <string>

#include "support/fatal.h"
#include "support/messages.h"

namespace trackrev {

namespace {

// job_count accepts at most four digits before it compares with this, so a larger bound of five
// digits needs that length test changed too.
constexpr int max_jobs = 4096;

// The bare "--" is not a long option: it stays free to mark the end of the options.
bool is_long_option(std::string_view arg) { return arg.size() > 2 && arg.substr(0, 2) == "--"; }

// Options that take the next argument as their value, whatever it looks like. "-j" is one only in
// a batch: on its own it is a path, as every single-dash argument but "-v" and "-h" always was.
bool takes_value(std::string_view arg, bool batch) {
    // "--into" and "--log" count outside a batch as well, so that their values are stepped over
    // and the parse can then refuse the option itself as batch only.
    return arg == "--into" || arg == "--log" || arg == "--title" || (batch && arg == "-j");
}

// Options without a value, known in both forms of the command line.
bool is_flag(std::string_view arg) {
    // An option added here also needs a branch in parse_command_line's last loop; without one it
    // passes the unknown-option test and ends up among the paths.
    return arg == "--check" || arg == "--help" || arg == "--batch" || arg == "--no-work-ahead" || arg == "--list" ||
           arg == "--quiet";
}

// Works on its own copy, so the argument as typed is still there for messages.
std::string with_slashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// All other fields keep their defaults, so whatever options were read before are dropped from the
// answer.
CommandLine only(CommandAction action) {
    CommandLine command;
    command.action = action;
    return command;
}

// The message arrives already formatted; run_trackrev throws it unchanged as a FatalError.
CommandLine failure(std::string message) {
    CommandLine command = only(CommandAction::failure);
    command.message = std::move(message);
    return command;
}

// A whole number from 1 to max_jobs, digits only; 0 otherwise.
int job_count(std::string_view text) {
    // Four digits keep n at 9999 or less, so the sum below cannot overflow. Leading zeros count
    // towards the length: "0004" is 4, but "00004" is refused.
    if (text.empty() || text.size() > 4) return 0;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    // "5000" gets through the digits and is turned down here; "0" comes out as 0 and so is a
    // refusal too.
    return n <= max_jobs ? n : 0;
}

}  // namespace

CommandLine parse_command_line(std::string_view program, const std::vector<std::string>& args) {
    // A string_view need not end in a zero byte, and the messages take the name as a C string.
    const std::string name(program);
    // The single-dash queries answer only when given alone, as they always did.
    if (args.size() == 1 && args[0] == "-v") return only(CommandAction::version);
    // With company, "-h" is a path: "-h abcd" is a single run with source "-h" and destination
    // "abcd".
    if (args.size() == 1 && args[0] == "-h") return only(CommandAction::help);

    // Settled ahead of the other passes because "--batch" may stand after the options it affects:
    // in "-j 4 --batch abcd" the "-j" must already be known to take the 4.
    bool batch = false;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--batch") batch = true;
    }
    // An unknown option stops the run before anything else is looked at, so that a mistyped option
    // never becomes a track of that name, nor a usage message about the count.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        // The value is stepped over unseen, so "--title --loud" is not refused for "--loud". If
        // the value is missing, the index just runs past the end and the next loop reports it.
        if (takes_value(arg, batch)) {
            ++i;
            continue;
        }
        if (is_long_option(arg) && !is_flag(arg))
            return failure(format_text(messages::unknown_option, name.c_str(), arg.c_str(), name.c_str()));
    }

    CommandLine command;
    bool help = false, options_done = false, jobs_given = false, into_given = false, log_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after the first "--" is a path, a second "--" included.
        if (options_done) {
            command.paths.push_back(with_slashes(arg));
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--check") {
            command.check = true;
        } else if (arg == "--help") {
            help = true;
        } else if (arg == "--no-work-ahead") {
            command.work_ahead = false;
        } else if (arg == "--list" || arg == "--quiet") {
            // Only "--list" is refused in a batch; "--quiet" is accepted in both forms.
            if (arg == "--list" && batch)
                return failure(format_text(messages::single_only, name.c_str(), arg.c_str(), name.c_str()));
            (arg == "--list" ? command.list : command.quiet) = true;
        } else if (arg == "--title") {
            // Tested before the value, so in a batch the answer is that the option does not
            // belong, even when its text is missing too.
            if (batch) return failure(format_text(messages::single_only, name.c_str(), arg.c_str(), name.c_str()));
            if (i + 1 == args.size())
                return failure(format_text(messages::needs_value, name.c_str(), arg.c_str(), name.c_str()));
            // The optional itself records the first use, so no separate flag is needed as for the
            // batch options.
            if (command.title) return failure(format_text(messages::given_twice, name.c_str(), arg.c_str()));
            // Any text, blanks and dashes included: it is what the game shows, on one line.
            command.title = args[++i];
            if (command.title->find_first_of("\r\n") != std::string::npos || command.title->empty())
                return failure(format_text(messages::title_one_line, name.c_str(), name.c_str()));
        } else if (arg == "--batch") {
            // Taken note of above.
        } else if (takes_value(arg, batch)) {
            // "-j" reaches this branch only in a batch, so the refusal concerns "--into" or
            // "--log".
            if (!batch)
                return failure(format_text(messages::batch_only, name.c_str(), arg.c_str(), name.c_str()));
            if (i + 1 == args.size())
                return failure(format_text(messages::needs_value, name.c_str(), arg.c_str(), name.c_str()));
            const std::string& value = args[++i];
            // One reference serves the duplicate test of three options. The last arm can only be
            // "--log", as "--title" was handled above.
            bool& given = arg == "-j" ? jobs_given : arg == "--into" ? into_given : log_given;
            if (given) return failure(format_text(messages::given_twice, name.c_str(), arg.c_str()));
            given = true;
            if (arg == "-j") {
                command.jobs = job_count(value);
                // 0 must not get through: in CommandLine it means that no "-j" was given.
                if (command.jobs == 0)
                    return failure(format_text(messages::jobs_out_of_range, name.c_str(), value.c_str(), max_jobs));
            } else if (value.empty()) {
                // An empty string would likewise read as an option not given, and the run would
                // ignore it silently.
                return failure(format_text(messages::needs_value, name.c_str(), arg.c_str(), name.c_str()));
            } else {
                (arg == "--into" ? command.into : command.log) = with_slashes(value);
            }
        } else {
            // Single-dash arguments land here, so without "--batch" the arguments "-j 4" are two
            // paths.
            command.paths.push_back(with_slashes(arg));
        }
    }
    // Help wins over the checks below but not over a refusal inside the loop: "--help --title"
    // still reports the missing value.
    if (help) return only(CommandAction::help);
    if (command.list && command.check)
        return failure(format_text(messages::list_and_check, name.c_str(), name.c_str()));
    if (batch) {
        // A batch has no default source, whereas a single run may come without any path.
        if (command.paths.empty()) return failure(format_text(messages::batch_usage, name.c_str()));
        command.action = CommandAction::batch_run;
        return command;
    }
    if (command.paths.size() > 2) return failure(format_text(messages::usage, name.c_str()));
    command.action = CommandAction::single_run;
    return command;
}

// The text is a format string: each "%s" needs its own p at the end, five at present, and a
// literal percent sign would have to be doubled.
std::string help_text(std::string_view program) {
    const std::string name(program);
    const char* p = name.c_str();
    return format_text(
        "%s: writes a track as the same circuit driven the other way round.\n"
        "\n"
        "Usage: %s [ source file/directory [ destination directory ]]\n"
        "       %s --check [ source file/directory [ destination directory ]]\n"
        "       %s --list [ source file/directory [ destination directory ]]\n"
        "       %s --batch [--check] [-j N] [--into DIR] [--log FILE] PATH...\n"
        "\n"
        "The source is a track directory NAME holding NAME.trk or NAME.dat (default: the\n"
        "current directory). The new track goes into a new directory beside the source,\n"
        "named by the track's name spelled backwards (tracks/abcd gives tracks/dcba), or\n"
        "into the destination directory when one is given. It must not exist yet, nor\n"
        "lie inside the source.\n"
        "\n"
        "Options:\n"
        "  --check      run every step and read every file, but write nothing; exit\n"
        "               status 0 when the track would convert, else the run's message\n"
        "  --list       print what the run would do with every file and archive member\n"
        "               (converted, copied or left out and why, and its new name);\n"
        "               nothing is converted or written\n"
        "  --title TEXT the new track's name as the game shows it (track_name in\n"
        "               track.ini, loose and in the archive) instead of the reversed one\n"
        "  --quiet      no progress text; messages and exit status as without it\n"
        "  --no-work-ahead\n"
        "               convert one file at a time in the run's order, nothing on a\n"
        "               second thread or ahead of its turn; the new track is the same\n"
        "  --           end of the options: what follows is a path even when it\n"
        "               begins with \"--\"\n"
        "  -v           print the version (given alone)\n"
        "  -h, --help   print this help (-h given alone)\n"
        "Options may stand anywhere among the paths; any other argument beginning\n"
        "with \"--\" is refused.\n"
        "\n"
        "Batch mode, several tracks in one run:\n"
        "  --batch      reverse every PATH that is a track directory, and every track\n"
        "               directory directly inside any other PATH; one status line each\n"
        "               (reversed, skipped, failed), then a summary; exit status 1 when\n"
        "               any track failed. A track whose destination exists, or whose\n"
        "               name reads the same backwards (without --into), is skipped.\n"
        "               Each new track is written in a folder NAME.trackrev-PID-N.part\n"
        "               beside its destination and renamed into place when whole: a\n"
        "               track that fails or is interrupted leaves nothing, and the next\n"
        "               batch removes what a batch that was killed left.\n"
        "  -j N         convert N tracks at a time (default: the processor cores)\n"
        "  --into DIR   write each new track into DIR, created when missing; never\n"
        "               inside a track of the batch\n"
        "  --log FILE   write each track's progress, as a single run prints it, to FILE,\n"
        "               which must not exist yet and not be inside a track of the batch\n"
        "  --check      with --batch: check every track, write nothing (ok, would fail)\n",
        p, p, p, p, p);
}

}  // namespace trackrev
