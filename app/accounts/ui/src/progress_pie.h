#pragma once

#include <platform/ui/progress_indicator.h>
#include <platform/ui/view.h>

#include <memory>

namespace qv_accounts_ui {

// An indeterminate busy indicator centred in `view` and kept centred when it resizes; the
// caller adds it. Stands in for the interface controls' progress pie until that is at hand.
inline std::shared_ptr<platform::ui::ProgressIndicator> progressPieForView(const platform::ui::View& view)
{
    constexpr double side = 32;
    auto bounds = view.bounds();
    auto pie = platform::ui::ProgressIndicator::create(
        { bounds.origin.x + (bounds.size.width - side) / 2, bounds.origin.y + (bounds.size.height - side) / 2, side, side });
    pie->setStyle(platform::ui::ProgressIndicatorStyle::Spinning);
    pie->setIndeterminate(true);
    pie->setAutoresizingMask(45);
    pie->startAnimation();
    return pie;
}

} // namespace qv_accounts_ui
