#pragma once

// Header-only so that test support itself need not link the UI: only the UI tests that include
// it do, and they link platform_ui already.

#include <platform/ui/image.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testing::support {

// The window's rendering against its reference picture, within a tolerance that absorbs font
// hinting; KEVRA_UPDATE_REFERENCE_IMAGES=1 draws the reference anew.
inline void expectLooksAsDrawnBefore(platform::ui::Window& window, const std::filesystem::path& reference)
{
    auto image = window.renderToImage();
    ASSERT_TRUE(image);
    if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
        std::filesystem::create_directories(reference.parent_path());
        ASSERT_TRUE(image->writePNG(reference));
    }
    auto expected = platform::ui::Image::fromFile(reference);
    ASSERT_TRUE(expected) << "no reference picture " << reference << "; run once with KEVRA_UPDATE_REFERENCE_IMAGES=1";
    auto difference = platform::ui::testing::compareImages(*image, **expected);
    EXPECT_TRUE(difference.sizesMatch);
    EXPECT_LT(difference.differingFraction, 0.01);
}

} // namespace testing::support
