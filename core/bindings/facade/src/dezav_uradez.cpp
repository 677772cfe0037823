/*
 * Starts the engine, opens documents in the viewer and relays calls and events between the two and
 * the host. Start fills the engine's parameters, installs the ready hook and only then starts the
 * engine. Open packs the whole opening into a closure in m_openWork, which runs at once when the
 * engine is ready and otherwise from OnEngineReady. That closure opens the document, subscribes to
 * the navigator's signals and tells the completion. Callbacks that lead back to the facade hold it
 * weakly, so neither the engine nor the viewer keeps it alive, and the viewer is released only
 * after the engine has shut down.
 */
#include <kevra/bindings/dezav_uradez.h>

#include <kevra/media/linux_media_player.h>

#include <kevra/bindings/asset_path_generator.h>
#include <kevra/engine/configuration.h>
#include <kevra/engine/engine_view.h>
#include <kevra/engine/event.h>
#include <kevra/engine/platform.h>
#include <kevra/media/linux_media_player.h>
#include <kevra/viewer/playback/navigation_system.h>

#include <platform/base/assert.h>

#include <cstdio>

namespace kevra::bindings {

namespace {

// A key the host left out gives an empty string, so a missing folder and an empty one look the
// same to the engine.
std::string PathFor(const QVDezavUradez::Paths& paths, const char* key)
{
    auto found = paths.find(key);
    return found == paths.end() ? std::string() : found->second;
}

} // namespace

QVLoadingStatus ConvertLoadingStatus(viewer::LoadingStatus status)
{
    // The range check makes the cast valid: 4 becomes QVLoadingStatusLoaded, while 7 or -1 falls
    // through to the assertion.
    if (status >= 0 && status <= 4)
        return static_cast<QVLoadingStatus>(status);
    char message[64];
    std::snprintf(message, sizeof message, "Unknown LoadingStatus: %d", status);
    KEVRA_ASSERT(status >= 0 && status <= 4, message);
    return QVLoadingStatusNone;
}

std::shared_ptr<QVDezavUradez> QVDezavUradez::Create(const Paths& paths, const std::optional<std::string>& configFile,
    const std::optional<std::string>& configData, IEngine& engine, ViewerFactory factory)
{
    // The constructor is private, so make_shared cannot reach it. The shared pointer has to exist
    // before Start, which takes weak pointers to the facade.
    std::shared_ptr<QVDezavUradez> facade(new QVDezavUradez(paths, configFile, configData, engine));
    facade->Start(factory);
    return facade;
}

QVDezavUradez::QVDezavUradez(const Paths& paths, const std::optional<std::string>& configFile,
    const std::optional<std::string>& configData, IEngine& engine)
    : m_engine(engine), m_paths(paths), m_configFile(configFile), m_configData(configData)
{
}

QVDezavUradez::~QVDezavUradez() = default;

void QVDezavUradez::Start(const ViewerFactory& factory)
{
    // An empty factory selects the real viewer; tests pass one that builds a fake. The viewer must
    // exist before the engine starts, as the engine is given a pointer to it.
    m_viewer = factory ? factory() : viewer::CreateViewerApp({});
    // The viewer's videos and sounds play through this platform's players while the facade
    // lives, unless the host registered players of its own.
    if (!QVCoreEngineMediaPlayer::mediaPlayerFactory())
        m_mediaPlayers = media::InstallMediaPlayerFactory();
    EngineInitParams params;
    // Defaults for a host without configuration: the default path and an empty JSON object. Each
    // is replaced below only when the host gave its counterpart.
    params.config_file = Path(DEFAULT, "");
    params.config_data = Json::Value(Json::objectValue);
    params.init_foundation = true;
    params.file_system_paths.appRoot = PathFor(m_paths, kQVDezavUradezPathAppRoot);
    params.file_system_paths.resources = PathFor(m_paths, kQVDezavUradezPathResources);
    params.file_system_paths.documents = PathFor(m_paths, kQVDezavUradezPathDocuments);
    params.file_system_paths.appData = PathFor(m_paths, kQVDezavUradezPathAppData);
    params.file_system_paths.cache = PathFor(m_paths, kQVDezavUradezPathCache);
    params.file_system_paths.temporary = PathFor(m_paths, kQVDezavUradezPathTemporary);
    // The host's file name is resolved against the resources location, so "viewer.json" becomes
    // Path(RESOURCES, "viewer.json").
    if (m_configFile)
        params.config_file = Path(RESOURCES, *m_configFile);
    if (m_configData)
        params.config_data = ParseConfigDataString(*m_configData);
    // The platform start reads the screen when the engine starts the foundation.
    platform::SetDisplayMetricsSource(&platform::DesktopDisplayMetrics);
    // Installed before the engine starts, so that the facade knows its first ready frame.
    std::weak_ptr<QVDezavUradez> weak = weak_from_this();
    // The hook can outlast the facade, so it locks the weak pointer at each call and does nothing
    // once the facade is gone.
    platform::CallOnEngineReady([weak] {
        if (std::shared_ptr<QVDezavUradez> self = weak.lock())
            self->OnEngineReady();
    });
    // The engine gets a plain pointer while m_viewer keeps ownership, which is why stop shuts the
    // engine down before it resets the viewer.
    m_engineInitialized = m_engine.InitWithApplication(params, m_viewer.get());
}

// The flag is set before the work runs and stays set, so later opens no longer wait. The work is
// kept after it ran, so the next ready frame opens the same document again and calls its
// completion again.
void QVDezavUradez::OnEngineReady()
{
    m_engineReady = true;
    if (m_openWork)
        m_openWork();
}

void QVDezavUradez::setCoreEngineView(std::shared_ptr<platform::EngineView> view)
{
    m_view = std::move(view);
    // A null view, or an engine that did not start, leaves the engine untouched. Otherwise the
    // render window is handed over before the view is told that the engine is ready.
    if (m_view && m_engineInitialized) {
        m_engine.SetRenderWindow(m_view->GetRenderWindow());
        m_view->SetEngineReady(true);
    }
}

void QVDezavUradez::openKevraAtPath(const std::string& path, const std::string& oid,
    std::shared_ptr<QVAssetPathGenerator> generator, Completion completion)
{
    Open(path, std::nullopt, oid, std::move(generator), std::move(completion));
}

void QVDezavUradez::openKevraWithXML(const std::string& xml, const std::string& oid,
    std::shared_ptr<QVAssetPathGenerator> generator, Completion completion)
{
    Open(std::nullopt, xml, oid, std::move(generator), std::move(completion));
}

// Both public opens end here, and exactly one of path and xml has a value. The strings, generator
// and completion are copied into the closure because it may run long after this call returns, and
// more than once.
void QVDezavUradez::Open(const std::optional<std::string>& path, const std::optional<std::string>& xml, const std::string& oid,
    std::shared_ptr<QVAssetPathGenerator> generator, Completion completion)
{
    std::weak_ptr<QVDezavUradez> weak = weak_from_this();
    m_openWork = [weak, path, xml, oid, completion, generator] {
        // After stop, or once the facade is gone, the work ends here without calling the
        // completion.
        std::shared_ptr<QVDezavUradez> self = weak.lock();
        if (!self || !self->m_viewer)
            return;
        viewer::IViewerApp& app = *self->m_viewer;
        // Subscribed before the document is opened, so that status changes made during the open
        // call reach the delegate too.
        app.GetLoadingStatusSignal().AddObserver(std::make_unique<DynamicObserver<int>>([weak](const int& status) {
            std::shared_ptr<QVDezavUradez> facade = weak.lock();
            if (!facade)
                return;
            // The delegate is looked up at each event, not captured, so one set after the open is
            // still told.
            if (std::shared_ptr<QVDezavUradezDelegate> delegate = facade->Delegate())
                delegate->didChangeLoadingStatus(*facade, ConvertLoadingStatus(status));
        }));
        viewer::DezavUradezInterface::Options options;
        options.logo_type = viewer::LogoType::Document;
        const viewer::DezavUradezInterface::FollowParams follow;
        unsigned result = 0;
        // XML text wins over a path. Its call passes on whatever Adapter returns, which is null
        // without a generator; the path case has a separate overload for that instead.
        if (xml) {
            // Without a generator the viewer's own layout under the default folder is used.
            result = app.OpenFromMemory(*xml, oid, "1", options, follow, self->Adapter(generator, std::nullopt));
        } else if (generator) {
            result = app.OpenFromFile(Path(NONE, path.value_or("")), oid, "1", options, follow, self->Adapter(generator, path));
        } else {
            result = app.OpenFromFile(Path(NONE, path.value_or("")), oid, "1", options, follow);
        }
        std::optional<::platform::base::Error> error;
        // Results 1 to 3 are failures. The cast to long comes before the minus sign because result
        // is unsigned: 2 gives -2, whereas negating it as unsigned would wrap to a huge positive
        // number.
        if (result >= 1 && result <= 3) {
            // On failure the navigator is not subscribed to, even if the viewer still has one.
            error = ::platform::base::Error(kQVDezavUradezErrorDomain, -static_cast<long>(result));
        } else if (viewer::INavigator* navigator = app.GetNavigator()) {
            // The navigator is fetched after the open, since before it there may be none to
            // subscribe to.
            navigator->GetPathPositionSignal().AddObserver(
                std::make_unique<DynamicObserver<viewer::PathPosition>>([weak](const viewer::PathPosition& position) {
                    std::shared_ptr<QVDezavUradez> facade = weak.lock();
                    if (!facade)
                        return;
                    if (std::shared_ptr<QVDezavUradezDelegate> delegate = facade->Delegate())
                        delegate->didNavigateToPathPosition(*facade, QVPathPosition { position.step, position.action });
                }));
            navigator->GetTransitionActiveSignal().AddObserver(std::make_unique<DynamicObserver<bool>>([weak](const bool& active) {
                std::shared_ptr<QVDezavUradez> facade = weak.lock();
                // The signal reports both edges of a transition; the falling one is dropped
                // because the delegate only hears of beginnings.
                if (!facade || !active)
                    return;
                if (std::shared_ptr<QVDezavUradezDelegate> delegate = facade->Delegate())
                    delegate->didBeginTransition(*facade);
            }));
            navigator->GetUpButtonEnabledSignal().AddObserver(std::make_unique<DynamicObserver<bool>>([weak](const bool& enabled) {
                std::shared_ptr<QVDezavUradez> facade = weak.lock();
                if (!facade)
                    return;
                if (std::shared_ptr<QVDezavUradezDelegate> delegate = facade->Delegate())
                    delegate->didEnableUpNavigation(*facade, enabled);
            }));
        }
        if (completion)
            completion(error);
    };
    // Once the engine has had its first ready frame, waiting for a restart would never open.
    if (m_engineReady)
        m_openWork();
}

std::unique_ptr<viewer::IAssetPathGenerator> QVDezavUradez::Adapter(
    const std::shared_ptr<QVAssetPathGenerator>& generator, const std::optional<std::string>& document) const
{
    // Null in, null out: the caller passes the null on, and the viewer then uses its own layout.
    if (!generator)
        return nullptr;
    // The host's answers must stay under its own folders or the document's.
    std::vector<std::string> folders;
    for (const auto& [key, folder] : m_paths) {
        // Folders the host left empty are skipped, so that no empty entry joins the list of
        // permitted ones.
        if (!folder.empty())
            folders.push_back(folder);
    }
    // Only an open from a path adds a folder of its own, the one that holds the document. XML text
    // has no location, so there only the host's folders count.
    if (document) {
        Path directory(NONE, *document);
        directory.StripFileName();
        folders.push_back(directory.GetString());
    }
    return std::make_unique<QVAssetPathGeneratorImpl>(generator, std::move(folders));
}

// Asked anew at each call instead of being stored, because the viewer can change its navigator
// with an open and is gone after stop. Null covers both no viewer and no open document.
viewer::INavigator* QVDezavUradez::Navigator() const { return m_viewer ? m_viewer->GetNavigator() : nullptr; }

void QVDezavUradez::goToOverview()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->GoToOverview();
}

void QVDezavUradez::zoomIn()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->ZoomIn();
}

void QVDezavUradez::zoomOut()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->ZoomOut();
}

void QVDezavUradez::goToNextPathStep()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->Next();
}

void QVDezavUradez::goToPreviousPathStep()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->Previous();
}

void QVDezavUradez::goToActionIndex(int32_t action, int32_t step)
{
    // The order is swapped here: the host gives action then step, PathPosition takes step then
    // action. A call with (4, 3) goes to step 3, action 4.
    if (viewer::INavigator* navigator = Navigator())
        navigator->GoToPath(viewer::PathPosition(step, action));
}

void QVDezavUradez::goUp()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->Up();
}

int32_t QVDezavUradez::numberOfActionsAtPathStep(int32_t step) const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetActionCount(step) : 0;
}

// A viewer without a navigator has no open document, so the viewer itself is not asked. The
// navigator check also covers a null viewer.
bool QVDezavUradez::hasVoiceoverOnStep(int32_t step) const { return Navigator() && m_viewer->HasVoiceoverOnStep(step); }

int32_t QVDezavUradez::pathLength() const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetPathLength() : 0;
}

int32_t QVDezavUradez::currentPathStep() const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetPathPosition().step : 0;
}

int32_t QVDezavUradez::currentActionIndex() const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetPathPosition().action : 0;
}

int32_t QVDezavUradez::startPathStep() const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetStartPathPosition().step : 0;
}

int32_t QVDezavUradez::startActionIndex() const
{
    const viewer::INavigator* navigator = Navigator();
    return navigator ? navigator->GetStartPathPosition().action : 0;
}

void QVDezavUradez::startAutoplayWithInterval(double seconds)
{
    // The navigator counts in whole milliseconds and the cast drops the rest: 2.5 gives 2500, and
    // 0.0019 gives 1.9 and then 1.
    if (viewer::INavigator* navigator = Navigator())
        navigator->StartAutoplay(static_cast<int32_t>(seconds * 1000.0));
}

void QVDezavUradez::startAutoplayWithVoiceover()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->StartAutoplayWithVoiceover();
}

void QVDezavUradez::stopAutoplay()
{
    if (viewer::INavigator* navigator = Navigator())
        navigator->StopAutoplay();
}

bool QVDezavUradez::isAutoplayActive() const
{
    viewer::INavigator* navigator = Navigator();
    return navigator && navigator->IsAutoplayStarted();
}

double QVDezavUradez::autoplayInterval() const
{
    viewer::INavigator* navigator = Navigator();
    // Dividing by 1000.0 keeps the fraction: 2500 milliseconds answer 2.5, where an integer
    // division would answer 2.
    return navigator ? navigator->GetAutoplayInterval() / 1000.0 : 0.0;
}

void QVDezavUradez::generateThumbnailForPathPosition(QVPathPosition position, unsigned char* buffer, uint32_t width, uint32_t height,
    std::function<void(bool)> handler)
{
    if (!m_viewer)
        return;
    m_viewer->GenerateThumbnail(viewer::PathPosition(position.step, position.action), buffer, static_cast<int>(width),
        static_cast<int>(height), [handler](bool ok) {
            // The viewer gets this wrapper in place of the host's handler, so an empty handler is
            // skipped instead of throwing when called.
            if (handler)
                handler(ok);
        });
}

QVLoadingStatus QVDezavUradez::loadingStatus() const
{
    return m_viewer ? ConvertLoadingStatus(m_viewer->GetLoadingStatusSignal().Get()) : QVLoadingStatusNone;
}

void QVDezavUradez::setUserActivityTracker(std::weak_ptr<QVUserActivityTracker> tracker)
{
    m_tracker = std::move(tracker);
    if (!m_viewer)
        return;
    // An empty or dead tracker removes the viewer's callback, so activity no longer reaches the
    // facade.
    if (m_tracker.expired()) {
        m_viewer->SetUserActivityCallback({});
        return;
    }
    std::weak_ptr<QVDezavUradez> weak = weak_from_this();
    m_viewer->SetUserActivityCallback([weak](viewer::UserActivityType type) {
        std::shared_ptr<QVDezavUradez> facade = weak.lock();
        if (!facade)
            return;
        // The member is read at call time, so the tracker set last gets the activity, and one that
        // has died since is skipped.
        if (std::shared_ptr<QVUserActivityTracker> current = facade->m_tracker.lock())
            current->userActivityReceived(type);
    });
}

// The order matters. The quit event has to be queued before the loop, because the loop ends only
// when Update answers false. The engine is then shut down while the viewer it points to still
// exists.
void QVDezavUradez::stop()
{
    platform::Event quit;
    quit.type = platform::kQuit;
    platform::PushEvent(quit);
    while (m_engine.Update()) {
    }
    m_engine.Shutdown();
    platform::SetDisplayMetricsSource(nullptr);
    if (m_view)
        m_view->SetEngineReady(false);
    // Dropped so that a later ready frame has nothing to reopen; this also frees the captured
    // generator and completion.
    m_openWork = nullptr;
    m_viewer.reset();
}

} // namespace kevra::bindings
