#pragma once
// What the system may refuse that a run must take in its stride, in one place, so that the test
// build can refuse it at will: starting the program's own threads (a batch's workers, the work
// ahead's second thread), and listing a folder.

#include <functional>
#include <string>
#include <thread>

namespace trackrev {

// A new thread running `body`; std::system_error when the system refuses one, as std::thread.
std::thread start_thread(std::function<void()> body);

// Whether the listing of the folder `path` is to fail (EACCES) as though the system refused it:
// never, but in the test build. Asked by list_directory().
bool listing_refused(const std::string& path);

}  // namespace trackrev
