/*
 * Opens one SDL playback device for the process and mixes the added sources into it. Opening
 * happens once under its own lock and fixes the rate and channel count before playback starts.
 * From then on SDL's thread pulls blocks through the callback, which shares the source list with
 * add and remove under a second lock.
 */
#include <platform/media/audio_output.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform::media {

AudioOutput& AudioOutput::shared()
{
    static AudioOutput output;
    return output;
}

AudioOutput::~AudioOutput()
{
    if (m_device)
        SDL_CloseAudioDevice(m_device);
}

namespace {

SDL_AudioDeviceID openDevice(void* self, void (*callback)(void*, Uint8*, int), SDL_AudioSpec& obtained)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioSpec wanted {};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = callback;
    wanted.userdata = self;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    // Undoing the init lets the next attempt initialise audio afresh, which is when SDL reads the
    // driver hint.
    if (!device)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device;
}

} // namespace

bool AudioOutput::open()
{
    std::lock_guard guard(m_openLock);
    // A failed attempt is remembered too, so later calls return false without trying again.
    if (m_tried)
        return m_device != 0;
    m_tried = true;
    SDL_AudioSpec obtained {};
    m_device = openDevice(this, &AudioOutput::callback, obtained);
    if (!m_device) {
        // No sound card or server: the dummy driver still keeps time.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        m_device = openDevice(this, &AudioOutput::callback, obtained);
    }
    if (!m_device)
        return false;
    m_rate = obtained.freq;
    // Only the frequency may differ from what was asked; SDL converts the rest, so this stays 2.
    m_channels = obtained.channels;
    // SDL opens devices paused, so the callback first runs after the rate and channels are set.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void AudioOutput::add(std::shared_ptr<AudioSource> source)
{
    std::lock_guard guard(m_lock);
    m_sources.push_back(std::move(source));
}

void AudioOutput::remove(const AudioSource* source)
{
    // The callback holds this lock for a whole mix, so this waits for a running one to end. A
    // source must therefore not call add or remove from mixInto.
    std::lock_guard guard(m_lock);
    std::erase_if(m_sources, [source](const std::shared_ptr<AudioSource>& s) { return s.get() == source; });
}

void AudioOutput::callback(void* self, unsigned char* stream, int bytes)
{
    auto& output = *static_cast<AudioOutput*>(self);
    // Sources add to what is there, so the block has to start as silence.
    std::memset(stream, 0, static_cast<std::size_t>(bytes));
    // With 2 channels, 8192 bytes are 2048 floats, or 1024 frames.
    const int frames = bytes / static_cast<int>(sizeof(float)) / std::max(1, output.m_channels);
    std::lock_guard guard(output.m_lock);
    for (const std::shared_ptr<AudioSource>& source : output.m_sources)
        source->mixInto(reinterpret_cast<float*>(stream), frames, output.m_channels, output.m_rate);
}

} // namespace platform::media
