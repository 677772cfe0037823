/*
 * Keeps a tree of progresses in which a child's fraction, times its weight, counts towards its
 * parent's completed units. A new count leads to a new fraction, and a fraction that rises is
 * passed to the parent, which sums its children again and so on up to the root. Children hold
 * their parent strongly and parents hold children weakly, so something else must keep the children
 * alive. The registry does that, and finds progresses by ID.
 */
#include <app/foundation/async/progress.h>
#include <app/foundation/values/unique_string.h>

#include <platform/base/assert.h>

#include <cmath>
#include <cstdio>
#include <vector>

std::string QVProgressItem::debugDescription() const
{
    auto child = progress.lock();
    return "W: " + std::to_string(weight) + ", " + (child ? child->debugDescription() : std::string("(gone)"));
}

QVProgress::QVProgress(std::shared_ptr<QVProgress> parent) : m_id(QVUniqueString::uniqueString()), m_parent(std::move(parent))
{
}

std::shared_ptr<QVProgress> QVProgress::initWithParentTotalUnitCount(std::shared_ptr<QVProgress> parent, std::int64_t totalUnitCount)
{
    auto progress = std::shared_ptr<QVProgress>(new QVProgress(std::move(parent)));
    progress->setTotalUnitCount(totalUnitCount);
    return progress;
}

std::shared_ptr<QVProgress> QVProgress::discreteProgressWithTotalUnitCount(std::int64_t totalUnitCount)
{
    return initWithParentTotalUnitCount(nullptr, totalUnitCount);
}

std::shared_ptr<QVProgress> QVProgress::progressWithTotalUnitCountParentPendingUnitCount(std::int64_t totalUnitCount,
    std::shared_ptr<QVProgress> parent, std::int64_t pendingUnitCount)
{
    auto progress = initWithParentTotalUnitCount(parent, totalUnitCount);
    // The child is linked only after its own total is set. The parent does not keep it alive, so
    // the caller must hold the result for as long as it should count.
    if (parent)
        parent->addChildWithPendingUnitCount(progress, pendingUnitCount);
    return progress;
}

void QVProgress::addChildWithPendingUnitCount(const std::shared_ptr<QVProgress>& child, std::int64_t pendingUnitCount)
{
    // A child may be added once only; emplace would leave the first weight in place and ignore the
    // second.
    KEVRA_ASSERT(!m_children.count(child->id()), "self.children[progress.id] == nil");
    m_children.emplace(child->id(), QVProgressItem { child, pendingUnitCount });
}

void QVProgress::store(std::atomic<std::int64_t>& slot, std::int64_t value)
{
    // Negative counts are stored as 0.
    value = std::max<std::int64_t>(value, 0);
    auto expected = slot.load();
    // A failed exchange reloads `expected`, so the loop repeats until the value is written.
    while (!slot.compare_exchange_weak(expected, value)) {
    }
}

void QVProgress::setTotalUnitCount(std::int64_t count)
{
    store(m_totalUnitCount, count);
    calculateFractionCompleted();
}

void QVProgress::setCompletedUnitCount(std::int64_t count)
{
    store(m_completedUnitCount, count);
    calculateFractionCompleted();
}

void QVProgress::setCompleted()
{
    // With a total of 0 no fraction is computed, so an indeterminate progress first gets a total
    // of 1 and then ends at 1 of 1. Without this its parent would not hear that it is complete.
    if (totalUnitCount() == 0)
        setTotalUnitCount(1);
    setCompletedUnitCount(totalUnitCount());
}

void QVProgress::calculateFractionCompleted()
{
    auto total = totalUnitCount();
    if (total > 0) {
        double fraction = static_cast<double>(completedUnitCount()) / static_cast<double>(total);
        // The fraction only rises: 5 of 10 gives 0.5, and raising the total to 20 then gives 0.25,
        // which is dropped without telling the parent.
        if (fraction > m_fractionCompleted) {
            m_fractionCompleted = fraction;
            if (m_parent)
                m_parent->didUpdateProgress();
        }
    }
    // A count equal to its total divides to exactly 1.0, so the comparison needs no tolerance.
    if (m_fractionCompleted == 1.0)
        m_children.clear();
}

void QVProgress::didUpdateProgress()
{
    // With a total of 100, a child of weight 30 at 0.5 and one of weight 25 at 0.25 give 15 + 6.25
    // = 21.25, cut to 21 units and a fraction of 0.21. A child that is gone adds nothing. The sum
    // replaces the completed count, so a count set by hand lasts only until a child next reports.
    double sum = 0.0;
    for (const auto& [id, item] : m_children) {
        if (auto child = item.progress.lock())
            sum += static_cast<double>(item.weight) * child->fractionCompleted();
    }
    setCompletedUnitCount(static_cast<std::int64_t>(std::trunc(sum)));
    // The ancestors have been updated by now. The delegate is told even when the cut sum left the
    // fraction as it was, but not when a count is set directly.
    if (auto delegate = m_delegate.lock())
        delegate->progressDidUpdateFractionCompleted(*this, m_fractionCompleted);
}

std::string QVProgress::debugDescription() const
{
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%0.4f", m_fractionCompleted);
    return "Progress " + m_id + ": " + fraction;
}

QVProgressRegistry::QVProgressRegistry(std::int64_t totalUnitCount)
    : m_rootProgress(QVProgress::discreteProgressWithTotalUnitCount(totalUnitCount))
{
}

void QVProgressRegistry::addProgressForID(std::shared_ptr<QVProgress> progress, const std::string& progressID)
{
    std::lock_guard guard(m_registryLock);
    // An ID used again replaces its entry. The earlier progress then stops counting towards its
    // parent once nothing else holds it.
    m_registry[progressID] = std::move(progress);
}

std::shared_ptr<QVProgress> QVProgressRegistry::progressForID(const std::string& progressID) const
{
    std::lock_guard guard(m_registryLock);
    auto it = m_registry.find(progressID);
    return it == m_registry.end() ? nullptr : it->second;
}

std::string QVProgressRegistry::parentIDForID(const std::string& progressID) const
{
    // progressForID takes m_registryLock itself, so it is called before the guard below.
    auto progress = progressForID(progressID);
    std::lock_guard guard(m_registryLock);
    std::vector<std::string> keys;
    for (const auto& [id, node] : m_registry) {
        // A progress knows its parent but not the parent's ID, so the registry is searched for the
        // same pointer. The constructor does not register the root, so a direct child of the root
        // finds a key only if the root was added as well.
        if (progress && progress->parent() && node == progress->parent())
            keys.push_back(id);
    }
    KEVRA_ASSERT(keys.size() > 0, "keys.count > 0");
    return keys.front();
}

std::shared_ptr<QVProgress> QVProgressRegistry::addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount(
    const std::string& progressID, std::int64_t ownTotalCount, std::int64_t contributionUnitCount)
{
    KEVRA_ASSERT(!progressID.empty(), "progressID");
    return addProgressWithIDTotalUnitCountToParentProgressWithContributionUnitCount(progressID, ownTotalCount, m_rootProgress,
        contributionUnitCount);
}

std::shared_ptr<QVProgress> QVProgressRegistry::addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount(
    const std::string& progressID, std::int64_t ownTotalCount, const std::string& parentID, std::int64_t contributionUnitCount)
{
    KEVRA_ASSERT(!progressID.empty(), "progressID");
    KEVRA_ASSERT(!parentID.empty(), "parentID");
    return addProgressWithIDTotalUnitCountToParentProgressWithContributionUnitCount(progressID, ownTotalCount, progressForID(parentID),
        contributionUnitCount);
}

std::shared_ptr<QVProgress> QVProgressRegistry::addProgressWithIDTotalUnitCountToParentProgressWithContributionUnitCount(
    const std::string& progressID, std::int64_t totalUnitCount, const std::shared_ptr<QVProgress>& parentProgress,
    std::int64_t contributionUnitCount)
{
    KEVRA_ASSERT(!progressID.empty(), "progressID");
    KEVRA_ASSERT(parentProgress, "parentProgress");
    auto progress = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(totalUnitCount, parentProgress, contributionUnitCount);
    addProgressForID(progress, progressID);
    return progress;
}

std::shared_ptr<QVProgress> QVProgressRegistry::addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(
    const std::string& progressID, const std::string& parentID, std::int64_t contributionUnitCount)
{
    // A total of 0 leaves the fraction uncomputed, so the contribution reaches the parent once a
    // total is set and units complete, or on setCompleted().
    return addProgressWithIDTotalUnitCountToParentProgressWithContributionUnitCount(progressID, 0, progressForID(parentID),
        contributionUnitCount);
}

void QVProgressRegistry::completeProgressWithID(const std::string& progressID)
{
    auto progress = progressForID(progressID);
    KEVRA_ASSERT(progress, "progress");
    progress->setCompleted();
}

void QVProgressRegistry::completeParentOfProgressWithID(const std::string& progressID)
{
    KEVRA_ASSERT(!progressID.empty(), "progressID");
    auto progress = progressForID(progressID);
    // Reached through the child's own link, so the parent needs no ID; this works for the root
    // too.
    auto parent = progress ? progress->parent() : nullptr;
    KEVRA_ASSERT(parent, "parentProgress");
    parent->setCompleted();
}
