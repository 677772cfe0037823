#pragma once

#include <app/dashboard/list/ui/card_renderer_service.h>
#include <app/dashboard/list/ui/list_item_cell.h>

#include <app/controls/card_button.h>
#include <app/controls/command_binding.h>
#include <app/controls/editable_text_field.h>
#include <app/controls/list_item_info_view.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/ui/text_field.h>

#include <cstdint>
#include <memory>
#include <vector>

class QVQDListItemCell;

// The list controller's side of a card's clicks.
class QVQDListItemCellDelegate {
public:
    virtual ~QVQDListItemCellDelegate() = default;
    virtual void listItemCellDidClickEditButton(QVQDListItemCell& cell) = 0;
    virtual void listItemCellDidClickPresentButton(QVQDListItemCell& cell) = 0;
    virtual void listItemCellDidClickDownloadButton(QVQDListItemCell& cell) = 0;
    virtual void listItemCellDidClickResolveButton(QVQDListItemCell& cell) = 0;
    virtual void listItemCellDidClickJoinButton(QVQDListItemCell& cell) = 0;
    virtual void listItemCellDidInvokeContextMenu(QVQDListItemCell& cell) = 0;
};

// The band across the thumbnail's bottom while somebody presents the kevra live.
class QVQDPresenterView : public platform::ui::View {
public:
    explicit QVQDPresenterView(platform::ui::Rect frame);
    static std::shared_ptr<QVQDPresenterView> create(platform::ui::Rect frame);

    const std::shared_ptr<QVCircularImageView>& avatarView() const { return m_avatarView; }
    const std::shared_ptr<QVCardButton>& joinButton() const { return m_joinButton; }
    const std::shared_ptr<platform::ui::TextField>& textLabel() const { return m_textLabel; }
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override;
    bool isFlipped() const override { return true; }

private:
    std::shared_ptr<QVCircularImageView> m_avatarView;
    std::shared_ptr<QVCardButton> m_joinButton;
    std::shared_ptr<platform::ui::TextField> m_textLabel;
};

// The grid's card of one kevra: the rendered card image, the hover overlay, the shared rename
// field, the presenter band, and the clicks told to its delegate.
class QVQDListItemCell : public QVListItemCell, public QVQDKevraCardRendererDelegate {
    struct Tag {};

public:
    // The only way to make a card.
    static std::shared_ptr<QVQDListItemCell> init();
    // How many cards `init` made since the program started.
    static std::uint64_t madeCount();
    // Refused: cards are made by `init` only.
    static std::shared_ptr<QVQDListItemCell> initWithFrame(platform::ui::Rect frame);
    explicit QVQDListItemCell(Tag);
    ~QVQDListItemCell() override;

    void setModel(const std::shared_ptr<QVListItem>& model) override;
    void setIsHovered(bool hovered) override;
    void prepareForReuse() override;
    bool allowsCursorChangeOnHover() const override;
    bool isFlipped() const override { return true; }
    // The card image is drawn off the main thread, so the layer is updated rather than drawn.
    bool wantsUpdateLayer() const override { return true; }
    // Asks for nothing: a card asks for its image when what it depicts changes, not when it
    // is displayed, so a change costs the one display that shows the new image.
    void updateLayer() override;
    void viewDidMoveToWindow() override;
    void didRenderCardImage(const std::shared_ptr<platform::ui::Image>& image, const std::string& localID) override;
    // The kevra menu the controller set; the delegate is told first, so it can make this the
    // hovered card.
    std::shared_ptr<platform::ui::Menu> cardMenu();
    std::shared_ptr<platform::ui::Menu> menuForEvent(const platform::ui::Event& event) override;

    std::shared_ptr<QVEditableTextField> titleField() const { return m_titleField.lock(); }
    void setTitleField(const std::shared_ptr<QVEditableTextField>& field) { m_titleField = field; }
    const std::shared_ptr<QVQDKevraCardRendererService>& kevraCardRendererService() const { return m_service; }
    void setKevraCardRendererService(std::shared_ptr<QVQDKevraCardRendererService> service) { m_service = std::move(service); }
    void setDelegate(const std::weak_ptr<QVQDListItemCellDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<platform::ui::Layer> cardLayer() const { return m_cardLayer.lock(); }
    std::shared_ptr<QVThumbnailOverlay> thumbnailOverlay() const { return m_overlay.lock(); }
    const std::shared_ptr<QVQDPresenterView>& presenterView() const { return m_presenterView; }
    const std::shared_ptr<QVListItemInfoViewController>& infoViewController() const { return m_infoViewController; }

private:
    void build();
    void updateOverlay();
    void hoverChanged(bool hovered);
    // Shows the rename field in the title's place exactly while the card image leaves the
    // title out for it: hovered, with rename rights and the context menu on.
    void updateTitleField();
    void firstDownloadChanged(bool completed);
    void updatePresenter();
    template <typename F>
    void tellDelegate(F f);
    // A value of whichever item the cell shows, repeats dropped.
    template <typename T, typename F>
    platform::reactive::Signal<T> followModel(F valueSignal) const;
    void buildInfoStrip();
    // Marks the card image out of date; the request follows on the next main-queue turn, one
    // for all the changes of this one, and waits while the card is in no window.
    void setNeedsCardImage();
    void requestCardImage();

    std::weak_ptr<QVEditableTextField> m_titleField;
    std::shared_ptr<QVQDKevraCardRendererService> m_service;
    std::weak_ptr<QVQDListItemCellDelegate> m_delegate;
    std::weak_ptr<platform::ui::Layer> m_cardLayer;
    std::weak_ptr<QVThumbnailOverlay> m_overlay;
    std::shared_ptr<QVQDPresenterView> m_presenterView;
    std::shared_ptr<QVListItemInfoViewController> m_infoViewController;
    platform::reactive::Property<std::shared_ptr<QVListItem>> m_currentModel;
    platform::reactive::CompositeDisposable m_itemBindings;
    platform::reactive::CompositeDisposable m_buttonBindings;
    // The buttons hold their commands weakly.
    std::vector<std::shared_ptr<QVControlCommand>> m_commands;
    bool m_lastFirstDownload = false;
    // Whether the overlay's layer was last faded in: hovered and interactive.
    bool m_overlayFadedIn = false;
    bool m_needsCardImage = true;
    bool m_cardImageRequestPosted = false;
};
