#pragma once

#include <app/dashboard/list/ui/grid_view.h>

#include <platform/ui/animation.h>

#include <memory>

// Sizes the grid's cells and fades the whole grid in and out.
class QVListAnimator final {
public:
    // Both are required and held weakly.
    QVListAnimator(const std::shared_ptr<QVGridView>& collectionView, const std::shared_ptr<platform::ui::View>& view);

    std::shared_ptr<QVGridView> collectionView() const { return m_collectionView.lock(); }
    std::shared_ptr<platform::ui::View> view() const { return m_view.lock(); }

    // Opacity to 1 (ease-out) or 0 (ease-in) over 0.1 s.
    static std::shared_ptr<platform::ui::BasicAnimation> fadeGridAnimation(bool fadeIn);
    // A new fade replaces a running one under "kQVFadeAnimationKey".
    void animateCollectionViewToVisible(bool visible);

private:
    void setupCollectionView();
    std::weak_ptr<QVGridView> m_collectionView;
    std::weak_ptr<platform::ui::View> m_view;
};
