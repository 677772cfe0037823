/*
 * Defines the records of the template feature: how they are read from and written to JSON, when
 * two of them count as equal, and what travels inside an error. JSON passes through the describe
 * tables into models, after which a template may still combine two ids into its key. Resource
 * records are not altered in place here; a new status produces a copy with the same object id. The
 * error builders store typed values under fixed keys, and resourceInfoOfError reads one of them
 * back.
 */
#include <app/offline/templates/template_records.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/assert.h>

#include <any>
#include <cctype>
#include <cstdio>

namespace {

// The leading integer of a text as the service writes organisation ids ("42"), 0 when it
// has none.
std::int64_t integerValueOfText(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    // The sign is consumed only when present. For " -42x" the space is skipped, the minus noted, 4
    // and then 42 built up, and the x ends the loop, giving -42.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The largest value let through is 922337203685477579; ten times that plus 9 still fits in
        // 64 bits. Above it the remaining digits are dropped, so the multiplication cannot
        // overflow.
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

QVJSONTransformer<std::optional<std::int64_t>> organizationIDTransformer()
{
    QVJSONTransformer<std::optional<std::int64_t>> t;
    // The outer optional tells whether the JSON was acceptable, the inner one is the property's
    // value. Null, booleans, arrays and objects fall through to the outer empty, which is a
    // refusal and not an absent id.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<std::int64_t>> {
        if (json.isString())
            return std::optional<std::int64_t>(integerValueOfText(json.asString()));
        // A number with a fraction is not an int64 for jsoncpp and goes through double, so 42.7
        // becomes 42.
        if (json.isNumeric() && !json.isBool())
            return std::optional<std::int64_t>(json.isInt64() ? json.asInt64() : static_cast<std::int64_t>(json.asDouble()));
        return std::nullopt;
    };
    // The id is written as a number whichever form it was read from: "42" comes in as text and
    // goes out as 42. An absent id is written as null.
    t.reverse = [](const std::optional<std::int64_t>& v) -> std::optional<Json::Value> {
        if (!v)
            return Json::Value(Json::nullValue);
        return Json::Value(static_cast<Json::Int64>(*v));
    };
    return t;
}

template <typename M>
QVJSONTransformer<std::optional<std::vector<M>>> listTransformer()
{
    QVJSONTransformer<std::optional<std::vector<M>>> t;
    // A value that cannot be converted is refused as a whole, unlike in the bundled provider's
    // list functions, which replace it with an empty list.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<std::vector<M>>> {
        auto models = qv_modelsFromJSONArray<M>(json);
        if (!models)
            return std::nullopt;
        return std::optional<std::vector<M>>(std::move(*models));
    };
    t.reverse = [](const std::optional<std::vector<M>>& v) -> std::optional<Json::Value> {
        return QVModelValue<std::optional<std::vector<M>>>::toJSON(v);
    };
    return t;
}

std::string formatLong(long value)
{
    return std::to_string(value);
}

} // namespace

bool qv_isPlainTemplateFileName(std::string_view name)
{
    // Two dots are refused anywhere, so a..b.xml fails as well as a parent reference. A NUL is
    // refused because C file calls would end the path there and open another name than the one
    // checked.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos
        && name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void QVTemplateColorInfo::describe(Schema& s)
{
    // The first argument is the property name and the third, where given, its JSON key.
    // requiredKeys takes property names: it says hexCode although the JSON key is hexcode.
    s.property("hexCode", &QVTemplateColorInfo::m_hexCode, "hexcode")
        .property("name", &QVTemplateColorInfo::m_name)
        .property("ordering", &QVTemplateColorInfo::m_ordering)
        .requiredKeys({ "hexCode", "name" });
}

void QVTemplateCategoryInfo::describe(Schema& s)
{
    s.property("name", &QVTemplateCategoryInfo::m_name).property("ordering", &QVTemplateCategoryInfo::m_ordering).requiredKeys({ "name" });
}

void QVTemplateInfo::describe(Schema& s)
{
    // The JSON spellings, such as inTemplatechooser with a small c, must match the data exactly.
    // The template key is not among the required properties, since deriveKeyFromIDs can build it
    // from the two ids.
    s.property("xmlFilename", &QVTemplateInfo::m_xmlFilename, "xml")
        .property("displayName", &QVTemplateInfo::m_displayName, "name")
        .property("organizationID", &QVTemplateInfo::m_organizationID, "org_id", organizationIDTransformer())
        .property("inTemplateChooser", &QVTemplateInfo::m_inTemplateChooser, "inTemplatechooser")
        .property("thumbnailFilename", &QVTemplateInfo::m_thumbnailFilename, "thumbnail")
        .property("version", &QVTemplateInfo::m_version)
        .property("difficulty", &QVTemplateInfo::m_difficulty)
        .property("generation", &QVTemplateInfo::m_generation, "generation_key")
        .property("themeMetadata", &QVTemplateInfo::m_themeMetadata, "metadata")
        .property("category", &QVTemplateInfo::m_category)
        .property("colors", &QVTemplateInfo::m_colors)
        .property("templateKey", &QVTemplateInfo::m_templateKey, "template_key")
        .property("templateID", &QVTemplateInfo::m_templateID, "templateId")
        .property("themeID", &QVTemplateInfo::m_themeID, "themeId")
        .requiredKeys({ "xmlFilename", "inTemplateChooser", "thumbnailFilename", "version", "category", "colors" })
        .strictBooleanKeys({ "inTemplateChooser" })
        .nullSerializableKeys({});
}

void QVTemplateInfo::deriveKeyFromIDs()
{
    // Both ids are needed; with one alone nothing changes. Ids "7" and "12" give the key "7:12",
    // which replaces a key read from the data. Clearing the ids afterwards leaves the key as the
    // one identity of the record, so a later call does nothing.
    if (m_templateID && m_themeID) {
        m_templateKey = *m_templateID + ":" + *m_themeID;
        m_templateID.reset();
        m_themeID.reset();
    }
}

Expected<QVTemplateInfo> QVTemplateInfo::modelWithDictionary(const PropertyDictionary& dictionary)
{
    // Both factories add the derivation after the base class has built the model. A creation path
    // without it would leave such a template keyless, and isEqualToTemplate would then match it
    // with nothing but itself.
    auto made = QVModel::modelWithDictionary(dictionary);
    if (made)
        made->deriveKeyFromIDs();
    return made;
}

Expected<QVTemplateInfo> QVTemplateInfo::modelFromJSONDictionary(const Json::Value& json)
{
    auto made = QVModel::modelFromJSONDictionary(json);
    if (made)
        made->deriveKeyFromIDs();
    return made;
}

bool QVTemplateInfo::validate(Error* error) const
{
    // An absent name passes; only a present one has to be plain. The first offending name ends the
    // check and is put into the error, which the caller may decline by passing null.
    for (const auto* name : { &m_xmlFilename, &m_thumbnailFilename }) {
        if (name->has_value() && !qv_isPlainTemplateFileName(**name)) {
            if (error)
                *error = Error(QVValidatorErrorDomain, QVValidatorErrorInvalid, { { "value", **name } });
            return false;
        }
    }
    return true;
}

bool QVTemplateInfo::isEqualToTemplate(const QVTemplateInfo& other) const
{
    // Identity is tested first because a template without a key equals no other object, not even
    // another keyless one. Version, names and the remaining fields play no part.
    if (this == &other)
        return true;
    return m_templateKey && other.m_templateKey && *m_templateKey == *other.m_templateKey;
}

std::size_t QVTemplateInfo::keyHash() const
{
    // Keyless templates all hash to 0. They may collide, but equal templates still have equal
    // hashes.
    return m_templateKey ? std::hash<std::string>()(*m_templateKey) : 0;
}

void QVTemplateBundle::describe(Schema& s)
{
    // No key is marked as required here, so each of the three lists may be absent, which the
    // optional members keep apart from an empty list.
    s.property("templates", &QVTemplateBundle::m_templates, "templates", listTransformer<QVTemplateInfo>())
        .property("categories", &QVTemplateBundle::m_categories, "categories", listTransformer<QVTemplateCategoryInfo>())
        .property("colors", &QVTemplateBundle::m_colors, "colors", listTransformer<QVTemplateColorInfo>());
}

QVTemplateBundle QVTemplateBundle::initWithTemplates(std::optional<std::vector<QVTemplateInfo>> templates,
    std::optional<std::vector<QVTemplateCategoryInfo>> categories, std::optional<std::vector<QVTemplateColorInfo>> colors)
{
    QVTemplateBundle bundle;
    bundle.m_templates = std::move(templates);
    bundle.m_categories = std::move(categories);
    bundle.m_colors = std::move(colors);
    return bundle;
}

// A missing object id is replaced by a generated one, so progress can be tracked per resource. A
// missing status becomes pending, the only status for which the downloader does any work.
QVResourceInfo::QVResourceInfo(Fields fields)
    : m_objectID(fields.objectID ? std::move(*fields.objectID) : QVUniqueString::uniqueString())
    , m_remoteURL(std::move(fields.remoteURL))
    , m_localPath(std::move(fields.localPath))
    , m_resourceType(fields.resourceType)
    , m_templateInfo(std::move(fields.templateInfo))
    , m_downloadStatus(fields.downloadStatus.value_or(QVResourceDownloadStatusPending))
    , m_error(std::move(fields.error))
{
}

QVResourceInfo QVResourceInfo::withDownloadStatus(unsigned long status, std::optional<Error> error) const
{
    // The copy keeps its object id, so the progress node registered under that id still belongs to
    // it. The error is replaced along with the status, and passing none clears an earlier one.
    QVResourceInfo copy = *this;
    copy.m_downloadStatus = status;
    copy.m_error = std::move(error);
    return copy;
}

bool QVResourceInfo::isEqualToResourceInfo(const QVResourceInfo& other) const
{
    // Only type and remote URL decide; object id, local path and status are ignored. Two resources
    // of one type without a URL are equal, while one with and one without are not.
    if (m_resourceType != other.m_resourceType)
        return false;
    if (!m_remoteURL || !other.m_remoteURL)
        return !m_remoteURL && !other.m_remoteURL;
    return m_remoteURL->absoluteString() == other.m_remoteURL->absoluteString();
}

std::size_t QVResourceInfo::hash() const
{
    // Built from the same two values as the equality above, as hashed containers need; a change to
    // one has to be made in the other.
    return std::hash<std::string>()(formatLong(m_resourceType) + "|" + (m_remoteURL ? m_remoteURL->absoluteString() : std::string("(null)")));
}

std::string QVResourceInfo::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    char templateAddress[32];
    std::snprintf(templateAddress, sizeof templateAddress, "%p", static_cast<const void*>(m_templateInfo.get()));
    return "<QVResourceInfo:" + std::string(address) + "> {\n\tobjectID = " + m_objectID + "\n\tremoteURL = "
        + (m_remoteURL ? m_remoteURL->absoluteString() : "(null)") + "\n\tlocalPath = " + m_localPath.value_or("(null)")
        + "\n\tresourceType = " + formatLong(m_resourceType) + "\n\ttemplateInfo = " + templateAddress
        + "\n\tdownloadStatus = " + std::to_string(m_downloadStatus) + "\n}\n";
}

void QVResourceMapItem::describe(Schema& s)
{
    s.property("remoteURL", &QVResourceMapItem::m_remoteURL, "remote_url").property("localPath", &QVResourceMapItem::m_localPath);
}

std::optional<QVResourceMapItem> QVResourceMapItem::itemWithResourceInfo(const QVResourceInfo& resource)
{
    // Keys are property names, so it is remoteURL here and not the JSON key remote_url. Absent
    // values are left out of the dictionary instead of being stored empty.
    PropertyDictionary dictionary;
    if (resource.remoteURL())
        dictionary.emplace("remoteURL", resource.remoteURL()->absoluteString());
    if (resource.localPath())
        dictionary.emplace("localPath", *resource.localPath());
    auto item = modelWithDictionary(dictionary);
    if (!item)
        return std::nullopt;
    return std::move(*item);
}

QVTemplateManagerErrorUserInfo::QVTemplateManagerErrorUserInfo(std::string templateKey, std::int64_t templateVersion,
    std::optional<std::string> resourceURI, std::optional<Error> error)
    : m_templateKey(std::move(templateKey))
    , m_templateVersion(templateVersion)
    , m_resourceURI(std::move(resourceURI))
    , m_error(std::move(error))
{
}

bool QVTemplateManagerErrorUserInfo::operator==(const QVTemplateManagerErrorUserInfo& other) const
{
    // The carried error is left out of the comparison, and the hash below leaves it out too, so
    // the same failure with another cause counts as equal.
    return m_templateKey == other.m_templateKey && m_templateVersion == other.m_templateVersion && m_resourceURI == other.m_resourceURI;
}

std::size_t QVTemplateManagerErrorUserInfo::hash() const
{
    return std::hash<std::string>()(m_templateKey + ":" + std::to_string(m_templateVersion) + ":" + m_resourceURI.value_or("(null)"));
}

std::string QVTemplateManagerErrorUserInfo::description() const
{
    return "templateKey: " + m_templateKey + ", templateVersion: " + std::to_string(m_templateVersion)
        + ", resourceURI: " + m_resourceURI.value_or("(null)");
}

namespace {

void addUnderlying(platform::base::ErrorUserInfo& info, const std::optional<Error>& error)
{
    // The key is present only when there is an error, so a reader can test for the key alone.
    if (error)
        info.emplace(platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(*error));
}

} // namespace

platform::base::ErrorUserInfo QVTemplateErrors::userInfoWithResponse(const QVHTTPResponse& response, const std::optional<Error>& error)
{
    platform::base::ErrorUserInfo info;
    if (response)
        info.emplace(kQVTemplateErrorResponseKey, std::any(*response));
    addUnderlying(info, error);
    return info;
}

platform::base::ErrorUserInfo QVTemplateErrors::userInfoWithResourceInfo(const QVResourceInfo& resource, const QVHTTPResponse& response,
    const std::optional<Error>& error)
{
    auto info = userInfoWithResponse(response, error);
    // Stored as exactly QVResourceInfo inside std::any; resourceInfoOfError casts to that type and
    // would find nothing if another were stored.
    info.emplace(kQVTemplateErrorResourceInfoKey, std::any(resource));
    return info;
}

platform::base::ErrorUserInfo QVTemplateErrors::userInfoWithResourceInfo(const QVResourceInfo& resource, const std::optional<Error>& error)
{
    platform::base::ErrorUserInfo info;
    info.emplace(kQVTemplateErrorResourceInfoKey, std::any(resource));
    addUnderlying(info, error);
    return info;
}

platform::base::ErrorUserInfo QVTemplateErrors::userInfoWithContent(const std::optional<std::string>& content, const std::string& path,
    const std::optional<Error>& error)
{
    platform::base::ErrorUserInfo info;
    info.emplace(kQVTemplateErrorWritePathKey, path);
    if (content)
        info.emplace(kQVTemplateErrorContentKey, *content);
    addUnderlying(info, error);
    return info;
}

const QVResourceInfo* QVTemplateErrors::resourceInfoOfError(const Error& error)
{
    const auto* value = error.value(kQVTemplateErrorResourceInfoKey);
    if (!value)
        return nullptr;
    // Both steps give null on a type mismatch instead of throwing. The pointer returned refers
    // into the user info of the given error, so it must not be used once that is gone.
    const auto* any = std::get_if<std::any>(value);
    return any ? std::any_cast<QVResourceInfo>(any) : nullptr;
}
