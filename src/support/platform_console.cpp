#include "support/platform_console.h"

#if defined(_WIN32)

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace trackrev {

namespace {

bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Our console alone, with a window and a keyboard behind standard input. Anything else (a shell's
// console, redirected input, no console at all) means someone else will keep the output.
bool console_is_ours() {
    DWORD ids[2];
    if (::GetConsoleProcessList(ids, 2) != 1) return false;
    HWND window = ::GetConsoleWindow();
    if (window == nullptr) return false;
    // Wine gives a program started from a Unix terminal a console of its own as well, behind a window
    // that is never shown: the terminal keeps the output. (Windows' own hidden console windows, such
    // as a terminal program's, are not looked at: their visibility says nothing there.)
    if (under_wine() && ::IsWindowVisible(window) == 0) return false;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) != 0;
}

// Runs at exit, after main has returned its status, so the status is kept.
void wait_for_enter() {
    std::fflush(stdout);
    // On standard error, so that standard output holds the same text as on any other system.
    std::fputs("\nPress Enter to close this window.\n", stderr);
    std::fflush(stderr);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace

void set_up_console() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    if (console_is_ours()) std::atexit(wait_for_enter);
}

}  // namespace trackrev

#else

namespace trackrev {

void set_up_console() {}

}  // namespace trackrev

#endif
