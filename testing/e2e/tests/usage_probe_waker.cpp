// A program whose wake-ups and CPU time are known, for the usage probe's test: for each line
// "<threads> <sleeps>" on its input it runs that many threads one after another, each sleeping
// 1 ms that many times and spending 2 ms of its own CPU time before it ends, then writes "done".
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

namespace {

void spendCPU(std::chrono::nanoseconds amount)
{
    auto now = [] {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    };
    for (const auto until = now() + amount; now() < until;) {
    }
}

} // namespace

int main()
{
    for (int threads = 0, sleeps = 0; std::cin >> threads >> sleeps;) {
        for (int i = 0; i < threads; ++i)
            std::thread([sleeps] {
                for (int k = 0; k < sleeps; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                spendCPU(std::chrono::milliseconds(2));
            }).join();
        std::cout << "done" << std::endl;
    }
}
