#pragma once

#include <app/controls/collaborator.h>

#include <platform/ui/color.h>
#include <platform/ui/image_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

// The shade of a collaborator's avatar, from a hash of the name.
struct CollaboratorsAvatarColor {
    // h × 31 + u over the text's Unicode scalars, wrapping in 32 bits; an ill-formed UTF-8
    // sequence counts as U+FFFD.
    static std::int32_t hashFor(std::string_view text);
    // Shade 0…7, the default colour for any other index.
    static platform::ui::Color colorShadeFor(std::int32_t index);
    // The shade index of a hash: the magnitude's remainder by 8 (the most negative hash is its
    // own magnitude, so it gives 0).
    static std::int32_t shadeIndexForHash(std::int32_t hash);
    static const std::array<platform::ui::Color, 8>& colors();
};

// A collaborator's monogram on a disc of their shade. The text field comes from the interface
// that lays the avatar out.
class CollaboratorsAvatarView : public platform::ui::View {
public:
    explicit CollaboratorsAvatarView(platform::ui::Rect frame = {});
    static std::shared_ptr<CollaboratorsAvatarView> create(platform::ui::Rect frame = {})
    {
        return std::make_shared<CollaboratorsAvatarView>(frame);
    }

    std::shared_ptr<platform::ui::TextField> initialNameField() const { return m_initialNameField.lock(); }
    void setInitialNameField(const std::shared_ptr<platform::ui::TextField>& field) { m_initialNameField = field; }
    std::shared_ptr<platform::ui::ImageView> profileImageView() const { return m_profileImageView.lock(); }
    void setProfileImageView(const std::shared_ptr<platform::ui::ImageView>& view) { m_profileImageView = view; }
    std::shared_ptr<const QVCollaborator> collaborator() const { return m_collaborator; }

    void awakeFromBuild() override;
    // Shows the collaborator's monogram on their shade (none: no text, the default colour).
    void setupWith(const std::shared_ptr<const QVCollaborator>& collaborator);
    void resizeSubviewsWithOldSize(platform::ui::Size oldSize) override;

private:
    void setupAvatarBackground();
    std::weak_ptr<platform::ui::TextField> m_initialNameField;
    std::weak_ptr<platform::ui::ImageView> m_profileImageView;
    std::shared_ptr<const QVCollaborator> m_collaborator;
};
