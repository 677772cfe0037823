/*
 * Stands in for the platform's media player so that tests can read back which calls reached it.
 * The factory hands out players that append to the factory's own log, so calls made on several
 * players end up in one list, in call order. Players hold that log by reference, and the factory
 * must therefore outlive them.
 */
#pragma once

#include <kevra/engine/host_hooks.h>

#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer::testing {

// A platform player whose visibility and playing state follow what it is told.
class ScriptedPlayer final : public QVPlatformMediaPlayer {
public:
    explicit ScriptedPlayer(std::vector<std::string>& log) : m_log(log) {}
    void load(const std::string& url) override { m_log.push_back("load " + url); }
    void play() override { m_log.push_back("play"), playing = true; }
    // Changes the state without a log entry, so a pause shows only through isPlaying(); isPaused()
    // stays false even then.
    void pause() override { playing = false; }
    void stop() override { m_log.push_back("stop"), playing = false; }
    void seekTo(double) override {}
    double duration() const override { return 0; }
    double position() const override { return 0; }
    bool hasEnded() const override { return false; }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return false; }
    bool isLooping() const override { return false; }
    bool isVisible() const override { return visible; }
    void setVolume(float) override {}
    void setLooping(bool) override {}
    void show() override { m_log.push_back("show"), visible = true; }
    void hide() override { m_log.push_back("hide"), visible = false; }

    bool playing = false, visible = false;

private:
    std::vector<std::string>& m_log;
};

class ScriptedFactory final : public QVMediaPlayerFactory {
public:
    std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int type) override
    {
        kinds.push_back(type);
        return std::make_shared<ScriptedPlayer>(log);
    }
    std::vector<std::string> log;
    // Records the requested type of each player, in order of creation.
    std::vector<int> kinds;
};

} // namespace kevra::viewer::testing
