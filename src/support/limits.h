#pragma once
// What the system may refuse, or a source may do, that a run must take in its stride, in one
// place, so that the test build can make it happen at will: starting the program's own threads (a
// batch's workers, the work ahead's second thread), listing a folder, making a new file, a copied
// source that grows while it is read, and a conversion ahead that takes its time.

#include <functional>
#include <string>
#include <thread>

namespace trackrev {

// A new thread running `body`; std::system_error when the system refuses one, as std::thread.
std::thread start_thread(std::function<void()> body);

// Whether the listing of the folder `path` is to fail (EACCES) as though the system refused it:
// never, but in the test build. Asked by list_directory().
bool listing_refused(const std::string& path);

// Whether making the new file `path` is to fail (ENOSPC): never, but in the test build. Asked by
// OutputFile::open().
bool creating_refused(const std::string& path);

// Called once a copied source is open: in the test build, may make it grow by a byte.
void copied_source_opened(const std::string& path);

// Called by the work ahead as it begins to convert a track model: in the test build, may hold it
// there a while, so that the run surely comes to the file while it is still being converted.
void conversion_ahead_begins();

}  // namespace trackrev
