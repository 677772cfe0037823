/*
 * Answers, for one kevra at a time, whether it may be uploaded and whether it needs to be, for two
 * kinds of upload. The eligible questions ask the kind provider on each call, so a changed kind
 * counts from the next question on; the needs questions never look at the kind, so a caller has to
 * ask both. The open-document check sits in the needs question for QD6 but in the eligible
 * question for Brio.
 */
#include <app/editor/host/upload_guard.h>

#include <app/editor/host/document_controller.h>

#include <app/library/descriptor_utils.h>

#include <platform/base/assert.h>

namespace {

constexpr unsigned kKindClassic = 1;
constexpr unsigned kKindBrio = 2;

// The kevra's own descriptor, not a copy: the guard is asked about every card of the library
// each time the transfers resume.
std::shared_ptr<const QVKevraDescriptor> descriptorOf(const QVUploadGuard::KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra, "aKevra");
    auto descriptor = kevra->sharedDescriptor();
    KEVRA_ASSERT(descriptor, "a kevra without descriptor");
    return descriptor;
}

} // namespace

QVUploadGuard::QVUploadGuard(std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<QVKevraConflictCheckerProtocol> conflictChecker, std::shared_ptr<QVKevraManagerProtocol> kevraManager, KindProvider kind)
    : m_documentController(std::move(documentController))
    , m_conflictChecker(std::move(conflictChecker))
    , m_kevraManager(std::move(kevraManager))
    , m_kind(std::move(kind))
{
    KEVRA_ASSERT(m_documentController, "aDocumentController");
    KEVRA_ASSERT(m_conflictChecker, "aConflictChecker");
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_kind, "aKind");
}

bool QVUploadGuard::eligibleForQD6Upload(const KevraPtr& kevra) const
{
    KEVRA_ASSERT(kevra, "aKevra");
    return m_kind() == kKindClassic;
}

bool QVUploadGuard::needsQD6Upload(const KevraPtr& kevra) const
{
    // The held pointer keeps the descriptor alive while the reference below is in use, whatever
    // the kevra does with its own pointer meanwhile.
    const auto held = descriptorOf(kevra);
    const QVKevraDescriptor& descriptor = *held;
    const auto online = kevra->onlineState();
    // An outdated kevra stops here, whereas needsBrioUpload counts that state as a need.
    if (online != QVKevraOnlineStateLocalChanges && online != QVKevraOnlineStateLocalOnly)
        return false;
    // A kevra open only for viewing does not hold its upload back.
    if (descriptor.localID() && m_documentController->kevraDocumentForLocalID(*descriptor.localID()) && descriptor.isEditable())
        return false;
    if (descriptor.privacy() == QVKevraPrivacyLocal)
        return false;
    return descriptor.currentVersion() != 0;
}

bool QVUploadGuard::eligibleForBrioUpload(const KevraPtr& kevra) const
{
    const auto held = descriptorOf(kevra);
    const QVKevraDescriptor& descriptor = *held;
    if (m_kind() != kKindBrio || kevra->localState() != QVKevraLocalStateStored || !descriptor.isEditable())
        return false;
    if (!descriptor.localID())
        return true;
    auto open = m_documentController->kevraDocumentForLocalID(*descriptor.localID());
    if (!open)
        return true;
    auto* kevraDocument = QVKevraDocumentOf(open);
    // An open document blocks the upload unless it reports that it can be synced; one that is open
    // but yields no kevra document blocks it as well.
    return kevraDocument && kevraDocument->isSafeToSync();
}

bool QVUploadGuard::needsBrioUpload(const KevraPtr& kevra) const
{
    const auto held = descriptorOf(kevra);
    const QVKevraDescriptor& descriptor = *held;
    // Comes before the oid check, or a stub without an oid would be reported as needing an upload.
    if (descriptor.isLocalStub())
        return false;
    // Its upload creates it on the server.
    if (!descriptor.oid())
        return true;
    auto online = onlineStateComparingDescriptorsForKevra(kevra);
    return online == QVKevraOnlineStateLocalOnly || online == QVKevraOnlineStateLocalChanges || online == QVKevraOnlineStateOutdated;
}

// A missing oid, a missing remote meta and a meta that yields no descriptor each give LocalOnly,
// which needsBrioUpload turns into true. The conflict checker is asked only once both descriptors
// are there.
unsigned QVUploadGuard::onlineStateComparingDescriptorsForKevra(const KevraPtr& kevra) const
{
    const auto held = descriptorOf(kevra);
    const QVKevraDescriptor& descriptor = *held;
    if (!descriptor.oid())
        return QVKevraOnlineStateLocalOnly;
    auto metas = m_kevraManager->remoteKevraMetas();
    auto meta = metas.find(*descriptor.oid());
    if (meta == metas.end())
        return QVKevraOnlineStateLocalOnly;
    auto remote = QVDescriptorUtils::descriptorFromRemoteKevraMeta(meta->second);
    if (!remote)
        return QVKevraOnlineStateLocalOnly;
    return m_conflictChecker->updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(descriptor, *remote);
}
