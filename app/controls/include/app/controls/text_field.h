#pragma once

#include <app/controls/simple_text_field.h>

#include <platform/ui/text_field.h>

#include <memory>

// White fields with a rounded grey border and a 3-point text inset: the login window's user
// name and password fields, and the list's no-items label.
class QVTextFieldCell : public platform::ui::TextFieldCell {
public:
    platform::ui::Rect drawingRectForBounds(const platform::ui::Rect& bounds) const override;
    void drawWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
};

class QVSecureTextFieldCell : public platform::ui::SecureTextFieldCell {
public:
    platform::ui::Rect drawingRectForBounds(const platform::ui::Rect& bounds) const override;
    void drawWithFrame(const platform::ui::Rect& frame, platform::ui::View& controlView) override;
};

class QVTextField : public QVSimpleTextField {
public:
    explicit QVTextField(platform::ui::Rect frame = {});
    static std::shared_ptr<QVTextField> create(platform::ui::Rect frame = {});

    // In place of the platform's cell class.
    std::shared_ptr<platform::ui::Cell> makeCell() const override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
};

class QVSecureTextField : public platform::ui::SecureTextField {
public:
    explicit QVSecureTextField(platform::ui::Rect frame = {});
    static std::shared_ptr<QVSecureTextField> create(platform::ui::Rect frame = {}) { return std::make_shared<QVSecureTextField>(frame); }

    std::shared_ptr<platform::ui::Cell> makeCell() const override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    void resetCursorRects() override;
};
