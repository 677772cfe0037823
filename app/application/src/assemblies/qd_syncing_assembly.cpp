/*
 * Joins the sync engine to the rest of the app. Two adapters narrow the kevra manager and the
 * download factory to the interfaces that sync and guest downloads take; the rows after them build
 * one download factory, one upload factory and the sync manager over both. All three work on
 * kevras through the same adapter object. Resolving QVSyncManager closes the loop, as its row sets
 * the manager on the factories once they are made. The adapters forward their calls, and
 * duplicateKevraCompletion alone adds state, to merge two ways a copy can report its end.
 */
#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/analytics/osx_event_logger.h>

#include <app/application/service_keys.h>

#include <app/editor/host/document_controller.h>
#include <app/editor/host/font_manager.h>
#include <app/editor/host/guest_kevra_downloader.h>
#include <app/editor/host/upload_guard.h>
#include <app/shell/kind.h>
#include <app/sync/operation_factories.h>
#include <app/sync/sync_manager.h>

#include <app/library/kevra_manager.h>

#include <platform/base/hooks.h>

#include <mutex>
#include <optional>

using di::ObjectScope;

namespace {

// The sync engine's view of the presentation manager: the same calls, and the kevra set as a signal.
class SyncKevraManager final : public QVSyncKevraManager {
public:
    explicit SyncKevraManager(std::shared_ptr<QVKevraManager> manager) : m_manager(std::move(manager)) {}

    void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) override
    {
        m_manager->setSyncStateForKevraWithLocalID(state, localID);
    }
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) override
    {
        m_manager->setOnlineStateForKevraWithLocalID(state, localID);
    }
    void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) override
    {
        m_manager->setLastSyncResultForKevraWithLocalID(result, localID);
    }
    void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) override
    {
        m_manager->setLocalStateForKevraWithLocalID(state, localID);
    }
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        m_manager->setDescriptorForKevraWithLocalID(descriptor, localID);
    }
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
        const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        m_manager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(fields, descriptor, localID);
    }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return m_manager->remoteKevraMetas(); }
    std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid) override
    {
        return m_manager->remoteKevraMetaForOID(oid);
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) override { m_manager->updateRemoteKevraMeta(meta); }
    void removeRemoteKevraMetaForOID(const std::string& oid) override { m_manager->removeRemoteKevraMetaForOID(oid); }
    KevraPtr kevraForLocalID(const std::string& localID) override { return m_manager->kevraForLocalID(localID); }
    // The manager's own kevras() result is turned into a signal here, the form the sync interface
    // asks for.
    platform::reactive::Signal<std::vector<KevraPtr>> kevras() override { return m_manager->kevras().signal(); }
    void duplicateKevraCompletion(const KevraPtr& kevra, std::function<void(const KevraPtr&)> completion,
        std::function<void(const platform::base::Error&)> failure) override
    {
        // The kevra manager tells of a failed copy only through its hook point; whichever of the
        // two answers comes first is the one passed on.
        struct Run {
            // Shared by the hook and the completion, which may run on different threads. The lock
            // guards both fields below.
            std::mutex lock;
            bool ended = false;
            std::optional<platform::base::HookToken> hook;
            // Returns true to the first caller only, which then owns the answer; a later one gets
            // false and must stay silent. The winner also removes the hook, so it doesn't outlive
            // the copy.
            bool end()
            {
                std::lock_guard guard(lock);
                if (ended)
                    return false;
                ended = true;
                if (hook)
                    platform::base::hooks().remove(*hook);
                return true;
            }
        };
        auto run = std::make_shared<Run>();
        // Taken before the copy starts, as the hook needs it to recognise its own failure. It is
        // nullopt when there is no kevra or no descriptor.
        auto sourceLocalID = kevra && kevra->descriptor() ? kevra->descriptor()->localID() : std::nullopt;
        {
            // Held until the token is stored. Without it, an answer on another thread could call
            // end() while hook is still empty, and the hook would then stay registered.
            std::lock_guard guard(run->lock);
            // Must be in place before duplicateKevra is called below, or an early failure would be
            // missed. The closure holds run, which keeps the state alive for as long as the hook
            // is registered.
            run->hook = platform::base::hooks().before(QVKevraManager::kDidFailDuplicatingHook,
                [run, failure, sourceLocalID](const platform::base::HookArguments& arguments) {
                    // The pointer form of any_cast gives null for a wrong type instead of
                    // throwing, so unexpected arguments are ignored.
                    const auto* failed = arguments.empty() ? nullptr : std::any_cast<QVKevraDescriptor>(&arguments[0]);
                    // The hook point is shared by all copies. While A and B are both being copied,
                    // a failure of A reaches both hooks, and B's returns here because the local
                    // IDs differ.
                    if (!failed || failed->localID() != sourceLocalID)
                        return;
                    // The error is optional: if the second argument is absent or of another type,
                    // a general error with code -1 is passed on instead.
                    const auto* error = arguments.size() > 1 ? std::any_cast<platform::base::Error>(&arguments[1]) : nullptr;
                    // end() is tested first on purpose, so the run is closed and the hook removed
                    // even when the caller gave no failure function.
                    if (run->end() && failure)
                        failure(error ? *error : platform::base::Error("QVKevraManagerErrorDomain", -1));
                });
        }
        // The success path goes through the same end(), so the caller gets the completion or the
        // failure, not both.
        m_manager->duplicateKevra(kevra, [run, completion](const KevraPtr& duplicate) {
            if (run->end() && completion)
                completion(duplicate);
        });
    }

private:
    std::shared_ptr<QVKevraManager> m_manager;
};

// The guest kevra downloader's way to the download factory.
class GuestDownloadOperationFactory final : public QVGuestDownloadOperationFactory {
public:
    // Shares the factory that sync uses, so guest downloads are built with the same services,
    // while the downloader sees just the guest call.
    explicit GuestDownloadOperationFactory(std::shared_ptr<QVQDDownloadOperationFactory> factory) : m_factory(std::move(factory)) {}
    std::shared_ptr<QVSyncOperation> downloadOperationForGuestKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey) override
    {
        return m_factory->downloadOperationForGuestKevraWithOIDAuthKey(oid, authKey);
    }

private:
    std::shared_ptr<QVQDDownloadOperationFactory> m_factory;
};

} // namespace

void QDSyncingAssembly::assembleWith(Registrar& registrar)
{
    // In the container scope, so the factories and the sync manager get one adapter over one
    // QVKevraManager.
    registrar
        .registerService<QVSyncKevraManager>(
            [](di::Resolver& r) -> std::shared_ptr<QVSyncKevraManager> { return std::make_shared<SyncKevraManager>(r.resolve<QVKevraManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVQDDownloadOperationFactory>([](di::Resolver& r) {
            return std::make_shared<QVQDDownloadOperationFactory>(QVDownloadOperationServices {
                r.resolve<QVXMLDownloader>(),
                r.resolve<QVKevraStorageUtils>(),
                r.resolve<QVSyncKevraXMLHandler>(),
                r.resolve<QVFontManager>(),
                r.resolve<QVThumbnailImageCache>("thumbnailCache"),
                r.resolve<QVAssetService>(),
                r.resolve<QVFileManager>(),
                r.resolve<QVKevraXMLParserFactory>(),
                r.resolve<QVVideoThumbnailURLProvider>(),
                r.resolve<QVVideoThumbnailGenerator>(),
                r.resolve<QVFlashVideoMigrator>(),
                r.resolve<QVSyncKevraManager>(),
            });
        })
        .inObjectScope(ObjectScope::container);
    // An interface name for the row above; both types resolve to the same factory.
    registrar
        .registerService<QVDownloadOperationFactory>(
            [](di::Resolver& r) -> std::shared_ptr<QVDownloadOperationFactory> { return r.resolve<QVQDDownloadOperationFactory>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVGuestDownloadOperationFactory>([](di::Resolver& r) -> std::shared_ptr<QVGuestDownloadOperationFactory> {
            return std::make_shared<GuestDownloadOperationFactory>(r.resolve<QVQDDownloadOperationFactory>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVQDUploadOperationFactory>([](di::Resolver& r) {
            return QVQDUploadOperationFactory::create(
                QVUploadOperationServices {
                    r.resolve<QVKevraStorageUtils>(),
                    r.resolve<QVPresentationService>(),
                    r.resolve<QVSyncKevraXMLHandler>(),
                    r.resolve<QVXMLUploader>(),
                    r.resolve<QVMediaUploaderProtocol>(),
                    r.resolve<QVPreviewUploader>(),
                    r.resolve<QVKevraXMLParserFactory>(),
                    r.resolve<QVMediaOnlineAvailability>(),
                },
                r.resolve<QVSyncKevraManager>());
        })
        .inObjectScope(ObjectScope::container);
    // Sets no scope of its own, but the factory it returns is container-scoped, so repeated
    // resolves still give one object.
    registrar
        .registerService<QVUploadOperationFactory>(
            [](di::Resolver& r) -> std::shared_ptr<QVUploadOperationFactory> { return r.resolve<QVQDUploadOperationFactory>(); });
    // The manager closes the cycle: it is the download events' logger and the upload
    // factory's delegate, and each factory exists once whichever is resolved first.
    registrar
        .registerService<QVSyncManager>([](di::Resolver& r) {
            // Resolved as concrete types and kept in variables, because the manager takes them
            // first and is then set on each of them.
            auto downloads = r.resolve<QVQDDownloadOperationFactory>();
            auto uploads = r.resolve<QVQDUploadOperationFactory>();
            auto manager = QVSyncManager::create(downloads, uploads, r.resolve<QVSyncKevraManager>(), r.resolve<QVLoginManagerProtocol>(),
                r.resolve<QVKevraStorageUtils>());
            // The queue's normal width, to which it returns after expedited downloads.
            manager->setMaxConcurrentOperationCount(3);
            // These links back are made only here, so a factory resolved on its own gets them once
            // the sync manager is resolved as well.
            downloads->setEventLogger(manager);
            uploads->setDelegate(manager);
            manager->setEventDelegate(r.resolve<QVOSXEventLogger>()->syncAnalyticsHooks());
            return manager;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVUploadGuard>([](di::Resolver& r) {
            // The document controller comes from its process-wide accessor, the same one the
            // descriptor's key uses. The last argument is a function, so qv_isBrio() is asked when
            // the guard calls it, giving 2 if true and 1 otherwise, and not while the guard is
            // being made.
            return std::make_shared<QVUploadGuard>(QVDocumentController::sharedDocumentController(), r.resolve<QVKevraConflictCheckerProtocol>(),
                r.resolve<QVKevraManagerProtocol>(), [] { return qv_isBrio() ? 2u : 1u; });
        })
        .inObjectScope(ObjectScope::container);
}
