#pragma once

#include <platform/dispatch/clock.h>

#include <cstddef>

namespace platform::dispatch {

// Gives the heap's free pages back to the system once `delay` has passed (on the current clock)
// since the last of the calls made meanwhile, once for them all: a trim stalls every thread that
// allocates while it walks the heap, so it waits until the work that keeps asking (a sync's
// transfers, one after another) has gone quiet. The allocator keeps what a large piece of work freed
// (an editor window, a sync of a large library) in its arenas, scattered among live blocks where
// it cannot shrink them by itself, and the next piece of work rarely lands on the same pages:
// without this the resident size climbs with every such piece. Called where such work ends; the
// trim runs on the shared background queue, so the thread that asks never waits for it.
void returnFreedMemorySoon(Duration delay = seconds(3));

// Caps the allocator's arenas (the heaps it keeps for threads) at `heapArenaCap()` for the whole
// process. glibc gives each new thread a heap of its own, up to eight a processor, and a heap keeps
// the high-water mark of the work its threads did, in holes between live blocks that no trim gives
// back. The pool's workers take turns at every kind of work (a scroll's decodes and card drawings
// among them), so without a cap each worker's heap grows to the peak of all of it; capped, the
// workers share a few heaps and reuse each other's holes. It holds only if called before the process
// has made more than eight heaps: this library calls it as it loads, before the program's main.
//
// It also fixes the size from which a block is mapped on its own (`largeBlockThreshold()`), so that
// the pages of a large block go back as it is freed whatever was freed before it.
void capHeapArenas();
unsigned heapArenaCap();
std::size_t largeBlockThreshold();

// The same at once, on the calling thread; how many trims have run so far (tests wait on it).
void returnFreedMemoryNow();
std::size_t freedMemoryReturns();

} // namespace platform::dispatch
