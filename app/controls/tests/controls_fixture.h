/*
 * Gives control tests a 400 by 300 window, plus helpers to put a view in it and to make a plain
 * test image. SetUp and TearDown mirror each other around the base class, so the UI state is reset
 * both before and after a test.
 */
#pragma once

#include <platform/ui/image.h>
#include <platform/ui/testing.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <memory>

// A headless application on a virtual clock with one window, fresh for each test.
class ControlsTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        platform::ui::testing::resetUI();
        window = platform::ui::Window::create({ 0, 0, 400, 300 });
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // Drops the fixture's reference to the window before the UI state is reset.
        window.reset();
        platform::ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    // Returns the view with its concrete type, so a test can create, place and keep it in one
    // expression.
    template <typename ViewType>
    std::shared_ptr<ViewType> place(std::shared_ptr<ViewType> view)
    {
        window->contentView()->addSubview(view);
        return view;
    }
    static std::shared_ptr<platform::ui::Image> square(double side)
    {
        return platform::ui::Image::drawn({ side, side }, false, [](platform::ui::GraphicsContext& context, const platform::ui::Rect& rect) {
            context.setFillColor(platform::ui::Color::black());
            context.fillRect(rect);
        });
    }

    std::shared_ptr<platform::ui::Window> window;
};
