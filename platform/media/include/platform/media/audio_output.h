#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace platform::media {

// Something the sound device plays: it adds its samples (32-bit float, interleaved) into
// the block it is given. Called on the device's own thread.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void mixInto(float* samples, int frames, int channels, int rate) = 0;
};

// The process's one sound device, through SDL2, mixing every source added to it. Opened on
// first use; without a device it falls back to SDL's dummy driver, which consumes samples
// at the device's rate, so players' clocks run on a machine without sound too.
class AudioOutput {
public:
    static AudioOutput& shared();

    // False when not even the dummy driver opens; then nothing is played.
    bool open();
    int rate() const { return m_rate; }
    int channels() const { return m_channels; }

    void add(std::shared_ptr<AudioSource> source);
    // Once this returns, the device thread no longer calls the source.
    void remove(const AudioSource* source);

private:
    AudioOutput() = default;
    ~AudioOutput();
    static void callback(void* self, unsigned char* stream, int bytes);

    std::mutex m_openLock;
    bool m_tried = false;
    unsigned m_device = 0;
    int m_rate = 0;
    int m_channels = 0;
    std::mutex m_lock; // the sources, shared with the device thread
    std::vector<std::shared_ptr<AudioSource>> m_sources;
};

} // namespace platform::media
