#include <cstdio>

#include "run/run.h"
#include "support/fatal.h"

int main(int argc, char** argv) {
    try {
        return run_trackrev(argc, argv);
    } catch (const FatalError& error) {
        std::fflush(stdout);
        std::fwrite(error.message.data(), 1, error.message.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
}
