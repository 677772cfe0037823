/*
 * Fades the grid of cards in and out by animating its layer's opacity. The constructor requires
 * both views and gives the grid its card size and background; later calls to
 * animateCollectionViewToVisible() build a fade of 0.1 seconds and start it.
 */
#include <app/dashboard/list/ui/list_animator.h>

#include <app/dashboard/list/ui/card_geometry.h>

#include <platform/base/assert.h>
#include <platform/ui/layer.h>

namespace ui = platform::ui;

QVListAnimator::QVListAnimator(const std::shared_ptr<QVGridView>& collectionView, const std::shared_ptr<ui::View>& view)
{
    KEVRA_ASSERT(collectionView, "aCollectionView");
    KEVRA_ASSERT(view, "aView");
    m_collectionView = collectionView;
    m_view = view;
    // Comes after m_collectionView is stored, since the setup reads the grid back through
    // collectionView().
    setupCollectionView();
}

void QVListAnimator::setupCollectionView()
{
    auto grid = collectionView();
    KEVRA_ASSERT(grid, "self.collectionView");
    grid->setItemSize(QVListItemCellGetSize());
    grid->setBackgroundColor(ui::Color::white());
}

std::shared_ptr<ui::BasicAnimation> QVListAnimator::fadeGridAnimation(bool fadeIn)
{
    auto fade = ui::BasicAnimation::withKeyPath("opacity");
    fade->setToValue(fadeIn ? 1.0 : 0.0);
    fade->setDuration(0.1);
    fade->setTimingFunction(ui::TimingFunction::named(fadeIn ? ui::TimingFunction::Name::EaseOut : ui::TimingFunction::Name::EaseIn));
    return fade;
}

void QVListAnimator::animateCollectionViewToVisible(bool visible)
{
    auto grid = collectionView();
    if (!grid)
        return;
    if (!grid->layer())
        grid->setWantsLayer(true);
    auto layer = grid->layer();
    // When a fade is reversed halfway, with the grid showing at 0.4, the new one starts at 0.4
    // instead of jumping to 0 or 1 first.
    auto fade = fadeGridAnimation(visible);
    // The grid stays where the fade ends: it runs from what shows now to a model value set at once.
    fade->setFromValue(layer->presentationOpacity());
    {
        ui::TransactionScope scope(true);
        layer->setOpacity(visible ? 1.0 : 0.0);
    }
    layer->addAnimation(fade, "kQVFadeAnimationKey");
}
