#include <platform/reactive/signal.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace platform::reactive::detail {

namespace {

// What the bias holds once no thread can take it any more.
const void* const kNoBias = &kNoBias;

// The process registers once for the expedited barrier; without it the gates are never biased.
bool asymmetricBarrierAvailable()
{
    static const bool available = [] {
        long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0
            && syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return available;
}

// Every running thread of the process passes a full memory barrier before this returns, so a
// plain store the biased thread made is seen here, and the biased thread's next load sees what
// was stored here before.
void heavyBarrier()
{
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        syscall(__NR_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
}

} // namespace

void ReentrantGate::lockUnbiased(const void* self)
{
    if (m_bias.load(std::memory_order_relaxed) == nullptr && claimBias(self)) {
        lock();
        return;
    }
    if (m_revocation.load(std::memory_order_acquire) != kRevoked)
        revokeBias();
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return;
    }
    if (!tryTake())
        waitAndTake();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

bool ReentrantGate::claimBias(const void* self)
{
    if (m_revocation.load(std::memory_order_relaxed) != kBiased || !asymmetricBarrierAvailable())
        return false;
    const void* none = nullptr;
    return m_bias.compare_exchange_strong(none, self, std::memory_order_acquire);
}

void ReentrantGate::revokeBias()
{
    const void* bias = nullptr;
    if (m_bias.compare_exchange_strong(bias, kNoBias, std::memory_order_acq_rel) || bias == kNoBias) {
        // No thread ever had the bias, and none can take it now.
        m_revocation.store(kRevoked, std::memory_order_release);
        return;
    }
    int expected = kBiased;
    m_revocation.compare_exchange_strong(expected, kRevoking, std::memory_order_relaxed);
    heavyBarrier();
    // The biased thread is out as soon as its delivery returns: yield to it, and sleep if that
    // takes long.
    for (int turn = 0; m_biasInside.load(std::memory_order_acquire); ++turn) {
        if (turn < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    m_revocation.store(kRevoked, std::memory_order_release);
}

void ReentrantGate::waitAndTake()
{
    std::unique_lock lock(m_sleep);
    m_waiters.fetch_add(1);
    while (!tryTake())
        m_left.wait_for(lock, std::chrono::milliseconds(1));
    m_waiters.fetch_sub(1);
}

} // namespace platform::reactive::detail
