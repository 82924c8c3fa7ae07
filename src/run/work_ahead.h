#pragma once
// What a run does ahead of its turn: files converted on a second thread, and files written early
// while the run waits for it. Either may be absent; the run then does that work in its turn.

#include <functional>

namespace trackrev {

class FilesAhead;
class EarlyFiles;

struct WorkAhead {
    FilesAhead* converted = nullptr;
    EarlyFiles* early = nullptr;

    // What the run does while it waits for the second thread: the next early file, while there is one.
    std::function<bool()> meanwhile() const;
};

}  // namespace trackrev
