#pragma once

#include <app/library/kevra.h>
#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager_protocol.h>

#include <functional>
#include <memory>

class QVDocumentController;

// Whether a kevra may be uploaded now and whether it needs to be, under the rules of the
// running edition (1 the zooming edition, 2 the Brio edition). Keeps no state: every answer
// reads the kevra, the open documents, the server's cached list and the conflict checker at
// the moment of the call. Open documents are read on the main thread.
class QVUploadGuard final {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    // The running edition, asked anew on every answer.
    using KindProvider = std::function<unsigned()>;

    QVUploadGuard(std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<QVKevraConflictCheckerProtocol> conflictChecker,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, KindProvider kind);

    bool eligibleForQD6Upload(const KevraPtr& kevra) const;
    // Local changes or never compared, not open for editing, not kept on this machine only,
    // uploaded before.
    bool needsQD6Upload(const KevraPtr& kevra) const;
    // The Brio edition, a local copy, editable, and not open unless its document is safe to sync.
    bool eligibleForBrioUpload(const KevraPtr& kevra) const;
    // Never for a stub, always without a server id, else by the server's latest listing.
    bool needsBrioUpload(const KevraPtr& kevra) const;
    // The conflict checker's answer against the server's cached meta; 0 without one.
    unsigned onlineStateComparingDescriptorsForKevra(const KevraPtr& kevra) const;

private:
    std::shared_ptr<QVDocumentController> m_documentController;
    std::shared_ptr<QVKevraConflictCheckerProtocol> m_conflictChecker;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    KindProvider m_kind;
};
