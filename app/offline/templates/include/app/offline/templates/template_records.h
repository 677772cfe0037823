#pragma once

#include <app/foundation/net/request.h>
#include <app/foundation/values/model.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using platform::foundation::URL;

// One entry of the template colour list.
class QVTemplateColorInfo final : public QVModel<QVTemplateColorInfo> {
    QV_MODEL(QVTemplateColorInfo);

public:
    const std::optional<std::string>& hexCode() const { return m_hexCode; }
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<double>& ordering() const { return m_ordering; }
    static void describe(Schema& s);

private:
    std::optional<std::string> m_hexCode;
    std::optional<std::string> m_name;
    std::optional<double> m_ordering;
};

// One entry of the template category list.
class QVTemplateCategoryInfo final : public QVModel<QVTemplateCategoryInfo> {
    QV_MODEL(QVTemplateCategoryInfo);

public:
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<double>& ordering() const { return m_ordering; }
    static void describe(Schema& s);

private:
    std::optional<std::string> m_name;
    std::optional<double> m_ordering;
};

// One template of the catalogue, identified by its template key. Equality and hashing
// by key are the functors below; the model's own `==` compares every field.
class QVTemplateInfo final : public QVModel<QVTemplateInfo> {
    QV_MODEL(QVTemplateInfo);

public:
    // Names the template's nodes in a progress tree; new for every constructed entry.
    const std::string& objectID() const { return m_objectID; }
    const std::optional<std::string>& xmlFilename() const { return m_xmlFilename; }
    const std::optional<std::string>& displayName() const { return m_displayName; }
    const std::optional<std::int64_t>& organizationID() const { return m_organizationID; }
    bool inTemplateChooser() const { return m_inTemplateChooser.value_or(false); }
    const std::optional<std::string>& thumbnailFilename() const { return m_thumbnailFilename; }
    std::int64_t version() const { return m_version.value_or(0); }
    const std::optional<double>& difficulty() const { return m_difficulty; }
    const std::optional<std::string>& generation() const { return m_generation; }
    const PropertyValue& themeMetadata() const { return m_themeMetadata; }
    const std::optional<std::string>& category() const { return m_category; }
    const std::vector<QVTemplateColorInfo>& colors() const { return m_colors; }
    const std::optional<std::string>& templateKey() const { return m_templateKey; }
    const std::optional<std::string>& templateID() const { return m_templateID; }
    const std::optional<std::string>& themeID() const { return m_themeID; }

    static void describe(Schema& s);

    // Both constructions derive the key from a template id and a theme id given together.
    static Expected<QVTemplateInfo> modelWithDictionary(const PropertyDictionary& dictionary);
    static Expected<QVTemplateInfo> modelFromJSONDictionary(const Json::Value& json);
    // The file names become path components of the cache: each must be one plain name.
    bool validate(Error* error) const;

    // The same key: the version takes no part; an entry without a key equals only itself.
    bool isEqualToTemplate(const QVTemplateInfo& other) const;
    std::size_t keyHash() const;

private:
    void deriveKeyFromIDs();

    std::string m_objectID = QVUniqueString::uniqueString();
    std::optional<std::string> m_xmlFilename;
    std::optional<std::string> m_displayName;
    std::optional<std::int64_t> m_organizationID;
    std::optional<bool> m_inTemplateChooser;
    std::optional<std::string> m_thumbnailFilename;
    std::optional<std::int64_t> m_version;
    std::optional<double> m_difficulty;
    std::optional<std::string> m_generation;
    PropertyValue m_themeMetadata;
    std::optional<std::string> m_category;
    std::vector<QVTemplateColorInfo> m_colors;
    std::optional<std::string> m_templateKey;
    std::optional<std::string> m_templateID;
    std::optional<std::string> m_themeID;
};

struct QVTemplateKeyHash {
    std::size_t operator()(const QVTemplateInfo& t) const { return t.keyHash(); }
};
struct QVTemplateKeyEqual {
    bool operator()(const QVTemplateInfo& a, const QVTemplateInfo& b) const { return a.isEqualToTemplate(b); }
};
using QVTemplateInfoSet = std::unordered_set<QVTemplateInfo, QVTemplateKeyHash, QVTemplateKeyEqual>;

// A file name the service gave that may become one path component: not empty, no "/",
// "\", "..", or NUL.
bool qv_isPlainTemplateFileName(std::string_view name);

// The three lists of a catalogue. Reading a list is all-or-nothing: one broken entry makes
// its whole list, and so the whole catalogue, unreadable.
class QVTemplateBundle final : public QVModel<QVTemplateBundle> {
    QV_MODEL(QVTemplateBundle);

public:
    static QVTemplateBundle initWithTemplates(std::optional<std::vector<QVTemplateInfo>> templates,
        std::optional<std::vector<QVTemplateCategoryInfo>> categories, std::optional<std::vector<QVTemplateColorInfo>> colors);

    const std::optional<std::vector<QVTemplateInfo>>& templates() const { return m_templates; }
    const std::optional<std::vector<QVTemplateCategoryInfo>>& categories() const { return m_categories; }
    const std::optional<std::vector<QVTemplateColorInfo>>& colors() const { return m_colors; }
    static void describe(Schema& s);

private:
    std::optional<std::vector<QVTemplateInfo>> m_templates;
    std::optional<std::vector<QVTemplateCategoryInfo>> m_categories;
    std::optional<std::vector<QVTemplateColorInfo>> m_colors;
};

// The models of a JSON array, or nothing when it is no array or one element is refused.
template <typename M>
std::optional<std::vector<M>> qv_modelsFromJSONArray(const Json::Value& json);

enum QVResourceType : long {
    QVResourceTypeXML = 1,
    QVResourceTypeThumbnail = 2,
    QVResourceTypeAsset = 3,
    QVResourceTypeFont = 4,
};

enum QVResourceDownloadStatus : unsigned long {
    QVResourceDownloadStatusPending = 1,
    QVResourceDownloadStatusSkipped = 3,
    QVResourceDownloadStatusAvailable = 4,
    QVResourceDownloadStatusFailed = 5,
};

// One file a template needs and the state of its download. Immutable: a new status is an
// updated copy. The template is shared, so every copy names the same template (and its
// progress node).
class QVResourceInfo final {
public:
    struct Fields {
        std::optional<std::string> objectID; // a new unique string when absent
        std::optional<URL> remoteURL;
        std::optional<std::string> localPath;
        long resourceType = 0;
        std::shared_ptr<const QVTemplateInfo> templateInfo;
        std::optional<unsigned long> downloadStatus; // pending when absent
        std::optional<Error> error;
    };
    explicit QVResourceInfo(Fields fields);

    const std::string& objectID() const { return m_objectID; }
    const std::optional<URL>& remoteURL() const { return m_remoteURL; }
    const std::optional<std::string>& localPath() const { return m_localPath; }
    long resourceType() const { return m_resourceType; }
    const std::shared_ptr<const QVTemplateInfo>& templateInfo() const { return m_templateInfo; }
    unsigned long downloadStatus() const { return m_downloadStatus; }
    const std::optional<Error>& error() const { return m_error; }

    QVResourceInfo withDownloadStatus(unsigned long status, std::optional<Error> error = std::nullopt) const;

    // By type and remote URL only (two absent URLs are equal).
    bool isEqualToResourceInfo(const QVResourceInfo& other) const;
    bool operator==(const QVResourceInfo& other) const { return isEqualToResourceInfo(other); }
    // The hash of "<type>|<URL>".
    std::size_t hash() const;
    std::string description() const;

private:
    std::string m_objectID;
    std::optional<URL> m_remoteURL;
    std::optional<std::string> m_localPath;
    long m_resourceType = 0;
    std::shared_ptr<const QVTemplateInfo> m_templateInfo;
    unsigned long m_downloadStatus = QVResourceDownloadStatusPending;
    std::optional<Error> m_error;
};

template <>
struct std::hash<QVResourceInfo> {
    std::size_t operator()(const QVResourceInfo& r) const { return r.hash(); }
};

// One entry of the user cache's resource map.
class QVResourceMapItem final : public QVModel<QVResourceMapItem> {
    QV_MODEL(QVResourceMapItem);

public:
    const std::optional<URL>& remoteURL() const { return m_remoteURL; }
    const std::optional<std::string>& localPath() const { return m_localPath; }
    static void describe(Schema& s);
    static std::optional<QVResourceMapItem> itemWithResourceInfo(const QVResourceInfo& resource);

private:
    std::optional<URL> m_remoteURL;
    std::optional<std::string> m_localPath;
};

inline constexpr const char* kQVTemplateManagerErrorDomain = "QVTemplateManagerErrorDomain";
inline constexpr const char* kQVTemplateManagerErrorUserInfoArgument = "QVTemplateManagerErrorUserInfo";
inline constexpr const char* kQVTemplateErrorDomain = "com.kevra.desktop.templates";
inline constexpr const char* kQVTemplateResourceDownloaderErrorDomain = "QVTemplateResourceDownloader";

inline constexpr const char* kQVTemplateErrorResponseKey = "response";
inline constexpr const char* kQVTemplateErrorWritePathKey = "path";
inline constexpr const char* kQVTemplateErrorContentKey = "content";
inline constexpr const char* kQVTemplateErrorResourceInfoKey = "resourceInfo";

enum QVTemplateErrorCode : long {
    QVTemplateErrorXMLWrite = -4,
    QVTemplateErrorDataWrite = -5,
    // Recording with validation left out templates whose XML is not in the cache.
    QVTemplateErrorIncompleteTemplates = -6,
};

enum QVTemplateManagerErrorCode : long {
    QVTemplateManagerErrorResources = -1,
    QVTemplateManagerErrorRecording = -2,
    QVTemplateManagerErrorListFetch = -3,
    QVTemplateManagerErrorReorder = -4,
    QVTemplateManagerErrorDelete = -5,
    QVTemplateManagerErrorTemporaryBundle = -6,
};

// One failed template or resource in an error of the template manager.
class QVTemplateManagerErrorUserInfo final {
public:
    QVTemplateManagerErrorUserInfo(std::string templateKey, std::int64_t templateVersion, std::optional<std::string> resourceURI,
        std::optional<Error> error);

    const std::string& templateKey() const { return m_templateKey; }
    std::int64_t templateVersion() const { return m_templateVersion; }
    const std::optional<std::string>& resourceURI() const { return m_resourceURI; }
    const std::optional<Error>& error() const { return m_error; }

    // Key, version and resource URI; the error takes no part.
    bool operator==(const QVTemplateManagerErrorUserInfo& other) const;
    std::size_t hash() const;
    std::string description() const;

private:
    std::string m_templateKey;
    std::int64_t m_templateVersion;
    std::optional<std::string> m_resourceURI;
    std::optional<Error> m_error;
};

template <>
struct std::hash<QVTemplateManagerErrorUserInfo> {
    std::size_t operator()(const QVTemplateManagerErrorUserInfo& e) const { return e.hash(); }
};

// User info of the catalogue's store errors: only the values given are set. The resource
// and the response travel as objects (std::any).
class QVTemplateErrors final {
public:
    static platform::base::ErrorUserInfo userInfoWithResponse(const QVHTTPResponse& response, const std::optional<Error>& error);
    static platform::base::ErrorUserInfo userInfoWithResourceInfo(const QVResourceInfo& resource, const QVHTTPResponse& response,
        const std::optional<Error>& error);
    static platform::base::ErrorUserInfo userInfoWithResourceInfo(const QVResourceInfo& resource, const std::optional<Error>& error);
    static platform::base::ErrorUserInfo userInfoWithContent(const std::optional<std::string>& content, const std::string& path,
        const std::optional<Error>& error);
    // The resource an error carries, if any.
    static const QVResourceInfo* resourceInfoOfError(const Error& error);
};

template <typename M>
std::optional<std::vector<M>> qv_modelsFromJSONArray(const Json::Value& json)
{
    if (!json.isArray())
        return std::nullopt;
    std::vector<M> models;
    models.reserve(json.size());
    for (const auto& element : json) {
        auto model = M::modelFromJSONDictionary(element);
        if (!model)
            return std::nullopt;
        models.push_back(std::move(*model));
    }
    return models;
}
