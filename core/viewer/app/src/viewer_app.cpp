/*
 * Runs a Viewer through an application's life: initialisation, opening a document, per-frame work,
 * saving state when memory is unloaded, and shutdown. The public open calls converge on
 * OpenInternal, which records the oid and revision that OnUnloadMemory writes out and
 * OnRestoreMemory compares, so a document has to be open again before its state can be restored.
 * Update keeps the last two frame times and OnEndFrame takes the frame duration from them, so
 * Update comes first in a frame. Init loads the settings that the default path generator and the
 * state expiry depend on.
 */
#include <kevra/viewer/viewer_app.h>

#include "json_text.h"

#include <kevra/bindings/kevra_document.h>
#include <kevra/engine/configuration.h>
#include <kevra/engine/host_interface.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/chrono.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/xvg/xvg_model.h>
#include <kevra/viewer/assets/asset_path_generator.h>

namespace kevra::viewer {

namespace {

constexpr int kCacheVersion = 10;
constexpr int kSessionFrames = 3600;

// The path is built on the first call instead of during static initialisation, and later calls
// share that one object.
const Path& CacheDirectory()
{
    static const Path path(CACHE, "kevra-viewer");
    return path;
}

const Path& StatePath()
{
    static const Path path(DEFAULT, "state.json");
    return path;
}

// The returned pointer is borrowed: the local shared_ptr gives up its share on return, so the host
// has to be kept alive by another owner while the pointer is in use.
HostInterface* Host()
{
    std::shared_ptr<HostInterface> host = Services().Get<HostInterface>();
    return host.get();
}

} // namespace

// Scope guard around one load. The session is started before LoadStart is added, so the event
// belongs to the new session, and the destructor adds LoadEnd on whichever path leaves the open
// call, a failed load included.
ViewerApp::DocumentLoadLogger::DocumentLoadLogger(PerformanceLog& log, const std::string& oid) : m_log(log)
{
    m_log.StartSession(PerformanceLog::SessionInfo { oid }, kSessionFrames);
    m_log.AddEvent(PerformanceLog::LoadStart);
}

ViewerApp::DocumentLoadLogger::~DocumentLoadLogger() { m_log.AddEvent(PerformanceLog::LoadEnd); }

// A caller may supply its own viewer. Null is replaced by a default one, so the other methods use
// m_viewer without checking it.
ViewerApp::ViewerApp(const std::map<std::string, std::string>& params, std::unique_ptr<Viewer> viewer)
    : m_params(params), m_viewer(viewer ? std::move(viewer) : std::make_unique<Viewer>())
{
}

ViewerApp::~ViewerApp() = default;

// The value must be exactly "true": "True", "1" and a missing key all give false.
bool ViewerApp::IsParamSet(const char* key) const
{
    auto found = m_params.find(key);
    return found != m_params.end() && found->second == "true";
}

Viewer::InitParams ViewerApp::GetViewerInitParams() const
{
    return Viewer::InitParams { IsParamSet(InitParamKeys::kEnableFollow), IsParamSet(InitParamKeys::kDisableDownloadToTemp) };
}

void ViewerApp::Init()
{
    const ReleaseInfo& release = GetReleaseInfo();
    LogInfo("Native Viewer version %s (%s)", release.version.c_str(), release.revisions.c_str());
    // Done before the viewer is initialised with the same directory further down.
    ValidatedVersionedCacheDir(CacheDirectory(), kCacheVersion);
    m_settings.LoadFromConfiguration(Configuration::Get());
    // SWF graphics, PDF pages and SWF backgrounds are XVG models: the renderer keeps them
    // from here for as long as it runs.
    render::InstallXVGModels(*render::GetRenderer());
    ViewerConfig config;
    config.LoadFromConfiguration(Configuration::Get());
    m_viewer->Init(GetViewerInitParams(), config, CacheDirectory());
    ResetRuntimeReport(m_runtimeReport);
    InitRuntimeReport(m_runtimeReport);
    // The engine starts the application again after a restart: one observer is enough.
    if (m_observingStatus)
        return;
    m_observingStatus = true;
    // Status 3 adds AssetsVisible and sends a status log; status 4 adds AssetsLoaded and completes
    // the timer that OpenInternal started. The callback captures this, so it must not be called
    // after the application is destroyed.
    m_viewer->GetLoadingStatusSignal().AddObserver(std::make_unique<DynamicObserver<int>>([this](const int& status) {
        if (status == 3) {
            m_performanceLog.AddEvent(PerformanceLog::AssetsVisible);
            SendLoadStatusLog("assets_visible");
        } else if (status == 4) {
            m_performanceLog.AddEvent(PerformanceLog::AssetsLoaded);
            m_assetsTimer.Complete();
        }
    }));
}

void ViewerApp::Update(const std::vector<platform::Event>& events, double time)
{
    // A negative time marks that no frame has come yet. Seeding it makes the first step 0: with
    // times 10.0 and 10.25 the steps are 0 and 250 ms.
    if (m_lastUpdateTime < 0)
        m_lastUpdateTime = time;
    m_previousUpdateTime = m_lastUpdateTime;
    m_lastUpdateTime = time;
    // OpenInternal sets the counter back to 0, so the event is logged once per successful open, on
    // the second Update after it. The increment stands first in the condition, so frames are
    // counted even when nothing is open.
    if (++m_frameCounter == 2 && m_opened) {
        m_performanceLog.AddEvent(PerformanceLog::DocumentShown);
        SendLoadStatusLog("document_shown");
    }
    if (StoreRuntimeReport(m_runtimeReport, { (m_lastUpdateTime - m_previousUpdateTime) * 1000.0, m_lastRenderResult }))
        ReportToHostInterface(m_runtimeReport, Host());
    m_viewer->Update(events, m_lastUpdateTime);
    // Handled after the viewer's own update, so the viewer has already received the Escape key in
    // this frame.
    for (const platform::Event& event : events) {
        if (event.type == platform::kKeyDown && event.key == platform::kKeyEscape)
            Terminate();
    }
}

// The second path is the application data root when shared assets are enabled; otherwise both
// paths are the document's directory.
std::unique_ptr<IAssetPathGenerator> ViewerApp::DefaultPathGenerator(const Path& directory) const
{
    const Path shared = m_settings.use_shared_assets ? Path(APPDATA) : directory;
    return std::make_unique<AssetPathGenerator>(directory, shared);
}

unsigned ViewerApp::OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
    const FollowParams& follow)
{
    Path directory = xmlFile;
    directory.StripFileName();
    return OpenFromFile(xmlFile, oid, xmlRevision, options, follow, DefaultPathGenerator(directory));
}

// Returns 1 if the file can't be read, otherwise the viewer's own result, where 0 means success.
// The load logger is created before the file is read, so reading counts towards the load time.
unsigned ViewerApp::OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
    const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator)
{
    LogInfo("Opening Kevra from %s. Oid: \"%s\", xml_revision: %s", ToString(xmlFile).c_str(), oid.c_str(), xmlRevision.c_str());
    DocumentLoadLogger load(m_performanceLog, oid);
    int size = 0;
    std::unique_ptr<unsigned char[]> data = FileSystem::Get().LoadFile(xmlFile, size);
    if (!data) {
        LogError("ViewerApp::OpenFromFile: Couldn't open document file: %s", ToString(xmlFile).c_str());
        return 1;
    }
    // Without a generator of the caller's, assets live beside the document.
    if (!generator) {
        Path directory = xmlFile;
        directory.StripFileName();
        generator = DefaultPathGenerator(directory);
    }
    // Built with an explicit length, because the buffer is not assumed to end in a zero byte.
    const std::string xml(reinterpret_cast<const char*>(data.get()), std::size_t(size));
    return OpenInternal(xml, oid, xmlRevision, options.logo_type, follow, std::move(generator));
}

unsigned ViewerApp::OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
    const FollowParams& follow, const Path& directory)
{
    // This changes the default path of the shared file system, and nothing here puts it back
    // afterwards, even if opening fails.
    FileSystem::Get().SetDefaultPath(directory);
    return OpenFromMemory(xml, oid, xmlRevision, options, follow, DefaultPathGenerator(directory));
}

unsigned ViewerApp::OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
    const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator)
{
    DocumentLoadLogger load(m_performanceLog, oid);
    LogInfo("Opening Kevra from memory. Oid: \"%s\", xml_revision: %s", oid.c_str(), xmlRevision.c_str());
    // There is no document file to take a directory from, so the default root stands in for it.
    if (!generator)
        generator = DefaultPathGenerator(Path(DEFAULT));
    return OpenInternal(xml, oid, xmlRevision, options.logo_type, follow, std::move(generator));
}

unsigned ViewerApp::OpenInternal(const std::string& xml, const std::string& oid, const std::string& xmlRevision, LogoType logo,
    const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator)
{
    // The members below change only after the viewer has accepted the document. After a failure
    // the oid, revision and frame counter keep their former values.
    const unsigned result = m_viewer->OpenFromMemory(xml, oid, logo, follow, m_tracker, std::move(generator));
    if (result != 0)
        return result;
    m_oid = oid;
    m_xmlRevision = xmlRevision;
    m_frameCounter = 0;
    m_opened = true;
    m_assetsTimer.Start();
    return 0;
}

void ViewerApp::OnEndFrame(render::RendererInterface* renderer)
{
    m_viewer->OnEndFrame(renderer);
    const CanvasWindow& canvas = m_viewer->GetCanvasWindow();
    const NavigationSystemBase* navigator = canvas.GetNavigator();
    // Without a navigator there is no path position to record, so the frame is left out of the
    // performance log.
    if (!navigator)
        return;
    PerformanceLog::Frame frame;
    frame.frameTime = static_cast<float>((m_lastUpdateTime - m_previousUpdateTime) * 1000.0);
    frame.camera = canvas.GetCanvasCamera().GetCamera();
    frame.viewport = canvas.GetCanvasViewport();
    frame.position = navigator->GetPathPosition();
    frame.loadingStatus = m_viewer->GetLoadingStatus();
    m_performanceLog.AddFrame(frame);
}

void ViewerApp::OnUnloadMemory()
{
    Json::Value root(Json::objectValue);
    Json::Value app;
    m_viewer->SaveState(app);
    // The viewer's state sits under its own key, apart from the three fields that OnRestoreMemory
    // checks before it passes that state on.
    root["app"] = app;
    root["oid"] = m_oid;
    root["xml_revision"] = m_xmlRevision;
    root["timestamp"] = Chrono::GetTime();
    const std::string text = detail::StyledJson(root);
    if (FileSystem::Get().WriteFile(StatePath(), text.data(), static_cast<int>(text.size())) < static_cast<int>(text.size()))
        LogWarn("ViewerApp::OnUnloadMemory: couldn't write state.json");
}

// Applies the saved state if it belongs to the document now open. A file that fails a check is
// left in place; it is deleted once its state has been handed to the viewer, so the same state
// isn't applied twice.
void ViewerApp::OnRestoreMemory()
{
    int size = 0;
    std::unique_ptr<unsigned char[]> data = FileSystem::Get().LoadFile(StatePath(), size);
    if (!data)
        return;
    std::optional<Json::Value> root = detail::ParseJson(std::string(reinterpret_cast<const char*>(data.get()), std::size_t(size)));
    if (!root) {
        LogWarn("ViewerApp::OnRestoreMemory: could not parse state.json");
        return;
    }
    if (!root->isObject())
        return;
    // A missing key yields a null value, which then fails the isString tests below.
    const Json::Value& oid = (*root)["oid"];
    const Json::Value& revision = (*root)["xml_revision"];
    // The test for an empty oid matters when the open document has none either: the two would
    // compare equal without identifying a document.
    if (!oid.isString() || oid.asString().empty() || oid.asString() != m_oid)
        return;
    if (!revision.isString() || revision.asString() != m_xmlRevision)
        return;
    if (m_settings.state_expires) {
        const Json::Value& stamp = (*root)["timestamp"];
        // With an expiry time of 600, a stamp of 1000 is accepted at 1500 (500 old) and refused at
        // 1700 (700 old). An age equal to the limit still passes.
        if (!stamp.isNumeric() || Chrono::GetTime() - stamp.asDouble() > double(m_settings.state_expire_time))
            return;
    }
    m_viewer->LoadState((*root)["app"]);
    FileSystem::Get().Delete(StatePath());
}

void ViewerApp::Shutdown()
{
    m_assetsTimer.Reset();
    // The last report goes out before the viewer is shut down.
    ReportToHostInterface(m_runtimeReport, Host());
    m_viewer->Shutdown();
    // With the oid cleared, OnRestoreMemory finds no match until another document is opened.
    m_oid.clear();
    m_xmlRevision.clear();
}

std::unique_ptr<IViewerApp> CreateViewerApp(const std::map<std::string, std::string>& params) { return std::make_unique<ViewerApp>(params); }

// The caller owns the returned object and has to delete it.
IViewerApp* CreateUnmanagedViewerApp(const std::map<std::string, std::string>& params) { return new ViewerApp(params); }

} // namespace kevra::viewer
