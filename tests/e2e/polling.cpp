// polling.cpp -- waiting for a condition, looked at every 20 ms up to a deadline by the clock.
#include "polling.h"

#include <chrono>
#include <thread>

static void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool wait_until(const std::function<bool()> &holds, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (holds())
            return true;
        if (seconds_since(start) > seconds)
            return false;
        nap();
    }
}
