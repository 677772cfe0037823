#pragma once

#include <platform/ui/view.h>

#include <type_traits>

// A chart whose layers are built anew from its properties when the data, the bounds, a setting
// or the window change. The build runs in the layout before the pass that draws them: layers
// changed while drawing would ask for another pass, and a build there would ask again each time.
class ChartView : public platform::ui::View {
public:
    using platform::ui::View::View;

    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    void layout() override;
    void viewDidMoveToWindow() override;
    void viewDidChangeBackingProperties() override;
    // Builds the layers from the properties now.
    virtual void displayPass() = 0;

protected:
    // Stores a setting; a changed one has the layers built again before the next pass draws.
    template <typename T> void setSetting(T& field, const std::type_identity_t<T>& value)
    {
        if (field == value)
            return;
        field = value;
        setNeedsRebuild();
    }
    void setNeedsRebuild();
    // A build marks what it is built for as it starts.
    void markBuilt();

private:
    bool m_needsRebuild = true;
    platform::ui::Rect m_builtBounds;
};
