#pragma once
// A whole track directory packed into one byte string, so that a fuzzer can mutate a track
// (names, files and their contents at once) and a test can replay what it found.
//
// Layout:
//   byte 0          bits 0-3: length n of the track name (0 gives "abcd"); bit 6: a checking run
//                   (--check), which writes nothing; bit 7: the run names its destination
//                   (out/dest) instead of taking the default one
//   bytes 1..n      the track name
//   then records until the bytes run out, each:
//     one byte k    k >= 0x80: the name is well_known_names()[(k & 0x7f) % count], with "$"
//                   standing for the track name; otherwise k % 33 name bytes follow
//     three bytes   little-endian data length; the data follows (cut short by the end of input)
// Names are made safe for a single directory ("/" and NUL become "_"); "", "." and ".." are
// dropped. At most max_files records are kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace track_pack {

inline constexpr size_t max_files = 24;

inline const std::vector<std::string>& well_known_names() {
    static const std::vector<std::string> names{
        "$.trk",      "$.dat",      "$.3do",     "$.cam",    "track.ini", "page0.pbf", "minrace.lp",
        "maxrace.lp", "pass1.lp",   "pass2.lp",  "other.3do", "$.TRK",    "Track.ini", "record.ini",
        "other.dat",  "readme.txt", "sub/x.trk", "$.lp",     "tv.cam",   "$.old.trk", "PAGE0.PBF"};
    return names;
}

struct File {
    std::string name;  // may hold one "/" (a file in a sub-directory) only when it is well known
    std::string data;
};

struct Track {
    std::string name = "abcd";
    bool named_destination = false;
    bool check_only = false;
    std::vector<File> files;
};

inline std::string safe_track_name(std::string_view raw) {
    std::string name;
    for (char c : raw) name.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
    if (name.empty() || name == "." || name == "..") return "abcd";
    return name;
}

inline Track unpack(const std::uint8_t* data, size_t size) {
    Track track;
    size_t at = 0;
    if (size == 0) return track;
    std::uint8_t head = data[at++];
    track.named_destination = (head & 0x80) != 0;
    track.check_only = (head & 0x40) != 0;
    size_t n = head & 0x0f;
    if (n > size - at) n = size - at;
    if (n > 0) track.name = safe_track_name(std::string_view(reinterpret_cast<const char*>(data + at), n));
    at += n;
    const auto& known = well_known_names();
    while (at < size && track.files.size() < max_files) {
        std::uint8_t k = data[at++];
        File file;
        if (k >= 0x80) {
            std::string pattern = known[(k & 0x7f) % known.size()];
            for (char c : pattern) {
                if (c == '$')
                    file.name += track.name;
                else
                    file.name.push_back(c);
            }
        } else {
            size_t length = k % 33;
            if (length > size - at) length = size - at;
            for (size_t i = 0; i < length; ++i) {
                char c = static_cast<char>(data[at + i]);
                file.name.push_back(c == '/' || c == '\0' ? '_' : c);
            }
            at += length;
        }
        size_t length = 0;
        if (at < size) length = data[at++];
        if (at < size) length |= static_cast<size_t>(data[at++]) << 8;
        if (at < size) length |= static_cast<size_t>(data[at++]) << 16;
        if (length > size - at) length = size - at;
        file.data.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (file.name.empty() || file.name == "." || file.name == "..") continue;
        track.files.push_back(std::move(file));
    }
    return track;
}

// The inverse for seeds: names that are well known are written as their index.
inline std::string pack(const Track& track) {
    std::string out;
    std::string name = track.name.substr(0, 15);
    out.push_back(
        static_cast<char>((track.named_destination ? 0x80 : 0) | (track.check_only ? 0x40 : 0) | name.size()));
    out += name;
    const auto& known = well_known_names();
    for (const File& file : track.files) {
        size_t index = known.size();
        for (size_t i = 0; i < known.size(); ++i) {
            std::string expanded;
            for (char c : known[i]) {
                if (c == '$')
                    expanded += name;
                else
                    expanded.push_back(c);
            }
            if (expanded == file.name) {
                index = i;
                break;
            }
        }
        if (index < known.size()) {
            out.push_back(static_cast<char>(0x80 | index));
        } else {
            std::string short_name = file.name.substr(0, 32);
            out.push_back(static_cast<char>(short_name.size()));
            out += short_name;
        }
        size_t length = file.data.size() < 0xffffff ? file.data.size() : 0xffffff;
        out.push_back(static_cast<char>(length & 0xff));
        out.push_back(static_cast<char>((length >> 8) & 0xff));
        out.push_back(static_cast<char>(length >> 16));
        out.append(file.data, 0, length);
    }
    return out;
}

}  // namespace track_pack
