#include <gtest/gtest.h>

#include <thread>

#include "support/limits.h"

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

using namespace trackrev;

// A thread begins away from the processor of the thread that started it, and runs its body with
// every processor of the process allowed again: a narrower set would make it wait for one core.
TEST(StartThread, RunsItsBodyWithTheProcessorsOfTheProcess) {
    bool ran = false;
#if defined(__linux__)
    cpu_set_t process, own;
    ASSERT_EQ(::sched_getaffinity(::getpid(), sizeof process, &process), 0);
    std::thread thread = start_thread([&] {
        ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
        ran = true;
    });
    thread.join();
    EXPECT_TRUE(CPU_EQUAL(&own, &process));
#else
    std::thread thread = start_thread([&] { ran = true; });
    thread.join();
#endif
    EXPECT_TRUE(ran);
}
