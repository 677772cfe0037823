/*
 * Resets a frame's counters to their defaults; total time, frame count and shared statics survive.
 */
#include <kevra/renderer/statistics.h>

namespace kevra::render {

Statistics::Statics Statistics::statics;

void Statistics::ResetFrameCounters()
{
    double time = total_time;
    int32_t ended = frames;
    *this = Statistics();
    total_time = time;
    frames = ended;
}

} // namespace kevra::render
