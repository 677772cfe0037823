/*
 * Supplies kevras, a library and open documents for tests of the editor host's storage side.
 * Descriptors are built from a small set of defaults, wrapped into kevras and published through
 * the library, which passes them to the sync engine's fake as well. State changes asked of the
 * library are forwarded to that same fake, so both sides work on one set of kevras.
 */
#pragma once

// The library, its kevras and open kevra documents as the editor host's storage side sees
// them; the sync engine's own test doubles drive the real sync manager.
#include "../../../../sync/tests/sync_fixture.h"

#include <app/editor/host/document_controller.h>

#include <app/library/kevra_manager_protocol.h>

#include <platform/reactive/command.h>
#include <platform/ui/document.h>

#include <variant>

// A test names just the fields it cares about, as in { .localID = "g1", .editable = false }, and
// the rest keep these defaults.
struct KevraFields {
    std::string localID = "abc";
    std::optional<std::string> oid = "o-abc";
    std::int32_t version = 5;
    bool storage = true;
    bool editable = true;
    unsigned privacy = 3;
};

inline QVKevraDescriptor descriptorWith(const KevraFields& f)
{
    platform::foundation::PropertyDictionary fields { { "localID", PropertyValue(f.localID) }, { "ownerUserID", PropertyValue(42) },
        { "currentVersion", PropertyValue(f.version) }, { "xmlSchemaVersion", PropertyValue("0") }, { "title", PropertyValue("Title " + f.localID) },
        { "isEditable", PropertyValue(f.editable) }, { "privacy", PropertyValue(static_cast<int>(f.privacy)) } };
    // An absent id is left out of the dictionary instead of being stored as an empty value, so the
    // descriptor is built as one that never had it. With storage on, the local id "g1" gives the
    // storage id "s-g1".
    if (f.oid)
        fields.emplace("oid", PropertyValue(*f.oid));
    if (f.storage)
        fields.emplace("storageID", PropertyValue("s-" + f.localID));
    auto made = QVKevraDescriptor::modelWithDictionary(fields);
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

// The states are raw numbers passed straight to the setters. The result is const, so later changes
// go through the manager's setters by local id.
inline std::shared_ptr<const QVKevra> kevraWith(const KevraFields& f, unsigned localState = 1, unsigned onlineState = 2, unsigned syncState = 0)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(descriptorWith(f));
    kevra->setLocalState(localState);
    kevra->setOnlineState(onlineState);
    kevra->setSyncState(syncState);
    return kevra;
}

// The presentation manager: the set the test publishes, the changes asked of it, and a delete
// that succeeds unless told to fail; its command, one execution at a time, may be kept busy by
// a delete that never ends, as one waiting on a service that does not answer. Its sync side is
// the one the sync manager uses.
class FakeLibrary final : public QVKevraManagerProtocol {
public:
    FakeLibrary()
    {
        // The command captures this, so it must not be executed once the library is gone. The flag
        // is read at each execution, which lets a test switch it at any time before running the
        // command.
        m_delete = DeleteCommand::create([this](const DeleteInput& input) {
            if (deleteNeverEnds)
                return platform::reactive::Signal<std::monostate>::never();
            return deleteKevraWithDescriptor(*input.first->descriptor(), input.second);
        });
    }

    platform::reactive::Signal<std::monostate> deleteKevraWithDescriptor(const QVKevraDescriptor& descriptor, unsigned method) override
    {
        // Recorded before the outcome is chosen, so a delete that fails is listed too. The
        // descriptor must have a local id. A direct call to this method does not look at
        // deleteNeverEnds.
        deleted.push_back({ *descriptor.localID(), method });
        if (deleteFails)
            return platform::reactive::Signal<std::monostate>::error(Error("QVKevraManagerErrorDomain", -5));
        return platform::reactive::Signal<std::monostate>::just({});
    }

    // Publishes the set to both sides, the library and the sync engine.
    void publish(const QVKevraSet& set)
    {
        // The engine's fake receives each kevra before either set is published, so an observer
        // reacting to the new set can already look the kevras up there. The library's own set
        // changes last.
        for (const auto& kevra : set)
            sync->add(kevra);
        sync->published.setValue(set);
        m_kevras.setValue(set);
    }

    // Lookups by server id or storage id find nothing, even for a published kevra; only the local
    // id works.
    KevraPtr kevraForOID(const std::string&) override { return nullptr; }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        // Searches the set published last and returns null when no kevra matches.
        for (const auto& kevra : m_kevras.value())
            if (kevra->descriptor()->localID() == localID)
                return kevra;
        return nullptr;
    }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool) override {}
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr&, const std::string&) override {}
    // The completion is never called, here or when duplicating, so a test must not wait for it.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override {}
    void duplicateKevra(const KevraPtr&, Completion) override {}
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override {}
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    // The three state setters change the engine's fake only and do not publish the library's set
    // again.
    void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) override { sync->setLocalStateForKevraWithLocalID(state, localID); }
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) override { sync->setOnlineStateForKevraWithLocalID(state, localID); }
    void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) override { sync->setSyncStateForKevraWithLocalID(state, localID); }
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override {}
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return sync->remoteKevraMetas(); }
    // Stays at zero whatever is published, as nothing here sets it.
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_total; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    // Public and shared, so a test can hand the same object to the sync manager.
    std::shared_ptr<FakeKevraManager> sync = std::make_shared<FakeKevraManager>();
    std::vector<std::pair<std::string, unsigned>> deleted;
    bool deleteFails = false;
    bool deleteNeverEnds = false;

private:
    platform::reactive::Property<QVKevraSet> m_kevras;
    platform::reactive::Property<std::int64_t> m_total { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    std::shared_ptr<DeleteCommand> m_delete;
};

// An open kevra's document as far as the controller and the guard look at it.
class FakeKevraDocument final : public platform::ui::Document, public QVKevraDocument {
public:
    void saveWithCompletionHandler(std::function<void()> completion) override
    {
        // Completes before returning, and an empty handler is accepted. Saving does not clear the
        // unsaved changes.
        if (completion)
            completion();
    }
    void resumeShutdown() override {}
    void abortShutdown() override {}
    // Follows the base document's own change tracking, so a test marks the document edited there
    // and not through a flag here.
    bool hasUnsavedChanges() const override { return hasUnautosavedChanges(); }
    bool isSafeToClose() const override { return true; }
    bool isSafeToSync() const override { return safeToSync; }
    unsigned shutdownAction() const override { return action; }
    void setShutdownAction(unsigned value) override { action = value; }
    std::shared_ptr<QVNetworkSession> networkSession() const override { return nullptr; }

    // Starts out false, so a test that needs syncing to go ahead must set it; closing is allowed
    // in any case.
    bool safeToSync = false;
    unsigned action = 0;
};

// Opens a fake document for the local id in `mode`, as the router would.
inline std::shared_ptr<FakeKevraDocument> openKevraDocument(QVDocumentController& controller, const std::string& localID, unsigned mode = 1)
{
    auto document = std::make_shared<FakeKevraDocument>();
    // The URL carries both the local id and the mode, and is set before the document is added so
    // that the controller never holds it without one. The document is returned for the test to
    // adjust its flags.
    document->setFileURL(QVDocumentController::urlForOpeningKevraWithLocalID(localID, QVShowCanvasParams::paramsForOpeningKevraInMode(mode)));
    controller.addDocument(document);
    return document;
}
