#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

// A picture of a playing video: RGBA rows, top first, without padding.
struct Picture {
    int width = 0;
    int height = 0;
    double seconds = 0; // when it is due
    std::vector<std::uint8_t> rgba;
};

// Plays one media file (a path or a URL libavformat opens): sound through the process's
// sound device, pictures for its owner to show. Opening and decoding run on a thread of the
// player's own, so no call waits for the file or the network. The clock is the sound
// device's while the file has sound, else the wall clock. Calls from one thread at a time.
class Player {
public:
    enum class Status { Empty, Opening, Ready, Failed };

    // `failed` hears, on the player's thread, why a file cannot be played. Without
    // `pictures` a file's video is left undecoded: it is played for its sound. `wallClock`
    // (seconds, the steady clock unless given) paces a file without sound.
    explicit Player(std::function<void(const std::string& why)> failed = {}, bool pictures = true, std::function<double()> wallClock = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces what was loaded; the new file starts paused at its beginning.
    void load(const std::string& location);
    void play();
    void pause();
    // Back to the beginning, neither playing nor paused.
    void stop();
    void seek(double seconds);
    void setVolume(float volume);
    void setLooping(bool looping);

    Status status() const;
    double duration() const;
    double position() const;
    bool isPlaying() const;
    bool isPaused() const;
    bool isLooping() const;
    bool hasEnded() const;
    bool hasVideo() const;

    // The picture due now (the first one until playing starts), or null while there is none.
    // It stays valid and unchanged until the next call; `serial` grows with each new one.
    const Picture* currentPicture(std::uint64_t* serial = nullptr);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::media
