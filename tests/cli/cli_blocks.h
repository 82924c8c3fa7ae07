#pragma once
// Splits the progress output into blocks (each starts at a blank line), so that tests can compare the
// loose-file blocks regardless of the order in which the system lists a directory.

#include <set>
#include <string>
#include <vector>

inline std::vector<std::string> progress_blocks(const std::string& text) {
    std::vector<std::string> blocks;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = text.find("\n\n", pos + 1);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        blocks.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return blocks;
}

inline std::multiset<std::string> progress_block_set(const std::string& text) {
    std::vector<std::string> blocks = progress_blocks(text);
    return std::multiset<std::string>(blocks.begin(), blocks.end());
}

inline std::string copy_block(const std::string& from, const std::string& to) {
    return "\nCopying " + from + "\nto      " + to + " ...\n";
}

inline std::string convert_block(const std::string& from, const std::string& to) {
    return "\nConverting " + from + "\nto         " + to + " ...\n";
}
