#pragma once

#include <app/dashboard/list/list_item.h>
#include <app/dashboard/list/ui/card_geometry.h>
#include <app/dashboard/list/ui/grid_view.h>

#include <app/controls/circular_image_button.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/layer.h>
#include <platform/ui/shape_layers.h>

#include <memory>
#include <optional>
#include <string>

// The base of every card cell: the card's item and its accessibility. The identifier tells
// the sync state of a card that can sync ("sync scheduled", "syncing", "idle"), else the
// kevra's storage id; it follows the item.
class QVListItemCell : public QVGridViewItemBase {
public:
    explicit QVListItemCell(platform::ui::Rect frame = { {}, QVListItemCellGetSize() });
    ~QVListItemCell() override;

    const std::shared_ptr<QVListItem>& model() const { return m_model; }
    virtual void setModel(const std::shared_ptr<QVListItem>& model);

    bool isAccessibilityElement() const { return true; }
    std::string accessibilityRole() const { return "AXGroup"; }
    std::string accessibilityLabel() const override;
    std::string accessibilityValue() const;
    // What the identifier should read for the item now.
    std::string computedAccessibilityIdentifier() const;

private:
    void refreshAccessibilityIdentifier();
    std::shared_ptr<QVListItem> m_model;
    platform::reactive::CompositeDisposable m_modelBindings;
};

// The dark layer with round buttons that fades in over a card's thumbnail under the pointer.
// Modes: 0 edit offered, 1 comment offered, 2 edit shown greyed; others are only stored.
class QVThumbnailOverlay : public platform::ui::View {
public:
    explicit QVThumbnailOverlay(platform::ui::Rect frame);
    static std::shared_ptr<QVThumbnailOverlay> create(platform::ui::Rect frame);

    std::shared_ptr<QVCircularImageButton> presentButton() const { return m_presentButton.lock(); }
    std::shared_ptr<QVCircularImageButton> editButton() const { return m_editButton.lock(); }
    std::shared_ptr<QVCircularImageButton> commentButton() const { return m_commentButton.lock(); }
    std::shared_ptr<QVCircularImageButton> moreButton() const { return m_moreButton.lock(); }
    const std::shared_ptr<platform::ui::ShapeLayer>& maskLayer() const { return m_maskLayer; }

    std::uint64_t mode() const { return m_mode; }
    void setMode(std::uint64_t mode);

    // The thumbnail outline as a closed path; none for an outline without elements.
    virtual std::optional<platform::ui::BezierPath> createCardThumbnailPath() const;
    // The outline copied from: an override point so an empty one can be tried.
    virtual const platform::ui::BezierPath& thumbnailOutline() const { return QVKevraCardRenderer::thumbnailPath(); }

    static platform::ui::Rect presentButtonFrame() { return { 132, 55, 92, 92 }; }
    static platform::ui::Rect editButtonFrame() { return { 51, 75.5, 51, 51 }; }
    static platform::ui::Rect moreButtonFrame() { return { 254, 75.5, 51, 51 }; }

    bool isFlipped() const override { return true; }

protected:
    // Makes the layers and buttons; `create` calls it once the overlay is shared.
    void build();

private:
    std::weak_ptr<QVCircularImageButton> m_presentButton;
    std::weak_ptr<QVCircularImageButton> m_editButton;
    std::weak_ptr<QVCircularImageButton> m_commentButton;
    std::weak_ptr<QVCircularImageButton> m_moreButton;
    std::uint64_t m_mode = 0;
    std::shared_ptr<platform::ui::ShapeLayer> m_maskLayer;
};

// A round image: a layer-backed view whose mask keeps the corner radius of its first size.
class QVCircularImageView : public platform::ui::View {
public:
    explicit QVCircularImageView(platform::ui::Rect frame);
    static std::shared_ptr<QVCircularImageView> create(platform::ui::Rect frame);

    const std::shared_ptr<platform::ui::Image>& image() const { return m_image; }
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    void setFrame(const platform::ui::Rect& frame) override;
    const std::shared_ptr<platform::ui::Layer>& maskLayer() const { return m_maskLayer; }

private:
    void setUp();
    std::shared_ptr<platform::ui::Image> m_image;
    std::shared_ptr<platform::ui::Layer> m_maskLayer;
};

// The card's animations; main thread only.
class QVListItemAnimator final {
public:
    // Stops every animation of the card layer and its sublayers and shows the default card.
    static void reset(const std::shared_ptr<platform::ui::Layer>& cardLayer);
    // The "downloaded" badge for a second, then it grows and fades out with its backdrop.
    static void downloadCompleteAnimation(const std::shared_ptr<platform::ui::Layer>& cardLayer);
    static void fadeLayer(const std::shared_ptr<platform::ui::Layer>& layer, bool fadeIn);
};
