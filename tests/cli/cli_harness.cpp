#include "cli/cli_harness.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Runner {
    std::vector<std::string> command;  // empty: run the program itself
    std::string printed_argv0;
    std::string printed_root;
};

// The environment is read at the first call and kept for the life of the process, so a variable
// changed later has no effect.
const Runner& runner() {
    static const Runner configured = [] {
        Runner r;
        auto text = [](const char* name) {
            const char* value = std::getenv(name);
            return std::string(value != nullptr ? value : "");
        };
        std::istringstream words(text("TRACKREV_TEST_RUNNER"));
        for (std::string word; words >> word;) r.command.push_back(word);
        r.printed_argv0 = text("TRACKREV_TEST_RUNNER_ARGV0");
        r.printed_root = text("TRACKREV_TEST_RUNNER_ROOT");
        return r;
    }();
    return configured;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An unset variable arrives here as an empty `from`, which would match at every position and
    // keep the loop going without end.
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Reads from the current offset, so the caller rewinds first: the child shares that offset and has
// moved it past its own output.
std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

}  // namespace

RunResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const std::string& program, const std::string& argv0) {
    // Output goes to files, not pipes: a full pipe could stall a long run.
    char out_name[] = "/tmp/trackrev-out-XXXXXX";
    char err_name[] = "/tmp/trackrev-err-XXXXXX";
    int out_fd = ::mkstemp(out_name);
    int err_fd = ::mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    const bool redirected = program == TRACKREV_BINARY && !runner().command.empty();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // process; 127 is also what a shell returns for a command it cannot find.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, 0);
        std::vector<std::string> storage;
        if (redirected)
            storage = runner().command;
        else
            storage.push_back(argv0);
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers lead into `storage`, so it must be complete before this loop and stay
        // unchanged until the exec.
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (redirected)
            ::execvp(argv[0], argv.data());
        else
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult result;
    // A run ended by a signal gets the shell's form: signal 11 gives 139.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    result.out = drain(out_fd);
    result.err = drain(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    ::unlink(out_name);
    ::unlink(err_name);
    if (redirected) {
        for (std::string* text : {&result.out, &result.err}) {
            replace_all(*text, runner().printed_argv0, argv0);
            replace_all(*text, runner().printed_root, "/");
        }
    }
    return result;
}

std::string find_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        // An empty entry is skipped: in "/bin::/opt" the second has start and end both 5.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return "";
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> read_case_args(const std::filesystem::path& path) {
    std::vector<std::string> args;
    std::istringstream in(read_text_file(path));
    for (std::string line; std::getline(in, line);) {
        // The CR goes first, so that a line holding only a CR counts as blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) args.push_back(line);
    }
    return args;
}
