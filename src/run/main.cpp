#include <cstdio>

#include "run/run.h"
#include "support/fatal.h"
#include "support/platform_console.h"

using namespace trackrev;

int main(int argc, char** argv) {
    set_up_console();
    try {
        return run_trackrev(argc, argv);
    } catch (const FatalError& error) {
        std::fflush(stdout);
        std::fwrite(error.message.data(), 1, error.message.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
}
