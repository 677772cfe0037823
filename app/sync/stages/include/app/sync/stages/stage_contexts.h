/*
 * Turns two macro tables into one abstract context class per stage, with a getter for what the
 * stage reads and a getter and setter for what it writes. One object can implement several of
 * these classes and so hand the output of one stage to the next: the xml set by the load stage is
 * the xml the parse stage reads. Updated values sit beside the plain property instead of replacing
 * it. Of these, only updatedMediaEntities is read by another stage; no stage copies the others
 * back.
 */
#pragma once

#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_dom.h>
#include <app/library/remote_kevra.h>

#include <platform/foundation/url.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stages read their inputs from a context and write their results back into it. Every
// property has one type wherever it appears, so one object can serve as the context of
// several stages: the table below is the only place a property's type is given.
#define QV_STAGE_PROPERTIES(P)                                              \
    P(descriptor, Descriptor, std::optional<QVKevraDescriptor>)             \
    P(updatedDescriptor, UpdatedDescriptor, std::optional<QVKevraDescriptor>) \
    P(dom, Dom, std::optional<QVKevraDOM>)                                  \
    P(remoteKevraMeta, RemoteKevraMeta, std::optional<QVRemoteKevraMeta>)   \
    P(xml, Xml, std::optional<std::string>)                                 \
    P(updatedXML, UpdatedXML, std::optional<std::string>)                   \
    P(xmlSchemaVersion, XmlSchemaVersion, std::optional<std::string>)       \
    P(syncInfo, SyncInfo, std::optional<std::string>)                       \
    P(updatedSyncInfo, UpdatedSyncInfo, std::optional<std::string>)         \
    P(contentHash, ContentHash, std::optional<std::string>)                 \
    P(updatedContentHash, UpdatedContentHash, std::optional<std::string>)   \
    P(storedContentHash, StoredContentHash, std::optional<std::string>)     \
    P(hasLocalChanges, HasLocalChanges, bool)                               \
    P(updatedHasLocalChanges, UpdatedHasLocalChanges, bool)                 \
    P(storedHasLocalChanges, StoredHasLocalChanges, bool)                   \
    P(isForcedUpload, IsForcedUpload, bool)                                 \
    P(canDiscardLocalChanges, CanDiscardLocalChanges, bool)                 \
    P(syncDidSucceed, SyncDidSucceed, bool)                                 \
    P(isFirstUpload, IsFirstUpload, bool)                                   \
    P(isCancelled, IsCancelled, bool)                                       \
    P(isConflicting, IsConflicting, bool)                                   \
    P(hasSuccessor, HasSuccessor, bool)                                     \
    P(priority, Priority, std::int64_t)                                     \
    P(fontFileNames, FontFileNames, std::vector<std::string>)               \
    P(mediaURLsToDownload, MediaURLsToDownload, std::vector<URL>)           \
    P(mediaEntitiesToUpload, MediaEntitiesToUpload, std::vector<QVKevraDOMMediaEntity>) \
    P(updatedMediaEntities, UpdatedMediaEntities, std::vector<QVKevraDOMMediaEntity>)

// The twenty stages with what each reads (IN) and writes (OUT).
#define QV_STAGE_CONTEXTS(C, IN, OUT)                                                                                   \
    C(QVLoadSyncInfoStage, IN(descriptor) OUT(syncInfo, SyncInfo) OUT(contentHash, ContentHash)                        \
                               OUT(hasLocalChanges, HasLocalChanges))                                                  \
    C(QVLoadXMLStage, IN(descriptor) OUT(xml, Xml))                                                                     \
    C(QVParseXMLStage, IN(xml) IN(xmlSchemaVersion) OUT(dom, Dom))                                                      \
    C(QVSaveXMLStage, IN(descriptor) IN(xml))                                                                           \
    C(QVSaveSyncInfoStage, IN(descriptor) IN(syncInfo) IN(contentHash) IN(hasLocalChanges))                             \
    C(QVCheckMediaLocalAvailabilityStage, IN(descriptor) IN(dom) OUT(mediaURLsToDownload, MediaURLsToDownload))         \
    C(QVDownloadMediaFilesStage, IN(descriptor) IN(mediaURLsToDownload) IN(priority))                                   \
    C(QVDownloadPreviewsStage, IN(descriptor) IN(remoteKevraMeta))                                                      \
    C(QVDownloadFontsStage, IN(fontFileNames))                                                                          \
    C(QVPrepareMediaThumbnailsStage, IN(descriptor) IN(dom))                                                            \
    C(QVCheckMediaOnlineAvailabilityStage, IN(dom) OUT(mediaEntitiesToUpload, MediaEntitiesToUpload))                   \
    C(QVUploadMediaFilesStage, IN(descriptor) IN(mediaEntitiesToUpload) OUT(updatedMediaEntities, UpdatedMediaEntities)) \
    C(QVUpdateXMLMediaEntitiesStage, IN(xml) IN(xmlSchemaVersion) IN(mediaEntitiesToUpload) IN(updatedMediaEntities)    \
                                         OUT(updatedXML, UpdatedXML) OUT(updatedContentHash, UpdatedContentHash)       \
                                             OUT(updatedHasLocalChanges, UpdatedHasLocalChanges))                      \
    C(QVInitializeUploadStage, IN(descriptor))                                                                          \
    C(QVCreateRemoteKevraStage, IN(descriptor) OUT(remoteKevraMeta, RemoteKevraMeta)                                   \
                                    OUT(updatedDescriptor, UpdatedDescriptor))                                         \
    C(QVUploadStorageXMLStage, IN(xml) IN(descriptor) IN(isForcedUpload) OUT(updatedDescriptor, UpdatedDescriptor))     \
    C(QVUploadCoeditXMLStage, IN(xml) IN(hasLocalChanges) IN(syncInfo) IN(descriptor) IN(canDiscardLocalChanges)        \
                                  OUT(syncDidSucceed, SyncDidSucceed) OUT(updatedXML, UpdatedXML)                      \
                                      OUT(updatedSyncInfo, UpdatedSyncInfo) OUT(updatedContentHash, UpdatedContentHash) \
                                          OUT(updatedDescriptor, UpdatedDescriptor)                                    \
                                              OUT(updatedHasLocalChanges, UpdatedHasLocalChanges))                     \
    C(QVUploadPreviewsStage, IN(descriptor))                                                                            \
    C(QVFinalizeUploadStage, IN(descriptor) IN(remoteKevraMeta))                                                        \
    C(QVRollBackUploadStage, IN(descriptor) IN(storedContentHash) IN(storedHasLocalChanges) IN(isFirstUpload)           \
                                 IN(isCancelled) IN(isConflicting) IN(hasSuccessor))

// Property types by name, for the declarations below and for objects that adopt contexts.
struct QVStagePropertyTypes {
// Makes one alias per property, called like the property itself: the priority row becomes using
// priority = std::int64_t. The type is taken as variadic arguments, so one with a comma in it,
// such as a map of two types, would arrive whole instead of being cut at the comma.
#define QV_STAGE_PROPERTY_TYPE(name, Name, ...) using name = __VA_ARGS__;
    // A property listed twice fails to compile here, because a class may not declare the same
    // alias twice. This keeps the rule of one type per property.
    QV_STAGE_PROPERTIES(QV_STAGE_PROPERTY_TYPE)
#undef QV_STAGE_PROPERTY_TYPE
};

// What every context is; a stage checks that it was given its own kind.
class QVOperationStageContext {
public:
    // The virtual destructor makes the class polymorphic, which the checked cast from this base to
    // a stage's own context depends on. It also lets a context be destroyed through a pointer to
    // this base.
    virtual ~QVOperationStageContext() = default;
};

// The getter returns a copy, so a stage that keeps the value is unaffected when the context
// changes later. Equal names give equal signatures in all contexts, so a single override of
// descriptor() in an object serves every context that declares it.
#define QV_STAGE_CONTEXT_INPUT(name) virtual QVStagePropertyTypes::name name() const = 0;
// An output can be read back as well: OUT(dom, Dom) declares both dom() and setDom(). The second
// argument is needed because the preprocessor cannot capitalise the first one for the setter's
// name.
#define QV_STAGE_CONTEXT_OUTPUT(name, Name) \
    QV_STAGE_CONTEXT_INPUT(name)            \
    virtual void set##Name(QVStagePropertyTypes::name value) = 0;
// The base is virtual so that an object implementing several contexts holds a single
// QVOperationStageContext and converts to it without ambiguity. The way back down then needs a
// dynamic cast, since a static cast cannot start from a virtual base. The IN and OUT entries stand
// side by side without commas between them, which makes them one macro argument.
#define QV_STAGE_CONTEXT_DECLARATION(Stage, members)                  \
    class Stage##Context : public virtual QVOperationStageContext {   \
    public:                                                           \
        members                                                       \
    };
// Declares the contexts, one per row. The QVLoadXMLStage row, for example, gives a class
// QVLoadXMLStageContext with descriptor(), xml() and setXml(). A property added to a row adds a
// pure virtual method, so an object implementing that context stays abstract until it overrides
// it.
QV_STAGE_CONTEXTS(QV_STAGE_CONTEXT_DECLARATION, QV_STAGE_CONTEXT_INPUT, QV_STAGE_CONTEXT_OUTPUT)
#undef QV_STAGE_CONTEXT_DECLARATION
#undef QV_STAGE_CONTEXT_OUTPUT
#undef QV_STAGE_CONTEXT_INPUT
