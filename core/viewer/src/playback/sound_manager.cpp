/*
 * Plays sounds on channels that can be used before their audio has arrived. RegisterSounds
 * requests each asset, and its completion records the track and then replays what the channels
 * waiting for that track have queued. A channel runs an action at once if it has a player and
 * otherwise stores it, so callers can load, play and seek in any state. The manager owns channels,
 * tracks and pending requests, and saves channels by slot number, which is why slots are emptied
 * but not removed one by one.
 */
#include <kevra/viewer/playback/sound_manager.h>

#include <kevra/engine/host_interface.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/file_system.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/scene/components.h>

#include <core/kdom/model.h>

#include <algorithm>

namespace kevra::viewer {

namespace {
constexpr MediaPlayer::Type kSoundPlayer = 3;
}

// Channels.

void SoundChannel::Load(const std::string& trackId)
{
    m_trackId = trackId;
    if (m_manager.ContainsTrack(trackId)) {
        LoadSound();
        return;
    }
    // The track is not there yet: an earlier track's player must not take the load now and
    // leave the registration nothing to run.
    m_player.reset();
    // This becomes the entry that creates the player, so actions queued after it, such as Play,
    // find a player when the queue is replayed in order.
    DoAction([](SoundChannel& channel) { channel.LoadSound(); });
}

void SoundChannel::LoadSound()
{
    std::shared_ptr<HostInterface> host = Services().Get<HostInterface>();
    m_player = host ? host->CreateMediaPlayer(kSoundPlayer) : nullptr;
    if (!m_player)
        return;
    // GetTrackURL throws for an unknown id, so the track is checked first. The volume is applied
    // here because a new player knows nothing of the channel's or the master volume.
    if (m_manager.ContainsTrack(m_trackId)) {
        m_player->Load(m_manager.GetTrackURL(m_trackId));
        UpdateChannelVolume();
    }
}

// Runs the action now or keeps it for ExecuteDeferredActions. A stored action can run long after
// the call that made it, so the lambdas capture their arguments by value and take the channel as a
// parameter.
void SoundChannel::DoAction(const Action& action)
{
    if (m_player)
        action(*this);
    else
        m_deferred.push_back(action);
}

void SoundChannel::Play()
{
    DoAction([](SoundChannel& channel) {
        // The player is tested again inside the action, because on replay the host may have failed
        // to create one. The other actions check for the same reason.
        if (channel.m_player && !channel.m_player->IsPlaying())
            channel.m_player->Play();
    });
}

void SoundChannel::Pause()
{
    DoAction([](SoundChannel& channel) {
        if (channel.m_player)
            channel.m_player->Pause();
    });
}

void SoundChannel::Stop()
{
    DoAction([](SoundChannel& channel) {
        if (channel.m_player)
            channel.m_player->Stop();
    });
}

void SoundChannel::SeekTo(int milliseconds)
{
    DoAction([milliseconds](SoundChannel& channel) {
        if (channel.m_player)
            channel.m_player->SeekTo(milliseconds);
    });
}

void SoundChannel::SetLooping(bool looping)
{
    // Deferred like the rest, so a channel restored before its track arrives still loops.
    DoAction([looping](SoundChannel& channel) {
        if (channel.m_player)
            channel.m_player->SetLooping(looping);
    });
}

void SoundChannel::SetChannelVolume(float volume)
{
    m_channelVolume = volume;
    UpdateChannelVolume();
}

void SoundChannel::UpdateChannelVolume()
{
    DoAction([](SoundChannel& channel) {
        // The volume is read when the action runs, not when it is queued, so a deferred update
        // applies the latest master and channel values.
        if (channel.m_player)
            channel.m_player->SetVolume(channel.GetMixedVolume());
    });
}

// The two volumes multiply: a master of 0.5 and a channel at 0.8 give the player 0.4.
float SoundChannel::GetMixedVolume() const { return m_manager.GetMasterVolume() * m_channelVolume; }
int SoundChannel::GetPosition() const { return m_player ? m_player->GetPosition() : 0; }
bool SoundChannel::IsPlaying() const { return m_player && m_player->IsPlaying(); }
bool SoundChannel::IsPaused() const { return m_player && m_player->IsPaused(); }
bool SoundChannel::IsLooping() const { return m_player && m_player->IsLooping(); }

// Returns the channel to its unused state. The queue is cleared too, or actions meant for the old
// track would be replayed on the next one.
void SoundChannel::Release()
{
    m_trackId.clear();
    m_player.reset();
    m_deferred.clear();
    m_channelVolume = 1.0f;
}

void SoundChannel::ExecuteDeferredActions()
{
    // The queue is moved out before it runs. If no player could be created, an action that calls
    // DoAction appends to m_deferred, which would invalidate the iteration if the loop ran over
    // that vector itself.
    std::vector<Action> actions;
    actions.swap(m_deferred);
    for (const Action& action : actions)
        action(*this);
}

void SoundChannel::SaveChannelState(Json::Value& value) const
{
    if (!m_player) {
        // Null marks a channel that has no player; LoadChannelState ignores anything that is not
        // an object, so restoring it changes nothing.
        value = Json::Value();
        return;
    }
    value = Json::Value(Json::objectValue);
    value["track_id"] = m_trackId;
    value["is_playing"] = m_player->IsPlaying();
    value["is_paused"] = m_player->IsPaused();
    value["is_looping"] = m_player->IsLooping();
    value["position"] = m_player->GetPosition();
    // The channel's own volume is stored, not the mixed one. The master is saved separately, and
    // saving the product would apply it twice on restore.
    value["volume"] = m_channelVolume;
}

void SoundChannel::LoadChannelState(const Json::Value& value)
{
    if (!value.isObject())
        return;
    const std::string trackId = value["track_id"].isString() ? value["track_id"].asString() : "";
    if (trackId.empty())
        return;
    const bool playing = value["is_playing"].isBool() && value["is_playing"].asBool();
    const bool paused = value["is_paused"].isBool() && value["is_paused"].asBool();
    const bool looping = value["is_looping"].isBool() && value["is_looping"].asBool();
    const int position = value["position"].isNumeric() ? value["position"].asInt() : 0;
    const float volume = value["volume"].isNumeric() ? value["volume"].asFloat() : 0.0f;
    Load(trackId);
    SetLooping(looping);
    // A paused sound must be started before it can be paused at its place: paused at 42000 becomes
    // Play, SeekTo(42000), Pause. A sound that was neither playing nor paused is loaded without
    // its position. If the track has not arrived, the same calls are queued in this order.
    if (playing || paused) {
        Play();
        SeekTo(position);
    }
    if (paused)
        Pause();
    SetChannelVolume(volume);
}

// Manager.

SoundManager::SoundManager() = default;

SoundManager::~SoundManager()
{
    // Requests first, so no completion can arrive while the rest goes.
    m_pending.clear();
    m_tracks.clear();
    m_channels.clear();
}

ISoundChannel* SoundManager::CreateChannel()
{
    m_channels.push_back(std::make_unique<SoundChannel>(*this));
    // The channel stays owned by the manager; the returned pointer is valid until RemoveChannel,
    // Reset or the manager's destruction.
    return m_channels.back().get();
}

ISoundChannel* SoundManager::CreateChannel(const std::string& trackId)
{
    ISoundChannel* channel = CreateChannel();
    channel->Load(trackId);
    return channel;
}

void SoundManager::RemoveChannel(ISoundChannel* channel)
{
    for (auto& slot : m_channels) {
        if (slot.get() == channel) {
            // The slot is emptied but kept, so later channels keep their index and a saved state
            // still matches them.
            slot.reset();
            return;
        }
    }
}

void SoundManager::RegisterSounds(const std::vector<const tinykdom2::Sound*>& sounds, AssetManager& assets)
{
    for (const tinykdom2::Sound* sound : sounds) {
        if (!sound)
            continue;
        const std::string audioType = sound->GetAudioType() ? sound->GetAudioType()->str() : "";
        const int duration = int(sound->GetMediaLength());
        // The callback holds this, so the request must not outlive the manager; keeping it in
        // m_pending ensures that. GetSound receives the request by reference, and the unique_ptr
        // keeps its address fixed while the vector grows.
        m_pending.push_back(std::make_unique<AssetRequest>([this, duration](const AssetInfo& info, bool success) {
            if (!success)
                return;
            std::string location = info.streaming ? info.url : FileSystem::Get().BuildOSPath(info.localPath);
            // The track must be recorded before the queues are replayed, because LoadSound looks
            // it up. If the id is already known, emplace keeps the first entry.
            m_tracks.emplace(info.id, TrackInfo { location, duration });
            ExecuteDeferredActions(info.id);
        }));
        assets.GetSound(MediaAssetComponent(*sound), audioType, *m_pending.back());
    }
}

void SoundManager::SetMasterVolume(float volume)
{
    m_masterVolume = volume;
    for (auto& channel : m_channels) {
        if (channel)
            channel->UpdateChannelVolume();
    }
}

void SoundManager::Pause()
{
    for (auto& channel : m_channels) {
        if (channel)
            channel->Pause();
    }
}

void SoundManager::Resume()
{
    for (auto& channel : m_channels) {
        // Only channels whose player reports a pause are started, so stopped sounds stay stopped.
        if (channel && channel->IsPaused())
            channel->Play();
    }
}

void SoundManager::SaveState(Json::Value& state) const
{
    state["master_volume"] = m_masterVolume;
    bool any = std::any_of(m_channels.begin(), m_channels.end(), [](const auto& channel) { return channel != nullptr; });
    if (!any)
        return;
    Json::Value& sounds = state["sounds"];
    sounds = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        // The slot number is used as the array index, and JsonCpp fills skipped positions with
        // null. With slot 1 of 3 removed, the saved array holds entries 0 and 2 and a null between
        // them.
        if (m_channels[i])
            m_channels[i]->SaveChannelState(sounds[Json::ArrayIndex(i)]);
    }
}

void SoundManager::RestoreState(const Json::Value& state)
{
    if (!state.isObject())
        return;
    // Set before the channels are restored, because each restored channel mixes the master volume
    // into its own.
    if (state["master_volume"].isNumeric())
        m_masterVolume = state["master_volume"].asFloat();
    const Json::Value& sounds = state["sounds"];
    // Restores into channels that already exist and creates none, so they must have been created
    // in the same order as when the state was saved. A slot without a saved entry gets the shared
    // null value and stays as it is.
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        if (!m_channels[i])
            continue;
        const Json::Value& element = sounds.isArray() && i < sounds.size() ? sounds[Json::ArrayIndex(i)] : Json::Value::nullSingleton();
        m_channels[i]->LoadChannelState(element);
    }
}

int SoundManager::GetTrackDuration(const std::string& trackId) const
{
    auto found = m_tracks.find(trackId);
    return found == m_tracks.end() ? 0 : found->second.duration;
}

// Throws std::out_of_range for an unknown id, so callers check ContainsTrack first, as LoadSound
// does.
std::string SoundManager::GetTrackURL(const std::string& trackId) const { return m_tracks.at(trackId).url; }

void SoundManager::Reset()
{
    m_pending.clear();
    m_channels.clear();
    m_tracks.clear();
}

void SoundManager::ExecuteDeferredActions(const std::string& trackId)
{
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i] && m_channels[i]->GetTrackId() == trackId)
            m_channels[i]->ExecuteDeferredActions();
    }
}

} // namespace kevra::viewer
