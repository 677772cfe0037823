#include <platform/reactive/signal.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::reactive::detail {

namespace {

long membarrier(int command)
{
    return ::syscall(__NR_membarrier, command, 0, 0);
}

// Registered once for the process; sandboxes that filter the call leave it unavailable.
bool registerBarrier()
{
    long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}

} // namespace

bool asymmetricBarrierAvailable()
{
    static const bool available = registerBarrier();
    return available;
}

void asymmetricBarrier()
{
    // Only reached once available; should the call fail now, a fence of our own is not enough,
    // so fall back to the older, process-wide command, which is always allowed then.
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
        (void)membarrier(MEMBARRIER_CMD_GLOBAL);
}

} // namespace platform::reactive::detail
