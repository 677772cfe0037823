/*
 * Presents one object from two sides: the engine drives it as an application, and a host controls
 * it as a viewer. Many host calls forward to the owned Viewer or to its canvas window, so their
 * answers follow the document that is open at that moment. An open call returns its result while
 * downloads may still be going on; progress then comes out through signals as updates run.
 * Screenshots and thumbnails are requests as well: they wait for a later Render that can serve
 * them and are answered through a callback.
 */
#pragma once

#include <kevra/engine/application.h>
#include <kevra/foundation/path.h>
#include <kevra/viewer/playback/telemetry.h>
#include <kevra/viewer/viewer.h>
#include <kevra/viewer/viewer_config.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kevra::viewer {

class IAssetPathGenerator;
class INavigator;

// What a host sees of the interactive viewer. Open results: 0 opened, 1 the file could not
// be read, 2 the XML could not be loaded, 3 the XML holds names unknown to this build.
class DezavUradezInterface {
public:
    // Passed to each open call, so the logo is chosen per document and not once for the
    // application.
    struct Options {
        // None leaves the canvas without a watermark, BuiltIn puts up the stock one, and Document
        // uses the logo named in the document, which shows nothing when the document has none.
        LogoType logo_type = LogoType::None;
    };
    using FollowParams = viewer::FollowParams;

    virtual ~DezavUradezInterface() = default;

    virtual unsigned OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow)
        = 0;
    // The generator is taken by value, so ownership leaves the caller even when the open fails.
    virtual unsigned OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator)
        = 0;
    // XML held in memory has no file location of its own, so the caller names the directory that
    // goes with it.
    virtual unsigned OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, const Path& directory)
        = 0;
    virtual unsigned OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator)
        = 0;
    virtual bool HasUnknownElements() const = 0;
    virtual void EnableCanvasInteraction(bool enabled) = 0;
    // 0.0 when no document is open or its ratio is neither 4:3 nor 16:9, so test the result before
    // dividing by it.
    virtual double GetDocumentAspectRatio() const = 0;
    virtual double GetCanvasAspectRatio() const = 0;
    // Width over height in points: 1280 by 720 gives about 1.78. Without a window, or with a
    // height of zero, the answer is 1.0.
    virtual double GetWindowAspectRatio() const = 0;
    // A ratio of 0.0 lifts the restriction and the canvas fills the window. The change applies at
    // once: a camera movement under way is finished and the camera refocused.
    virtual void SetCanvasAspectRatio(double ratio) = 0;
    // Null while no document with a supported type is open. The canvas owns the navigator and
    // deletes it when the document is closed or replaced, so fetch it again after every open.
    virtual INavigator* GetNavigator() = 0;
    virtual const INavigator* GetNavigator() const = 0;
    // Can be null, which Viewer's own Update, Pause and Resume allow for.
    virtual FollowGuide* GetFollowGuide() = 0;
    // Values are 0 closed, 1 downloading, 2 loading assets, 3 processing them and 4 loaded.
    // Several steps can be taken within one update, so a reader that looks between updates may
    // miss some.
    virtual Signal<int>& GetLoadingStatusSignal() = 0;
    // To be read against the total below. A document that needs no downloads reports 1 of 1, a
    // full fraction instead of 0 over 0.
    virtual Signal<int>& GetCompletedDownloadCountSignal() = 0;
    // Refreshed from the number of downloads started so far, so it can rise during loading: 4 of 5
    // may turn into 4 of 8.
    virtual Signal<int>& GetTotalDownloadCountSignal() = 0;
    virtual std::string GetOid() const = 0;
    virtual std::string GetXMLRevision() const = 0;
    virtual void SetUserActivityCallback(const std::function<void(UserActivityType)>& callback) = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float GetVolume() = 0;
    // False when no document is open, as are the two queries below.
    virtual bool HasVoiceover() const = 0;
    virtual bool HasVoiceoverOnStep(int step) const = 0;
    virtual bool HasBackgroundSound() const = 0;
    // One request can wait at a time: a second returns false and its callback is not called. A
    // negative timeoutMs waits for a complete frame without limit; otherwise done receives false
    // once the time has run out.
    virtual bool TakeScreenshot(const Path& file, std::function<void(bool)> done, double timeoutMs) = 0;
    // The pixels are written during a later Render, so buffer must stay valid until done runs. For
    // a position off the path, done runs inside this call. Width and height are pixels and may not
    // exceed the window's drawable size.
    virtual void GenerateThumbnail(const PathPosition& position, unsigned char* buffer, int width, int height, std::function<void(bool)> done) = 0;
};

// The viewer application as the engine and a host both see it.
class IViewerApp : public Application, public DezavUradezInterface {
public:
    // Keys for the string map that a host gives to CreateViewerApp; shared constants keep both
    // sides on one spelling.
    struct InitParamKeys {
        static constexpr const char* kEnableFollow = "enable_follow";
        static constexpr const char* kDisableDownloadToTemp = "disable_download_to_temp";
    };
    virtual void Quit() { Terminate(); }
};

// The interactive viewer as an engine application: one Viewer, its settings, the state
// kept across memory unloads ("state.json"), load telemetry and quitting on Escape.
class ViewerApp final : public IViewerApp {
public:
    // Ownership of a viewer passed here moves to the application, which lets a caller supply one
    // built with its own download manager or navigation editions.
    explicit ViewerApp(const std::map<std::string, std::string>& params, std::unique_ptr<Viewer> viewer = nullptr);
    ~ViewerApp() override;

    const char* Name() const override { return "Kevra-Viewer"; }
    uint32_t GetSubSystems() const override { return 0xFFFFFFFFu; }
    void Update(const std::vector<platform::Event>& events, double time) override;
    void OnUnloadMemory() override;
    void OnRestoreMemory() override;
    void Init() override;
    void Shutdown() override;
    // Render has no return value, so the viewer's answer is kept in a field. It is false when no
    // document is open.
    void Render(render::RendererInterface* renderer) override { m_lastRenderResult = m_viewer->Render(renderer); }
    void OnEndFrame(render::RendererInterface* renderer) override;
    void OnResize(platform::RenderWindow* window) override { m_viewer->OnWindowResized(window); }
    void OnPause() override { m_viewer->Pause(); }
    void OnResume() override { m_viewer->Resume(); }

    unsigned OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow) override;
    unsigned OpenFromFile(const Path& xmlFile, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator) override;
    unsigned OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, const Path& directory) override;
    unsigned OpenFromMemory(const std::string& xml, const std::string& oid, const std::string& xmlRevision, const Options& options,
        const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator) override;
    // This and the forwarders below use m_viewer without a null check, so it must be set before a
    // host calls them.
    bool HasUnknownElements() const override { return m_viewer->HasUnknownElements(); }
    void EnableCanvasInteraction(bool enabled) override { m_viewer->GetCanvasWindow().EnableCanvasInteraction(enabled); }
    double GetDocumentAspectRatio() const override { return m_viewer->GetCanvasWindow().GetDocumentAspectRatio(); }
    double GetCanvasAspectRatio() const override { return m_viewer->GetCanvasWindow().GetCanvasAspectRatio(); }
    double GetWindowAspectRatio() const override { return m_viewer->GetCanvasWindow().GetWindowAspectRatio(); }
    void SetCanvasAspectRatio(double ratio) override { m_viewer->GetCanvasWindow().SetCanvasAspectRatio(ratio); }
    INavigator* GetNavigator() override { return m_viewer->GetCanvasWindow().GetNavigator(); }
    const INavigator* GetNavigator() const override { return m_viewer->GetCanvasWindow().GetNavigator(); }
    FollowGuide* GetFollowGuide() override { return m_viewer->GetFollowGuide(); }
    Signal<int>& GetLoadingStatusSignal() override { return m_viewer->GetLoadingStatusSignal(); }
    Signal<int>& GetCompletedDownloadCountSignal() override { return m_viewer->GetCompletedDownloadCountSignal(); }
    Signal<int>& GetTotalDownloadCountSignal() override { return m_viewer->GetTotalDownloadCountSignal(); }
    std::string GetOid() const override { return m_oid; }
    std::string GetXMLRevision() const override { return m_xmlRevision; }
    void SetUserActivityCallback(const std::function<void(UserActivityType)>& callback) override { m_tracker.SetCallback(callback); }
    void SetVolume(float volume) override { m_viewer->SetVolume(volume); }
    float GetVolume() override { return m_viewer->GetVolume(); }
    bool HasVoiceover() const override { return m_viewer->HasVoiceover(); }
    bool HasVoiceoverOnStep(int step) const override { return m_viewer->HasVoiceoverOnStep(step); }
    bool HasBackgroundSound() const override { return m_viewer->HasBackgroundSound(); }
    bool TakeScreenshot(const Path& file, std::function<void(bool)> done, double timeoutMs) override
    {
        return m_viewer->TakeScreenshot(file, std::move(done), timeoutMs);
    }
    void GenerateThumbnail(const PathPosition& position, unsigned char* buffer, int width, int height, std::function<void(bool)> done) override
    {
        m_viewer->GenerateThumbnail(position, buffer, width, height, std::move(done));
    }

    Viewer& GetViewer() { return *m_viewer; }
    const PerformanceLog& GetPerformanceLog() const { return m_performanceLog; }
    const ViewerAppConfig& GetSettings() const { return m_settings; }
    Viewer::InitParams GetViewerInitParams() const;

private:
    // Brackets one document load in the performance log.
    class DocumentLoadLogger final {
    public:
        // The log is kept by reference, so an instance must not outlive it.
        DocumentLoadLogger(PerformanceLog& log, const std::string& oid);
        ~DocumentLoadLogger();

    private:
        PerformanceLog& m_log;
    };

    unsigned OpenInternal(const std::string& xml, const std::string& oid, const std::string& xmlRevision, LogoType logo,
        const FollowParams& follow, std::unique_ptr<IAssetPathGenerator> generator);
    std::unique_ptr<IAssetPathGenerator> DefaultPathGenerator(const Path& directory) const;
    bool IsParamSet(const char* key) const;

    ViewerAppConfig m_settings;
    std::map<std::string, std::string> m_params;
    std::unique_ptr<Viewer> m_viewer;
    // Goes by reference into the canvas interaction that opening a document builds, so it has to
    // live as long as that document is open.
    UserActivityTracker m_tracker;
    std::string m_oid;
    std::string m_xmlRevision;
    double m_lastUpdateTime = -1;
    double m_previousUpdateTime = -1;
    PerformanceLog m_performanceLog;
    LoadTimeRangeLogger m_assetsTimer { "assets_processing" };
    RuntimeReport m_runtimeReport;
    int m_frameCounter = 0;
    bool m_opened = false;
    bool m_lastRenderResult = false;
    bool m_observingStatus = false;
};

std::unique_ptr<IViewerApp> CreateViewerApp(const std::map<std::string, std::string>& params);
// The same, for a caller that deletes it itself.
IViewerApp* CreateUnmanagedViewerApp(const std::map<std::string, std::string>& params);

} // namespace kevra::viewer
