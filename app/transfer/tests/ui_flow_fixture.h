#pragma once

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>

// One headless window for a flow's sheets, and the answers a test gives them.
class UIFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ui::testing::resetUI();
        window = platform::ui::Window::create({ 100, 100, 600, 400 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // The sheet slots live for the process: leave them empty for the next test.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        ::testing::support::drainMain();
    }
    std::shared_ptr<platform::ui::Alert> shownAlert()
    {
        EXPECT_TRUE(::testing::support::runMainUntil([&] { return qv_activeAlert() != nullptr; }));
        return qv_activeAlert();
    }
    void answer(long response)
    {
        ASSERT_TRUE(window->attachedSheet());
        window->endSheet(window->attachedSheet(), response);
        ::testing::support::drainMain();
    }
    static std::string text(const char* key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }

    std::shared_ptr<platform::ui::Window> window;
};
