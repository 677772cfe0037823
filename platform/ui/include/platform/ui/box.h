#pragma once

#include <platform/ui/color.h>
#include <platform/ui/view.h>

namespace platform::ui {

enum class BoxType { Primary = 0, Separator = 2, Custom = 4 };
enum class TitlePosition { NoTitle = 0, AboveTop = 1, AtTop = 2, BelowTop = 3, AboveBottom = 4, AtBottom = 5, BelowBottom = 6 };

// A filled, bordered rectangle with an optional title and a content view inset by the
// content margins. Fill and border colours apply to custom boxes.
class Box : public View {
public:
    explicit Box(Rect frame = {});
    static std::shared_ptr<Box> create(Rect frame = {}) { return std::make_shared<Box>(frame); }

    BoxType boxType() const { return m_type; }
    void setBoxType(BoxType type);
    Color fillColor() const { return m_fill; }
    void setFillColor(const Color& color);
    Color borderColor() const { return m_border; }
    void setBorderColor(const Color& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    TitlePosition titlePosition() const { return m_titlePosition; }
    void setTitlePosition(TitlePosition position);
    Size contentViewMargins() const { return m_margins; }
    void setContentViewMargins(Size margins);
    std::shared_ptr<View> contentView() const { installContentView(); return m_content; }
    void setContentView(const std::shared_ptr<View>& view);
    // The rectangle the border encloses, and the content view's frame inside it.
    Rect borderRect() const;
    Rect titleRect() const;

    void layout() override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    void viewDidMoveToSuperview() override;

private:
    // The content view joins the tree once the box is owned by a shared_ptr.
    void installContentView() const;
    mutable bool m_contentInstalled = false;
    BoxType m_type = BoxType::Primary;
    Color m_fill = Color::clear();
    Color m_border = Color::separatorColor();
    double m_borderWidth = 1;
    double m_cornerRadius = 0;
    bool m_transparent = false;
    std::string m_title;
    TitlePosition m_titlePosition = TitlePosition::NoTitle;
    Size m_margins { 5, 5 };
    std::shared_ptr<View> m_content;
};

} // namespace platform::ui
