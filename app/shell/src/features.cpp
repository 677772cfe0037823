#include <app/shell/features.h>

#include <app/shell/kind.h>

#include <platform/base/assert.h>

using Status = FeatureStatus;

std::optional<FeatureStatus> featureStatusFromNumber(long number)
{
    if (number < 0 || number > 2)
        return std::nullopt;
    return static_cast<FeatureStatus>(number);
}

FeatureStatus combineFeatureStatus(bool condition, FeatureStatus current)
{
    if (current == Status::hidden)
        return Status::hidden;
    if (!condition || current == Status::disabled)
        return Status::disabled;
    return Status::available;
}

std::shared_ptr<QVFeatures> QVFeatures::create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPermissionManager> kevraPermissionManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVFolderManager> folderManager)
{
    return create(std::move(loginManager), std::move(kevraPermissionManager), std::move(connectionManager), std::move(folderManager),
        qv_isBrio());
}

std::shared_ptr<QVFeatures> QVFeatures::create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPermissionManager> kevraPermissionManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVFolderManager> folderManager, bool isBrio)
{
    KEVRA_ASSERT(loginManager != nullptr, "loginManager");
    KEVRA_ASSERT(kevraPermissionManager != nullptr, "kevraPermissionManager");
    KEVRA_ASSERT(connectionManager != nullptr, "connectionManager");
    auto features = std::shared_ptr<QVFeatures>(new QVFeatures(std::move(loginManager), std::move(kevraPermissionManager),
        std::move(connectionManager), std::move(folderManager), isBrio));
    features->setUp();
    return features;
}

QVFeatures::QVFeatures(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVPermissionManager> kevraPermissionManager,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVFolderManager> folderManager, bool isBrio)
    : m_loginManager(std::move(loginManager))
    , m_kevraPermissionManager(std::move(kevraPermissionManager))
    , m_connectionManager(std::move(connectionManager))
    , m_folderManager(std::move(folderManager))
    , m_isBrio(isBrio)
{
}

void QVFeatures::setUp()
{
    std::weak_ptr<QVFeatures> weak = weak_from_this();
    m_reachabilityBinding = m_connectionManager->isReachableSignal().distinctUntilChanged().subscribe([weak](const bool& reachable) {
        if (auto self = weak.lock())
            self->setIsReachable(reachable);
    });
    m_accountObservation = m_loginManager->userAccount().signal().subscribe([weak](const std::optional<QVUserAccount>& account) {
        if (auto self = weak.lock())
            self->applyAccountRules(account);
    });
}

void QVFeatures::applyAccountRules(const std::optional<QVUserAccount>& account)
{
    setCanCreateKevra(account ? Status::available : Status::hidden);
    if (!account)
        return; // a sign-out leaves the rest as the last sign-in set them
    if (!m_isBrio) {
        setCanImportKevra(Status::available);
        setCanMoveKevraBetweenSyncedAndLocal(Status::available);
        return;
    }
    setCanComment(Status::available);
    setCanDoLiveKevra(Status::available);
    setCanImportPPT(Status::available);
    const auto& organization = account->brioOrganization() ? account->brioOrganization() : account->coreOrganization();
    setCanUseAnalytics(organization && organization->isAnalyticsDisabled() ? Status::hidden : Status::available);
    setIsPublicKevrasDisabled(organization && organization->isPublicKevrasDisabled());
}

namespace {

// The kevra's descriptor when it has one: a kevra without one offers nothing. Read where the
// kevra holds it: every card of a library asks its rights as it is made.
template <typename Check>
bool withDescriptor(const std::shared_ptr<QVKevra>& kevra, Check check)
{
    if (!kevra)
        return false;
    auto descriptor = kevra->sharedDescriptor();
    return descriptor && check(*descriptor);
}

Status availableIf(bool condition)
{
    return condition ? Status::available : Status::disabled;
}

} // namespace

template <typename Rule>
QVFeaturesProtocol::StatusSignal QVFeatures::perReachability(Rule rule)
{
    std::weak_ptr<QVFeatures> weak = weak_from_this();
    return m_connectionManager->isReachableSignal().distinctUntilChanged().map([weak, rule](const bool& reachable) {
        auto self = weak.lock();
        return self ? rule(*self, reachable) : Status::disabled;
    });
}

QVFeaturesProtocol::StatusSignal QVFeatures::canDeleteSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    return StatusSignal::just(availableIf(withDescriptor(kevra, [&](const auto& d) { return permissions.canDeleteKevraWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canRenameSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    return StatusSignal::just(availableIf(withDescriptor(kevra, [&](const auto& d) { return permissions.canRenameKevraWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canEditSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    return StatusSignal::just(availableIf(withDescriptor(kevra, [&](const auto& d) { return permissions.canEditKevraWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canSaveSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    bool idle = kevra && kevra->localState() == 1 && kevra->exportState() == 0;
    return StatusSignal::just(
        availableIf(idle && withDescriptor(kevra, [&](const auto& d) { return permissions.canSaveKevraToFileWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canExportSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    bool idle = kevra && kevra->localState() == 1 && kevra->exportState() == 0;
    return StatusSignal::just(
        availableIf(idle && withDescriptor(kevra, [&](const auto& d) { return permissions.canExportKevraWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canExportToPDFSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    bool local = kevra && kevra->localState() == 1;
    return StatusSignal::just(
        availableIf(local && withDescriptor(kevra, [&](const auto& d) { return permissions.canExportKevraToPDFWithDescriptor(d); })));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canEditFolderSignalForFolder(const QVFolder& folder)
{
    return StatusSignal::just(availableIf(m_kevraPermissionManager->canEditFolder(folder)));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canMoveToSyncedSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    return StatusSignal::just(combineFeatureStatus(
        withDescriptor(kevra, [&](const auto& d) { return permissions.canMoveKevraToSyncedWithDescriptor(d); }),
        canMoveKevraBetweenSyncedAndLocal()));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canMoveToLocalSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    auto& permissions = *m_kevraPermissionManager;
    return StatusSignal::just(combineFeatureStatus(
        withDescriptor(kevra, [&](const auto& d) { return permissions.canMoveKevraToLocalWithDescriptor(d); }),
        canMoveKevraBetweenSyncedAndLocal()));
}

QVFeaturesProtocol::StatusSignal QVFeatures::canCopySignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    std::weak_ptr<QVFeatures> weak = weak_from_this();
    return m_loginManager->userAccount().signal().map([weak, kevra](const std::optional<QVUserAccount>&) {
        auto self = weak.lock();
        if (!self)
            return Status::disabled;
        auto& permissions = *self->m_kevraPermissionManager;
        bool condition = kevra && kevra->localState() == 1
            && withDescriptor(kevra, [&](const auto& d) { return permissions.canCopyKevraWithDescriptor(d); });
        return combineFeatureStatus(condition, self->canCreateKevra());
    });
}

QVFeaturesProtocol::StatusSignal QVFeatures::canAddToFolderSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    return perReachability([kevra](QVFeatures& self, bool reachable) {
        auto& permissions = *self.m_kevraPermissionManager;
        bool allowed = withDescriptor(kevra, [&](const auto& d) { return permissions.canAddKevraToFolderWithDescriptor(d); });
        if (!reachable || !allowed)
            return Status::disabled;
        bool local = withDescriptor(kevra, [](const auto& d) { return d.privacy() == QVKevraPrivacyLocal; });
        return local ? Status::disabled : Status::available;
    });
}

QVFeaturesProtocol::StatusSignal QVFeatures::canSetPrivacySignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    return perReachability([kevra](QVFeatures& self, bool reachable) {
        auto& permissions = *self.m_kevraPermissionManager;
        bool right = withDescriptor(kevra, [&](const auto& d) { return permissions.canSetPrivacyForKevraWithDescriptor(d); });
        bool isPublic = withDescriptor(kevra, [](const auto& d) { return d.privacy() == QVKevraPrivacyPublic; });
        if (self.isPublicKevrasDisabled() && (!isPublic || !right))
            return Status::hidden;
        return right && reachable ? Status::available : Status::disabled;
    });
}

QVFeaturesProtocol::StatusSignal QVFeatures::canShareSignalForKevra(const std::shared_ptr<QVKevra>& kevra)
{
    return perReachability([kevra](QVFeatures& self, bool reachable) {
        auto& permissions = *self.m_kevraPermissionManager;
        bool local = kevra && kevra->localState() == 1;
        return availableIf(reachable && local && withDescriptor(kevra, [&](const auto& d) { return permissions.canShareKevraWithDescriptor(d); }));
    });
}

QVFeaturesProtocol::StatusSignal QVFeatures::canStartLiveKevraSignalForKevra(const std::shared_ptr<QVKevra>&)
{
    return perReachability([](QVFeatures&, bool reachable) { return availableIf(reachable); });
}
