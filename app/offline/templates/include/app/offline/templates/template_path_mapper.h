#pragma once

#include <app/foundation/environment/path_locator.h>

#include <platform/foundation/url.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where each kind of template file lives below one base: the service's template files,
// the resource bundle's folder, or the signed-in user's template cache. A name that is not
// one plain path component ("a/b", "..") maps to nothing, so no name taken from the
// service's list reaches outside the base.
class QVTemplatePathMapper final {
public:
    // A fixed base (none: every answer is none).
    explicit QVTemplatePathMapper(std::optional<URL> baseURL = std::nullopt);
    // Follows the current user's template cache, asked anew on every call.
    explicit QVTemplatePathMapper(std::shared_ptr<const QVPathLocatorProtocol> pathLocator);

    std::optional<URL> baseURL() const;
    void setBaseURL(std::optional<URL> baseURL) { m_baseURL = std::move(baseURL); }
    const std::shared_ptr<const QVPathLocatorProtocol>& pathLocator() const { return m_pathLocator; }

    std::optional<URL> URLForContentWithName(std::string_view name) const { return URLForFileName(name, "xml"); }
    std::optional<URL> URLForPreviewWithName(std::string_view name) const { return URLForFileName(name, "preview-xml"); }
    std::optional<URL> URLForThumbnailWithName(std::string_view name) const { return URLForFileName(name, "thumbnails"); }
    std::optional<URL> URLForThemeThumbnailWithName(std::string_view name) const { return URLForFileName(name, "theme-thumbnails"); }
    std::optional<URL> URLForFileName(std::string_view name, std::string_view folder) const;
    std::optional<URL> URLForAssetWithRemoteURL(const URL& remoteURL) const;

    // "<folder>/<name>", the shape of every answer relative to the base.
    static std::string relativePathForFileName(std::string_view name, std::string_view folder);
    // The MD5 of the absolute URL as 32 lower-case hex digits, ".", the path extension.
    static std::string assetFileNameForRemoteURL(const URL& remoteURL);

private:
    std::optional<URL> m_baseURL;
    std::shared_ptr<const QVPathLocatorProtocol> m_pathLocator;
};
