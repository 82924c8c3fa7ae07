#pragma once
namespace trackrev {

// Process set-up that depends on the platform; main() calls it before anything is printed.
//
// Standard output and standard error carry exactly the bytes written ("\n" stays one byte), so the
// progress text is the same everywhere. On Windows, when the console window was made for this
// process alone (a track folder dropped on the program in Explorer), the program waits for Enter
// before it exits, whatever the outcome, so that the window does not vanish before it can be read.
// Started from a console, or with standard input not a console, it never waits. Elsewhere this does
// nothing. True when the program will wait for Enter.
bool set_up_console();

}  // namespace trackrev
