#pragma once
// Starting the program's own threads (a batch's workers, the work ahead's second thread) in one
// place, so that the test build can refuse them as a system at its limit does.

#include <functional>
#include <thread>

namespace trackrev {

// A new thread running `body`; std::system_error when the system refuses one, as std::thread.
std::thread start_thread(std::function<void()> body);

}  // namespace trackrev
