/*
 * Lets a host run the kevra engine and its viewer through one object. Create builds the facade in
 * a shared pointer and starts the engine; the host then sets a view and a delegate and opens a
 * document from a path or from XML text. An open asked for before the engine's first ready frame
 * is kept until that frame. Navigation calls pass to the viewer's navigator, and news comes back
 * through the delegate. Call stop last: it ends the engine and drops the viewer, after which
 * navigation does nothing and its getters answer 0 or false.
 */
#pragma once

#include <kevra/bindings/asset_path_generator.h>
#include <kevra/engine/engine.h>
#include <kevra/viewer/viewer_app.h>

#include <platform/base/error.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QVMediaPlayerFactory;

namespace kevra::platform {
class EngineView;
}

namespace kevra::bindings {

// Errors given to a Completion carry this domain and a code from -1 to -3, the negated result of
// the viewer's open.
inline constexpr const char* kQVDezavUradezErrorDomain = "QVDezavUradezErrorDomain";

// Keys of the directories a host hands the facade; each text is its own name.
inline constexpr const char* kQVDezavUradezPathAppRoot = "kQVDezavUradezPathAppRoot";
inline constexpr const char* kQVDezavUradezPathResources = "kQVDezavUradezPathResources";
inline constexpr const char* kQVDezavUradezPathDocuments = "kQVDezavUradezPathDocuments";
inline constexpr const char* kQVDezavUradezPathAppData = "kQVDezavUradezPathAppData";
inline constexpr const char* kQVDezavUradezPathCache = "kQVDezavUradezPathCache";
inline constexpr const char* kQVDezavUradezPathTemporary = "kQVDezavUradezPathTemporary";

// Both numbers start at 0. Note that goToActionIndex takes the same pair in the other order,
// action first.
struct QVPathPosition {
    int32_t step = 0;
    int32_t action = 0;
    bool operator==(const QVPathPosition&) const = default;
};

// The numbers equal the viewer's own statuses, because ConvertLoadingStatus casts instead of
// mapping; renumbering one here would change its meaning without an error.
enum QVLoadingStatus : int64_t {
    QVLoadingStatusNone = 0,
    QVLoadingStatusDownloadingAssets = 1,
    QVLoadingStatusLoadingAssets = 2,
    QVLoadingStatusProcessingAssets = 3,
    QVLoadingStatusLoaded = 4,
};

// Values 0 to 4 pass; any other is a programming error.
QVLoadingStatus ConvertLoadingStatus(viewer::LoadingStatus status);

class QVDezavUradez;

// Told, on the main thread, what the viewer does.
class QVDezavUradezDelegate {
public:
    virtual ~QVDezavUradezDelegate() = default;
    virtual void didChangeLoadingStatus(QVDezavUradez& facade, QVLoadingStatus status) = 0;
    virtual void didNavigateToPathPosition(QVDezavUradez& facade, QVPathPosition position) = 0;
    // Called only when a transition becomes active; its end is not reported.
    virtual void didBeginTransition(QVDezavUradez& facade) = 0;
    virtual void didEnableUpNavigation(QVDezavUradez& facade, bool enabled) = 0;
};

class QVUserActivityTracker {
public:
    virtual ~QVUserActivityTracker() = default;
    virtual void userActivityReceived(int64_t type) = 0;
};

// What a host embeds: it starts the engine with the viewer application, opens one kevra,
// forwards navigation and thumbnails, and reports back through a delegate and an activity
// tracker. Held in a shared pointer: the viewer's observers hold it weakly.
class QVDezavUradez final : public std::enable_shared_from_this<QVDezavUradez> {
public:
    using Paths = std::map<std::string, std::string>;
    using Completion = std::function<void(const std::optional<::platform::base::Error>&)>;
    using ViewerFactory = std::function<std::unique_ptr<viewer::IViewerApp>()>;

    // Starts the engine; the facade is answered even when the engine did not start.
    static std::shared_ptr<QVDezavUradez> Create(const Paths& paths, const std::optional<std::string>& configFile,
        const std::optional<std::string>& configData, IEngine& engine = Engine::Get(), ViewerFactory factory = {});
    ~QVDezavUradez();
    QVDezavUradez(const QVDezavUradez&) = delete;
    QVDezavUradez& operator=(const QVDezavUradez&) = delete;

    // Create has already tried to start the engine, so a view set here gets its render window
    // connected at once, if the engine started.
    void setCoreEngineView(std::shared_ptr<platform::EngineView> view);
    const std::shared_ptr<platform::EngineView>& coreEngineView() const { return m_view; }

    // A later open replaces an earlier one that still waits, so only the last one runs at the
    // first ready frame. An empty completion is allowed.
    void openKevraAtPath(const std::string& path, const std::string& oid, std::shared_ptr<QVAssetPathGenerator> generator,
        Completion completion);
    void openKevraWithXML(const std::string& xml, const std::string& oid, std::shared_ptr<QVAssetPathGenerator> generator,
        Completion completion);

    // These calls need a navigator, which the viewer has once a document is open. Without one they
    // are ignored.
    void goToOverview();
    void zoomIn();
    void zoomOut();
    void goToNextPathStep();
    void goToPreviousPathStep();
    void goToActionIndex(int32_t action, int32_t step);
    void goUp();
    int32_t numberOfActionsAtPathStep(int32_t step) const;
    bool hasVoiceoverOnStep(int32_t step) const;
    int32_t pathLength() const;
    int32_t currentPathStep() const;
    int32_t currentActionIndex() const;
    int32_t startPathStep() const;
    int32_t startActionIndex() const;
    // The interval is cut to whole milliseconds: 2.5 seconds become 2500, and 0.0019 becomes 1.
    void startAutoplayWithInterval(double seconds);
    void startAutoplayWithVoiceover();
    void stopAutoplay();
    bool isAutoplayActive() const;
    double autoplayInterval() const;
    // The buffer pointer is passed on uncopied, so it must stay valid until the handler is told.
    // Without a viewer the handler is not called.
    void generateThumbnailForPathPosition(QVPathPosition position, unsigned char* buffer, uint32_t width, uint32_t height,
        std::function<void(bool)> handler);
    QVLoadingStatus loadingStatus() const;
    // Blocks while it runs the engine until the engine accepts the quit event.
    void stop();

    void setDelegate(std::weak_ptr<QVDezavUradezDelegate> delegate) { m_delegate = std::move(delegate); }
    void setUserActivityTracker(std::weak_ptr<QVUserActivityTracker> tracker);
    const Paths& paths() const { return m_paths; }
    const std::optional<std::string>& configFile() const { return m_configFile; }
    const std::optional<std::string>& configData() const { return m_configData; }
    bool isEngineInitialized() const { return m_engineInitialized; }
    // Null after stop; the facade keeps ownership.
    viewer::IViewerApp* viewer() const { return m_viewer.get(); }

private:
    QVDezavUradez(const Paths& paths, const std::optional<std::string>& configFile, const std::optional<std::string>& configData,
        IEngine& engine);
    // Kept apart from the constructor because weak_from_this yields an empty pointer until a
    // shared pointer owns the object.
    void Start(const ViewerFactory& factory);
    void Open(const std::optional<std::string>& path, const std::optional<std::string>& xml, const std::string& oid,
        std::shared_ptr<QVAssetPathGenerator> generator, Completion completion);
    void OnEngineReady();
    std::unique_ptr<viewer::IAssetPathGenerator> Adapter(const std::shared_ptr<QVAssetPathGenerator>& generator,
        const std::optional<std::string>& document) const;
    viewer::INavigator* Navigator() const;
    std::shared_ptr<QVDezavUradezDelegate> Delegate() const { return m_delegate.lock(); }

    // Not owned: the engine must outlive the facade.
    IEngine& m_engine;
    std::unique_ptr<viewer::IViewerApp> m_viewer;
    std::shared_ptr<platform::EngineView> m_view;
    bool m_engineInitialized = false;
    // Weak, so the host must keep its delegate alive; an expired one is simply not told.
    std::weak_ptr<QVDezavUradezDelegate> m_delegate;
    std::weak_ptr<QVUserActivityTracker> m_tracker;
    Paths m_paths;
    std::optional<std::string> m_configFile;
    std::optional<std::string> m_configData;
    // The open waiting for, or last run in, an engine-ready frame; it runs again at a restart.
    std::function<void()> m_openWork;
    bool m_engineReady = false;
    std::shared_ptr<QVMediaPlayerFactory> m_mediaPlayers; // the engine's player hook holds it weakly
};

} // namespace kevra::bindings
