#pragma once

#include <app/editor/host/canvas_resource_context.h>

#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/values/file_manager.h>

#include <platform/reactive/command.h>
#include <platform/reactive/signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

// Where the fonts come from, both settings: the content-delivery host ("editorFontCDNHost";
// a font's URL is "https://<host>/fonts/keg/<keg name>") and the font host of the catalogue
// ("editorFontHost"; "https://<host>/src/font-information.json").
struct QVFontManagerSettings {
    std::string cdnHost = "assets.kevra.com";
    std::string fontHost = "fonts.kevra.com";
    // When this run began: partial copies in the deployed fonts folder older than that are an
    // earlier run's, removed when the manager is made. None: the start of the process.
    std::optional<platform::foundation::Date> runStart;

    static QVFontManagerSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// The font catalogue, "font-information.json": families by name, each with its faces.
struct QVFontFace {
    enum Weight : unsigned { Normal = 0, Bold = 1, Bolder = 2, Lighter = 3 };
    enum Style : unsigned { Upright = 0, Italic = 1, Oblique = 2 };
    unsigned weight = Normal;
    unsigned style = Upright;
    std::string fileName;
    bool operator==(const QVFontFace&) const = default;
};
struct QVFontFamily {
    std::string name;
    std::vector<QVFontFace> fontFaces;
};
struct QVFontInformation {
    std::map<std::string, QVFontFamily> fontFamilies;

    // "QVValidatorErrorDomain" -1 for a catalogue without its "fonts" array, a family that
    // is no array or any face with a missing member or an unknown weight or style.
    static Expected<QVFontInformation> fromJSONText(const std::string& text);
};

// The editor's "keg" font files on this machine: shipped in the application (the bundled
// fonts folder) or fetched once from the content-delivery host and kept in the deployed
// fonts folder. One per process; called from the browser's IO thread and from others.
class QVFontManager final : public QVFontSourceProtocol,
                             public QVFontAvailabilityProtocol,
                             public QVHookable,
                             public std::enable_shared_from_this<QVFontManager> {
public:
    static std::shared_ptr<QVFontManager> create(std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager,
        QVFontManagerSettings settings = {});

    // Exactly the extension "keg": "Title.KEG" is no font URL.
    bool isFontURL(const URL& url) override;
    // "Title.swf" (any case of "swf") is asked for as "Title.keg"; other names stay.
    static std::string kegNameForSWFFileName(const std::string& fileName);
    // A font name is one file name of the safe characters ending in ".keg"; nothing else
    // is looked up, fetched or written.
    static bool isAcceptableFontName(const std::string& kegName);
    // The bundled folder first, then the deployed one; asked of the disk on every call.
    std::optional<std::filesystem::path> localURLForFontFileNamed(const std::string& fileName) const;
    // The local file, else the one a download deploys.
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string& fileName) override;
    // One download per keg name at a time: later askers join the running one; disposing of
    // every asker cancels it.
    platform::reactive::Signal<std::filesystem::path> downloadAndDeployFontFileNamed(const std::string& kegName);
    // The font's temporary file, fetched from the content-delivery host.
    platform::reactive::Signal<std::filesystem::path> downloadFontFileNamed(const std::string& kegName) const;
    // One array: the local files in list order, then the downloaded ones in list order.
    // Missing fonts are fetched one after another; without `ignoringErrors` the first
    // failure fails the whole call.
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& fileNames,
        bool ignoringErrors) override;

    // One execution at a time: deploys the catalogue (the input, else the font host's), then
    // makes every font it lists available, errors ignored. Sends no values.
    const std::shared_ptr<platform::reactive::Command<std::optional<URL>, platform::reactive::Unit>>& updateFontInformationCommand() const
    {
        return m_updateFontInformationCommand;
    }
    // The catalogue at an http(s) URL (downloaded) or a file URL (moved, not copied) replaces
    // the deployed one; sends the deployed file.
    platform::reactive::Signal<std::filesystem::path> updateFontInformationWithURL(const URL& url);
    platform::reactive::Signal<QVFontInformation> getFontInformation() const;
    // The file name of every face of the deployed catalogue.
    platform::reactive::Signal<std::vector<std::string>> getStockFontsList();
    std::filesystem::path deployedFontInformationJSONURL() const;

    URL cdnURLForFontFileNamed(const std::string& kegName) const;
    std::size_t pendingDownloadCount() const;

    // Hook points for analytics, called when the work starts, finishes or fails.
    void didStartUpdatingFonts();
    void didFinishUpdatingFonts();
    void didFailToUpdateFontsWithError(const Error& error);
    void didStartUpdatingFontList();
    void didFinishUpdatingFontList();
    void didFailToUpdateFontListWithError(const Error& error);
    void didStartProcessingFontList();
    void didFinishProcessingFontList();
    void didFailToProcessFontListWithError(const Error& error);
    void didStartDownloadingFontNamed(const std::string& kegName);
    void didFinishDownloadingFontNamed(const std::string& kegName);
    void didFailToDownloadFontNamedWithError(const std::string& kegName, const Error& error);

private:
    struct PendingDownload;
    QVFontManager(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVFileManager> fileManager, QVFontManagerSettings settings);
    platform::reactive::Signal<std::filesystem::path> deployedDownload(const std::string& kegName);
    void endDownload(const std::string& kegName, const std::shared_ptr<PendingDownload>& download);

    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    std::shared_ptr<QVFileManager> m_fileManager;
    QVFontManagerSettings m_settings;
    mutable std::mutex m_pendingDownloadsLock;
    std::map<std::string, std::shared_ptr<PendingDownload>> m_pendingDownloads;
    std::shared_ptr<platform::reactive::Command<std::optional<URL>, platform::reactive::Unit>> m_updateFontInformationCommand;
};
