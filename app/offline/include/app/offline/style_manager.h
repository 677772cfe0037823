#pragma once

#include <app/offline/style.h>
#include <app/offline/style_manager_protocol.h>

#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVAssetService;
class QVCSSParser;
class QVFileManager;
class QVFontAvailabilityProtocol;
class QVPathLocatorProtocol;

// The offline copy of the service's editor styles, per interface language: the list, and
// per style its CSS, its fonts (through the font manager) and its logos. Only the style
// loader reads what this deploys; one command refreshes it all.
class QVStyleManager final : public QVStyleManagerProtocol, public std::enable_shared_from_this<QVStyleManager> {
public:
    using UpdateCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;
    using URL = platform::foundation::URL;

    // `localizations` are the application bundle's; `webHost` is where the lists and CSS are
    // fetched ("https://host").
    static std::shared_ptr<QVStyleManager> initWithAssetService(std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVFontAvailabilityProtocol> fontManager, std::vector<std::string> localizations, URL webHost);

    std::shared_ptr<UpdateCommand> updateStyleInformationCommand() override { return m_updateCommand; }

    // Each language's list URL and code; "Base" is no language.
    std::vector<std::pair<URL, std::string>> localizedStyleInformationURLs() const;
    // One value per language: whether its list was rewritten. Ends with the first failure.
    platform::reactive::Signal<bool> updateStyleInformationFiles();
    platform::reactive::Signal<std::vector<QVStyle>> getStylesFromURL(const URL& fileURL, const std::string& localization) const;
    platform::reactive::Signal<std::vector<URL>> getValidStyles(const std::vector<QVStyle>& styles, bool ignoringErrors);
    platform::reactive::Signal<URL> urlForStyle(const QVStyle& style);
    platform::reactive::Signal<URL> downloadStyle(const QVStyle& style);
    platform::reactive::Signal<URL> downloadAndDeployStyle(const QVStyle& style);
    platform::reactive::Signal<platform::reactive::Unit> downloadMediaFiles(const std::vector<URL>& mediaURLs, const QVStyle& style);

    // D/lang/id; none when the language or id is not one plain name.
    std::optional<std::filesystem::path> deployedFolderForStyle(const QVStyle& style) const;
    static bool isValidCSS(const std::string& css);

private:
    QVStyleManager(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVFontAvailabilityProtocol> fontManager, std::vector<std::string> localizations,
        URL webHost);
    std::filesystem::path stylesFolder() const;
    platform::reactive::Signal<bool> updateLanguage(const URL& listURL, const std::string& code);

    const std::shared_ptr<QVAssetService> m_assetService;
    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVFontAvailabilityProtocol> m_fontManager;
    const std::shared_ptr<QVCSSParser> m_cssParser;
    const std::vector<std::string> m_localizations;
    const URL m_webHost;
    std::shared_ptr<UpdateCommand> m_updateCommand;
    std::mutex m_pendingLock;
    std::map<std::string, platform::reactive::Signal<URL>> m_pendingDownloads;
};
