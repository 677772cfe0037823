#pragma once

#include <app/container/service_key.h>
#include <app/dashboard/shell/deferred_folder_operation_manager.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/two_level_cache.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/ui/image.h>

#include <memory>
#include <string>
#include <variant>

class QVKevra;

// Where a new kevra goes.
class QDCreateKevraGroup {
public:
    static QDCreateKevraGroup folder(std::string uuid) { return QDCreateKevraGroup(Folder { std::move(uuid) }); }
    static QDCreateKevraGroup syncedKevras() { return QDCreateKevraGroup(Synced {}); }
    static QDCreateKevraGroup localKevras() { return QDCreateKevraGroup(Local {}); }

    bool isFolder() const { return std::holds_alternative<Folder>(m_value); }
    bool isSyncedKevras() const { return std::holds_alternative<Synced>(m_value); }
    bool isLocalKevras() const { return std::holds_alternative<Local>(m_value); }
    // The folder's UUID; empty for the two lists.
    std::string folderUUID() const { return isFolder() ? std::get<Folder>(m_value).uuid : std::string(); }
    bool operator==(const QDCreateKevraGroup&) const = default;

private:
    struct Folder {
        std::string uuid;
        bool operator==(const Folder&) const = default;
    };
    struct Synced {
        bool operator==(const Synced&) const = default;
    };
    struct Local {
        bool operator==(const Local&) const = default;
    };
    explicit QDCreateKevraGroup(std::variant<Folder, Synced, Local> value) : m_value(std::move(value)) {}
    std::variant<Folder, Synced, Local> m_value;
};

class QDCreateKevraInteractorDelegate {
public:
    virtual ~QDCreateKevraInteractorDelegate() = default;
    virtual void interactorDidCreateNewKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual void interactorDidFailToCreateNewKevra() = 0;
};

// The card thumbnails, keyed by thumbnail URL.
using QDThumbnailImageCache = QVTwoLevelImageCache<platform::ui::Image>;

// The create flow's worker: builds a new kevra's descriptor, has the library store it,
// writes the built-in empty document as its content and a placeholder preview, and
// registers it for the team folder it was created in. The result is reported on the
// library's notification queue; failures before the store, on the caller's thread.
class QDCreateKevraInteractor {
public:
    struct Collaborators {
        std::shared_ptr<QVDeferredFolderOperationManagerProtocol> deferredFolderOperationManager;
        std::shared_ptr<QVKevraManagerProtocol> kevraManager;
        std::shared_ptr<QVLoginManagerProtocol> loginManager;
        std::shared_ptr<QVKevraStorageUtils> storageUtils;
        std::shared_ptr<QDThumbnailImageCache> thumbnailCache;
    };
    // Every collaborator is required.
    explicit QDCreateKevraInteractor(Collaborators collaborators);
    virtual ~QDCreateKevraInteractor() = default;

    std::shared_ptr<QDCreateKevraInteractorDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QDCreateKevraInteractorDelegate>& delegate) { m_delegate = delegate; }

    // A kevra created in the local location stays local-only (privacy 4, never compared);
    // anywhere else it is private with local changes, to be uploaded.
    virtual void createNewKevraWithTitleIn(const std::string& title, const QDCreateKevraGroup& group);

    // The built-in empty document of the zooming format; a missing or non-UTF-8 resource is a
    // broken bundle.
    static std::string emptyKevraTemplate();

protected:
    // For stand-ins that replace the whole flow.
    QDCreateKevraInteractor() = default;

private:
    void fail();
    void finishCreating(const std::shared_ptr<const QVKevra>& kevra, const QDCreateKevraGroup& group);
    void saveDefaultPreviewForStorageID(const std::string& storageID);

    Collaborators m_collaborators;
    std::weak_ptr<QDCreateKevraInteractorDelegate> m_delegate;
};

class QDCreateKevraRouterDelegate {
public:
    virtual ~QDCreateKevraRouterDelegate() = default;
    // Called on the thread where the interactor finished.
    virtual void didCreateNewKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual void didFailToCreateNewKevra() = 0;
};

// The create flow's router: takes its interactor from the service container, becomes its
// delegate and passes the outcome on to its own delegate.
class QDCreateKevraRouter final : public QDCreateKevraInteractorDelegate, public std::enable_shared_from_this<QDCreateKevraRouter> {
public:
    static std::shared_ptr<QDCreateKevraRouter> create();
    // For callers that already hold an interactor.
    static std::shared_ptr<QDCreateKevraRouter> createWithInteractor(std::shared_ptr<QDCreateKevraInteractor> interactor);

    const std::shared_ptr<QDCreateKevraInteractor>& interactor() const { return m_interactor; }
    std::shared_ptr<QDCreateKevraRouterDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QDCreateKevraRouterDelegate>& delegate) { m_delegate = delegate; }

    void interactorDidCreateNewKevra(const std::shared_ptr<QVKevra>& kevra) override;
    void interactorDidFailToCreateNewKevra() override;

private:
    explicit QDCreateKevraRouter(std::shared_ptr<QDCreateKevraInteractor> interactor) : m_interactor(std::move(interactor)) {}

    const std::shared_ptr<QDCreateKevraInteractor> m_interactor;
    std::weak_ptr<QDCreateKevraRouterDelegate> m_delegate;
};

KEVRA_SERVICE_KEY(QDCreateKevraInteractor, "QDCreateKevraInteractor");
KEVRA_SERVICE_KEY(QDCreateKevraRouter, "QDCreateKevraRouter");
