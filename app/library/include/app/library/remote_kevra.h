#pragma once

#include <app/library/kevra_descriptor.h>
#include <app/library/shared_optional.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class KeyedArchiveScanner;
}

class QVRemoteKevraListReader;
class QVDescriptorUtils;

// The rights the service gives the signed-in user on one kevra; all false when the
// service says nothing.
class QVRemoteKevraUserPermissions final : public QVModel<QVRemoteKevraUserPermissions> {
    friend class ::QVModel<QVRemoteKevraUserPermissions>;
    friend struct ::QVModelAccess<QVRemoteKevraUserPermissions>;
    friend class QVRemoteKevraMeta;
    friend class ::QVRemoteKevraListReader;

public:
    static const char* className() { return "QVRemoteKevraUserPermissions"; }
    QVRemoteKevraUserPermissions() = default;
    static void describe(QVModelSchema<QVRemoteKevraUserPermissions>& s);

    bool canEdit() const { return m_canEdit; }
    bool canComment() const { return m_canComment; }
    bool canDelete() const { return m_canDelete; }
    bool canMakeCopy() const { return m_canMakeCopy; }

private:
    bool m_canEdit = false;
    bool m_canComment = false;
    bool m_canDelete = false;
    bool m_canMakeCopy = false;
};

class QVRemoteKevraOwner final : public QVModel<QVRemoteKevraOwner> {
    QV_MODEL(QVRemoteKevraOwner);
    friend class QVRemoteKevraMeta;

public:
    static void describe(QVModelSchema<QVRemoteKevraOwner>& s);
    std::int64_t userID() const { return m_userID; }
    const std::optional<std::string>& firstName() const { return m_firstName.value(); }
    const std::optional<std::string>& lastName() const { return m_lastName.value(); }

private:
    std::int64_t m_userID = 0;
    // A listed kevra's are set and empty: held as any record's seldom set texts are.
    QVSharedOptional<std::string> m_firstName;
    QVSharedOptional<std::string> m_lastName;
};

class QVRemoteKevraPreviewURLs final : public QVModel<QVRemoteKevraPreviewURLs> {
    QV_MODEL(QVRemoteKevraPreviewURLs);

public:
    static void describe(QVModelSchema<QVRemoteKevraPreviewURLs>& s);
    const std::optional<URL>& firstFrame() const { return m_firstFrame.value(); }
    const std::optional<URL>& overview() const { return m_overview.value(); }
    const std::optional<URL>& smallerOverview() const { return m_smallerOverview.value(); }
    const std::optional<URL>& largerOverview() const { return m_largerOverview.value(); }

private:
    friend class QVRemoteKevraMeta;
    friend class ::QVRemoteKevraListReader;
    QVSharedOptional<URL> m_firstFrame;
    QVSharedOptional<URL> m_overview;
    QVSharedOptional<URL> m_smallerOverview;
    QVSharedOptional<URL> m_largerOverview;
};

// The fields one kevra has as the service describes it, shared by the two records below,
// which map them to JSON differently.
template <typename Self>
class QVRemoteKevraFields : public QVModel<Self> {
public:
    // A schema version that is missing or no text becomes "0", with a warning; missing
    // permissions are all-false ones.
    static Expected<Self> modelFromJSONDictionary(const Json::Value& json);

    const std::optional<std::string>& oid() const { return m_oid; }
    const std::optional<std::string>& title() const { return m_title.value(); }
    const std::optional<std::string>& description() const { return m_description.value(); }
    std::string debugDescription() const { return QVModel<Self>::description(); }
    const std::optional<Date>& createDate() const { return m_createDate; }
    const std::optional<Date>& lastModifyDate() const { return m_lastModifyDate; }
    std::int64_t ownerUserID() const { return m_ownerUserID; }
    const std::optional<std::string>& privacyAsString() const { return m_privacyAsString.value(); }
    bool isPublic() const { return m_isPublic; }
    bool isShowcaseProhibited() const { return m_isShowcaseProhibited; }
    // 0 or 1: whether other users may reuse (copy) the kevra.
    const std::optional<unsigned>& copyright() const { return m_copyright; }
    const std::optional<std::string>& copyrightAsString() const { return m_copyrightAsString.value(); }
    std::int32_t currentVersion() const { return m_currentVersion; }
    const std::optional<std::string>& xmlSchemaVersion() const { return m_xmlSchemaVersion.value(); }
    const std::optional<std::string>& contentHash() const { return m_contentHash; }
    const std::optional<std::string>& storageName() const { return m_storageName.value(); }
    // The token this program's create carried, which the service keeps and lists back: how the
    // next start finds a kevra whose create's answer it never got.
    const std::optional<std::string>& creationToken() const { return m_creationToken.value(); }
    bool isNew() const { return m_isNew; }
    const std::optional<URL>& absoluteLandingURL() const { return m_absoluteLandingURL.value(); }
    const std::optional<QVRemoteKevraPreviewURLs>& previewURLs() const { return m_previewURLs; }
    const QVRemoteKevraUserPermissions& userPermissions() const { return m_userPermissions; }

    // A copyright that is not 0 or 1 reads as none and so fails the required check.
    bool validate(Error* error) const;

protected:
    friend class ::QVRemoteKevraListReader;
    friend class ::QVDescriptorUtils; // shares the texts a descriptor made from a record holds alike
    QVRemoteKevraFields() = default;
    template <typename T>
    static T Self::*member(T QVRemoteKevraFields::*field)
    {
        return static_cast<T Self::*>(field);
    }
    static void describeCommon(QVModelSchema<Self>& s, bool fractionalDates);

    // The texts the list seldom gives, and the schema version (one of a few digits), are held
    // behind a pointer each, and the small fields side by side: a library keeps a record of
    // every kevra. Its title too, which the kevra's descriptor then shares.
    std::optional<std::string> m_oid;
    QVSharedOptional<std::string> m_title;
    std::optional<std::string> m_contentHash;
    std::optional<Date> m_createDate;
    std::optional<Date> m_lastModifyDate;
    std::int64_t m_ownerUserID = 0;
    QVSharedOptional<std::string> m_description;
    QVSharedOptional<std::string> m_privacyAsString;
    QVSharedOptional<std::string> m_copyrightAsString;
    QVSharedOptional<std::string> m_xmlSchemaVersion;
    QVSharedOptional<std::string> m_storageName;
    QVSharedOptional<std::string> m_creationToken;
    QVSharedOptional<URL> m_absoluteLandingURL;
    std::optional<QVRemoteKevraPreviewURLs> m_previewURLs;
    std::optional<unsigned> m_copyright;
    std::int32_t m_currentVersion = 0;
    bool m_isPublic = false;
    bool m_isShowcaseProhibited = false;
    bool m_isNew = false;
    QVRemoteKevraUserPermissions m_userPermissions;
};

// One kevra as the presentation interface answers it.
class QVRemoteKevra final : public QVRemoteKevraFields<QVRemoteKevra> {
    QV_MODEL(QVRemoteKevra);

public:
    static void describe(QVModelSchema<QVRemoteKevra>& s);
    // The privacy its word names; any other word is public.
    QVKevraPrivacy privacy() const;

    // The models of a list answer (a JSON array of objects) read straight from its text, or none
    // when the text is not in the form this reader is sure of; the JSON reader and
    // `modelFromJSONDictionary` then read it, which give the same models, errors and messages.
    static std::optional<std::vector<QVRemoteKevra>> modelsFromJSONArrayText(std::string_view text);

    // The flags a privacy 0 to 3 stands for.
    static bool isPublicFromPrivacy(QVKevraPrivacy privacy);
    static unsigned copyrightFromPrivacy(QVKevraPrivacy privacy);
    static bool isShowcaseProhibitedFromPrivacy(QVKevraPrivacy privacy);
};

// The server's view of one kevra as the library keeps it (one per server id, cached in
// "remote_list.plist"). Its privacy always comes from its flags.
class QVRemoteKevraMeta final : public QVRemoteKevraFields<QVRemoteKevraMeta> {
    QV_MODEL(QVRemoteKevraMeta);

public:
    static void describe(QVModelSchema<QVRemoteKevraMeta>& s);

    const std::optional<QVRemoteKevraOwner>& owner() const { return m_owner; }
    const std::optional<URL>& thumbnailURL() const { return m_thumbnailURL.value(); }
    QVKevraPrivacy privacy() const { return privacyForRemoteKevra(*this); }

    // Brio: public or private by `isPublic`; otherwise hidden or private when the showcase is
    // prohibited, else reusable by copyright, else public.
    template <typename K>
    static QVKevraPrivacy privacyForRemoteKevra(const K& remoteKevra)
    {
        return privacyForFlags(remoteKevra.xmlSchemaVersion(), remoteKevra.isPublic(), remoteKevra.isShowcaseProhibited(),
            remoteKevra.copyright().value_or(0));
    }
    static QVKevraPrivacy privacyForFlags(const std::optional<std::string>& schemaVersion, bool isPublic, bool isShowcaseProhibited,
        unsigned copyright);

    // None, logged, when the result cannot be built.
    static std::optional<QVRemoteKevraMeta> remoteKevraMetaFromRemoteKevra(const QVRemoteKevra& remoteKevra);

    // The model's own, the record's equal URLs (the thumbnail and the preview sizes) held once.
    static Expected<QVRemoteKevraMeta> modelWithDictionary(const PropertyDictionary& dictionary);
    static Expected<QVRemoteKevraMeta> modelWithArchivedValue(const PropertyValue& value);
    // A record read straight from an archive's text, the scanner at its "{": what
    // modelWithArchivedValue makes of the value there, without the value. None for anything
    // else that value could hold (a key of an older program, an escape it leaves to the full
    // reader, a field that would be refused or logged): the caller then reads the archive that way.
    static std::optional<QVRemoteKevraMeta> quicklyReadArchivedRecord(platform::foundation::KeyedArchiveScanner& scanner);

private:
    friend class ::QVDescriptorUtils; // shares the thumbnail URL with a descriptor made from the record
    static QVRemoteKevraMeta copiedFromRemoteKevra(const QVRemoteKevra& remoteKevra);
    Expected<QVRemoteKevraMeta> sharingEqualURLs() &&;

    std::optional<QVRemoteKevraOwner> m_owner;
    QVSharedOptional<URL> m_thumbnailURL;
};

// The service's checksum of a kevra's content; "UNKNOWN" when it has none.
class QVRemoteKevraChecksum final : public QVModel<QVRemoteKevraChecksum> {
    QV_MODEL(QVRemoteKevraChecksum);

public:
    static void describe(QVModelSchema<QVRemoteKevraChecksum>& s);
    const std::optional<std::string>& checksum() const { return m_checksum; }
    bool isUnknown() const { return m_checksum && *m_checksum == "UNKNOWN"; }

private:
    std::optional<std::string> m_checksum;
};

// The revision the service's storage gives a document after an upload; "version" comes as a
// number or a string of digits and is written back as a string.
class QVRemoteKevraRevision final : public QVModel<QVRemoteKevraRevision> {
    QV_MODEL(QVRemoteKevraRevision);

public:
    static void describe(QVModelSchema<QVRemoteKevraRevision>& s);
    std::int32_t revisionNumber() const { return m_revisionNumber; }

private:
    std::int32_t m_revisionNumber = 0;
};

class QVRemoteKevraListMeta final : public QVModel<QVRemoteKevraListMeta> {
    QV_MODEL(QVRemoteKevraListMeta);

public:
    static void describe(QVModelSchema<QVRemoteKevraListMeta>& s);
    std::int32_t totalCount() const { return m_totalCount; }

private:
    std::int32_t m_totalCount = 0;
};

class QVRemoteKevraListResult final : public QVModel<QVRemoteKevraListResult> {
    QV_MODEL(QVRemoteKevraListResult);

public:
    static void describe(QVModelSchema<QVRemoteKevraListResult>& s);
    const std::optional<QVRemoteKevraListMeta>& meta() const { return m_meta; }
    const std::vector<QVRemoteKevraMeta>& objects() const { return m_objects; }

    // Each element converted in order; the total is the number of elements.
    static std::optional<QVRemoteKevraListResult> remoteKevraListResultFromRemoteKevras(const std::vector<QVRemoteKevra>& remoteKevras);

private:
    std::optional<QVRemoteKevraListMeta> m_meta;
    std::vector<QVRemoteKevraMeta> m_objects;
};
