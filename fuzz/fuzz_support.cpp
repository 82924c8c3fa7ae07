/*
 * Gives the fuzz targets a scratch directory on disk and the helpers to empty it, fill it and read
 * it back. The directory is made on the first scratch_root call and removed at normal exit; an
 * abort from finding skips exit handlers and leaves it in place. Snapshots from tree_of are plain
 * maps, so two states of a directory compare with ==.
 */
#include "fuzz_support.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "trackrev-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) finding("cannot create a scratch directory");
    // Static so that the captureless exit handler can use it, and built before atexit is called,
    // so it is destroyed only after the handler has run.
    static const fs::path root = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    });
    return root;
}

}  // namespace

const fs::path& scratch_root() {
    static const fs::path root = make_root();
    return root;
}

void clear_directory(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) finding("cannot write a scratch file", path.string());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, with no finding.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!fs::exists(root, error)) return tree;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_directory())
            tree[relative + "/"] = "";
        else
            tree[relative] = read_bytes(it->path());
    }
    return tree;
}
