#pragma once
namespace trackrev {

// Process set-up that depends on the platform; main() calls it before anything is printed.
//
// Standard output and standard error carry exactly the bytes written ("\n" stays one byte), so the
// progress text is the same everywhere. On Windows, when the console window was made for this
// process alone (a track folder dropped on the program in Explorer), the program waits for Enter
// before it exits, whatever the outcome, so that the window does not vanish before it can be read.
// Started from a console, or with standard input not a console, it never waits. Elsewhere this does
// nothing.
void set_up_console();

// Whether the program was started with a console window of its own (by a drop in Explorer, on
// Windows; never elsewhere), as set_up_console() found it: then it waits for Enter at exit.
bool started_by_drop();

// The processor cores this process may run on (its affinity, where the system has one): what a
// batch runs side by side by default. At least 1.
unsigned processor_cores();

// Whether standard error is a terminal (a console window, on Windows), not a pipe or a file.
bool standard_error_is_terminal();

}  // namespace trackrev
