/*
 * Gives tests a concrete navigation object whose commands can be read back instead of being
 * carried out. ExecuteCommand sends a command to the router with this object as sender, and the
 * router returns it to ExecuteDispatchedCommand, which stores its text and a copy. That loop works
 * only after Init, which registers the object as both source and handler. The remaining overrides
 * return fixed answers or the values held in the signals.
 */
#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/viewer/playback/navigation_system.h>

#include <sstream>
#include <string>
#include <vector>

namespace kevra::viewer::testing {

// The least edition over the base: commands go through the router to itself and are
// written down; the path position and the focus stay where the test puts them.
class RecordingNavigation final : public NavigationSystemBase {
public:
    using NavigationSystemBase::NavigationSystemBase;
    using NavigationSystemBase::GetAutoplay;
    using NavigationSystemBase::GetMediaPlayer;

    void Init(Scene& scene) override
    {
        NavigationSystemBase::Init(scene);
        // The router drops commands from a sender that is not its source, so without this line
        // nothing would be recorded.
        GetCommandRouter().SetSource(this);
        GetCommandRouter().SetHandlers({ this });
    }
    void ExecuteCommand(const NavigationCommand& command) override { GetCommandRouter().DispatchCommand(this, command); }
    void ExecuteDispatchedCommand(const NavigationCommand& command) override
    {
        std::ostringstream text;
        text << command;
        commands.push_back(text.str());
        // The copy lets a test inspect the payload. Object pointers inside it are not owned, so
        // the scene must still exist when they are followed.
        received.push_back(command);
    }

    PathPosition GetPathPosition() const override { return m_position.Get(); }
    Signal<std::string>& GetFocusObjectIdSignal() override { return m_focusId; }
    PathPosition GetStartPathPosition() const override { return { 0, 0 }; }
    Signal<PathPosition>& GetPathPositionSignal() override { return m_position; }
    void InitializeCamera() override {}
    void SaveState(Json::Value&) const override {}
    void RestoreState(const Json::Value&) override {}
    void PlayVideoObject(ZVideo& video) override { playedVideos.push_back(&video); }
    bool IsMediaActive() const override { return IsVideoActive(); }
    bool HasMediaEnded() const override { return false; }
    ZObject* GetFocusObject() const override { return m_focus.Get(); }
    Signal<ZObject*>& GetFocusObjectSignal() override { return m_focus; }
    void EntityBoundsChanged(const std::vector<SceneEntity*>&) override {}
    // Ignores the position and answers with the visibility the scene has now.
    SceneState GetSceneStateAt(const PathPosition&) override { return GetSceneState(); }
    bool IsEagleActive() const override { return false; }
    ZObject* GetFocusObjectForPathPosition(const PathPosition&) const override { return nullptr; }

    // Changes the object signal alone; the signal with the focus id keeps its value.
    void SetFocus(ZObject* object) { m_focus.Set(object); }

    std::vector<std::string> commands;
    std::vector<NavigationCommand> received;
    std::vector<ZVideo*> playedVideos;

private:
    Signal<PathPosition> m_position { PathPosition(0, 0) };
    Signal<std::string> m_focusId;
    Signal<ZObject*> m_focus { nullptr };
};

} // namespace kevra::viewer::testing
