/*
 * Gives the dialog tests a window, a kevra and a share view model on top of the sharing service
 * fixture. A test usually takes loadedModel(), acts on its section, waits with awaitIdle() and
 * then looks at the model or counts requests.
 */
#pragma once

#include <app/sharing/present_link.h>
#include <app/sharing/share_view_model.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/support/main_queue_pump.h>

#include "../../tests/support/sharing_service_fixture.h"
#include "no_thumbnails.h"

#include <gtest/gtest.h>

// The share dialog's parts over the real share view model, in a headless window; the kevra
// is visible to people with the link, and others may duplicate it.
class ShareDialogTest : public SharingServiceTest {
protected:
    // The UI is reset before anything is built, and TearDown goes the other way round: the window
    // goes first, while the services its views may use still exist.
    void SetUp() override
    {
        platform::ui::testing::resetUI();
        SharingServiceTest::SetUp();
        window = platform::ui::Window::create({ 0, 0, 600, 500 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        window.reset();
        SharingServiceTest::TearDown();
        platform::ui::testing::resetUI();
    }

    // Each call makes a separate object with the oid "k1", the name under which tests put
    // present-link answers.
    std::shared_ptr<QVKevra> kevra()
    {
        auto made = QVKevra::create();
        platform::foundation::PropertyDictionary fields { { "localID", std::string("L1") }, { "xmlSchemaVersion", std::string("0") },
            { "currentVersion", 1 }, { "ownerUserID", kMe }, { "privacy", static_cast<std::int64_t>(QVKevraPrivacyPrivate) },
            { "isCopiable", false }, { "isEditable", true }, { "oid", std::string("k1") }, { "title", std::string("Quarterly") } };
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        return made;
    }
    std::shared_ptr<QVShareViewModel> makeModel()
    {
        return QVShareViewModel::create(kevra(), shareService, contactsService, presentationService, kevraManager, login, pasteboard);
    }
    // EXPECT is used because gtest's ASSERT macros need a function returning void; after a failure
    // the model is still returned.
    std::shared_ptr<QVShareViewModel> loadedModel()
    {
        auto model = makeModel();
        EXPECT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
        EXPECT_TRUE(model->sharingInfo().value());
        return model;
    }
    std::size_t requestsTo(const std::string& path) const
    {
        // Only an exact path match counts, each one adding 1.
        std::size_t count = 0;
        for (const auto& request : service->requests())
            count += request.path == path;
        return count;
    }
    // Runs the main queue until the command's execution has ended.
    template <typename Command>
    static bool awaitIdle(const Command& command)
    {
        bool idle = testing::support::runMainUntil([&] { return !command->isExecuting(); });
        // Lets work queued by the end of the command run too, so callers see its effects. The
        // result was taken before and does not change.
        testing::support::drainMain();
        return idle;
    }

    std::shared_ptr<platform::ui::Window> window;
};
