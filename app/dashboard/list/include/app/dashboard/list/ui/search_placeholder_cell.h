#pragma once

#include <app/dashboard/list/ui/list_item_cell.h>

#include <app/controls/command_binding.h>

#include <platform/ui/button.h>
#include <platform/ui/image_view.h>
#include <platform/ui/text_field.h>

#include <memory>
#include <string>

// The card shown after the search results: a picture, a title and a sentence in which the
// other edition's application name is a link that runs the card's command. Its frames are
// computed by its own layout, from the card's fixed metrics. Make it with `create`.
class SearchPlaceholderListItemCell final : public QVListItemCell {
public:
    static std::shared_ptr<SearchPlaceholderListItemCell> create();
    SearchPlaceholderListItemCell();

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    const std::string& subtitle() const { return m_subtitle; }
    void setSubtitle(const std::string& subtitle);
    const std::shared_ptr<platform::ui::Image>& image() const { return m_image; }
    void setImage(const std::shared_ptr<platform::ui::Image>& image);
    const std::shared_ptr<QVControlCommand>& command() const { return m_command; }
    void setCommand(const std::shared_ptr<QVControlCommand>& command);

    std::string accessibilityLabel() const override { return "search placeholder cell"; }
    void layout() override;

    const std::shared_ptr<platform::ui::Layer>& cardLayer() const { return m_cardLayer; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<platform::ui::TextField>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<platform::ui::TextField>& subtitlePrefixLabel() const { return m_prefixLabel; }
    const std::shared_ptr<platform::ui::Button>& subtitleLinkButton() const { return m_linkButton; }
    const std::shared_ptr<platform::ui::TextField>& subtitleSuffixLabel() const { return m_suffixLabel; }

private:
    void build();
    std::string m_title;
    std::string m_subtitle;
    std::shared_ptr<platform::ui::Image> m_image;
    std::shared_ptr<QVControlCommand> m_command;
    platform::reactive::Disposable m_commandBinding;
    std::shared_ptr<platform::ui::Layer> m_cardLayer;
    std::shared_ptr<platform::ui::ImageView> m_imageView;
    std::shared_ptr<platform::ui::TextField> m_titleLabel;
    std::shared_ptr<platform::ui::TextField> m_prefixLabel;
    std::shared_ptr<platform::ui::Button> m_linkButton;
    std::shared_ptr<platform::ui::TextField> m_suffixLabel;
};
