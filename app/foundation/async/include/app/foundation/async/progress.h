#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QVProgress;

class QVProgressDelegate {
public:
    virtual ~QVProgressDelegate() = default;
    virtual void progressDidUpdateFractionCompleted(QVProgress& progress, double fractionCompleted) = 0;
};

// One child of a node and what it is worth in the parent's units.
struct QVProgressItem {
    std::weak_ptr<QVProgress> progress;
    std::int64_t weight = 0;
    // "W: <weight>, <child's description>"
    std::string debugDescription() const;
};

// One node of a weighted progress tree. A child holds its parent; a parent sees its children
// only weakly, and a child that has gone counts as 0. The fraction never decreases, and a node
// lets go of its children once it reaches exactly 1. Update a tree from one thread at a time.
class QVProgress final : public std::enable_shared_from_this<QVProgress> {
public:
    static std::shared_ptr<QVProgress> discreteProgressWithTotalUnitCount(std::int64_t totalUnitCount);
    // A node under `parent`, worth `pendingUnitCount` of the parent's units.
    static std::shared_ptr<QVProgress> progressWithTotalUnitCountParentPendingUnitCount(std::int64_t totalUnitCount,
        std::shared_ptr<QVProgress> parent, std::int64_t pendingUnitCount);
    // Not yet entered in the parent's children.
    static std::shared_ptr<QVProgress> initWithParentTotalUnitCount(std::shared_ptr<QVProgress> parent, std::int64_t totalUnitCount);

    void addChildWithPendingUnitCount(const std::shared_ptr<QVProgress>& child, std::int64_t pendingUnitCount);

    const std::string& id() const { return m_id; }
    const std::shared_ptr<QVProgress>& parent() const { return m_parent; }
    std::int64_t totalUnitCount() const { return m_totalUnitCount.load(); }
    std::int64_t completedUnitCount() const { return m_completedUnitCount.load(); }
    double fractionCompleted() const { return m_fractionCompleted; }
    const std::map<std::string, QVProgressItem>& children() const { return m_children; }
    void setDelegate(std::weak_ptr<QVProgressDelegate> delegate) { m_delegate = std::move(delegate); }

    // Negative counts are stored as 0.
    void setTotalUnitCount(std::int64_t count);
    void setCompletedUnitCount(std::int64_t count);
    // An indeterminate node (total 0) becomes 1 of 1.
    void setCompleted();
    // Sent by a child whose fraction rose.
    void didUpdateProgress();
    // "Progress <id>: 0.5000"
    std::string debugDescription() const;

private:
    QVProgress(std::shared_ptr<QVProgress> parent);
    static void store(std::atomic<std::int64_t>& slot, std::int64_t value);
    void calculateFractionCompleted();

    std::string m_id;
    std::shared_ptr<QVProgress> m_parent;
    std::atomic<std::int64_t> m_totalUnitCount { 0 };
    std::atomic<std::int64_t> m_completedUnitCount { 0 };
    double m_fractionCompleted = 0.0;
    std::weak_ptr<QVProgressDelegate> m_delegate;
    std::map<std::string, QVProgressItem> m_children;
};

// One progress tree whose nodes are found by identifiers the caller chooses. The registry
// keeps every node it made alive; the root has no identifier.
class QVProgressRegistry final {
public:
    explicit QVProgressRegistry(std::int64_t totalUnitCount);

    const std::shared_ptr<QVProgress>& rootProgress() const { return m_rootProgress; }
    // Replaces an entry of the same identifier.
    void addProgressForID(std::shared_ptr<QVProgress> progress, const std::string& progressID);
    std::shared_ptr<QVProgress> progressForID(const std::string& progressID) const;
    std::string parentIDForID(const std::string& progressID) const;

    std::shared_ptr<QVProgress> addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount(const std::string& progressID,
        std::int64_t ownTotalCount, std::int64_t contributionUnitCount);
    std::shared_ptr<QVProgress> addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount(const std::string& progressID,
        std::int64_t ownTotalCount, const std::string& parentID, std::int64_t contributionUnitCount);
    std::shared_ptr<QVProgress> addProgressWithIDTotalUnitCountToParentProgressWithContributionUnitCount(const std::string& progressID,
        std::int64_t totalUnitCount, const std::shared_ptr<QVProgress>& parentProgress, std::int64_t contributionUnitCount);
    std::shared_ptr<QVProgress> addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount(const std::string& progressID,
        const std::string& parentID, std::int64_t contributionUnitCount);
    void completeProgressWithID(const std::string& progressID);
    void completeParentOfProgressWithID(const std::string& progressID);

private:
    std::shared_ptr<QVProgress> m_rootProgress;
    std::map<std::string, std::shared_ptr<QVProgress>> m_registry;
    mutable std::recursive_mutex m_registryLock;
};
