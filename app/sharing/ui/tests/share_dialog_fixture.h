#pragma once

#include <app/sharing/present_link.h>
#include <app/sharing/share_view_model.h>
#include <app/foundation/services/thumbnail_manager.h>

#include <platform/ui/pasteboard.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/sharing_routes.h>
#include <testing/support/main_queue_pump.h>

#include "../../tests/support/recording_kevra_manager.h"

#include <gtest/gtest.h>

// Pictures that never arrive: the dialog's rows only have to ask.
class NoThumbnails final : public QVThumbnailManagerProtocol {
public:
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL&, const std::string&, bool) override
    {
        return platform::reactive::Signal<QVCacheObject>::never();
    }
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL&, const std::string&) override
    {
        return platform::reactive::Signal<QVCacheObject>::never();
    }
    void removeThumbnailForKey(const std::string&) override {}
};

// The share dialog's parts over the real share view model and clients against the service
// double, in a headless window: the kevra "k1" belongs to the signed-in user 7, who shares it
// with an editor and a viewer; it is visible to people with the link, and others may duplicate it.
class ShareDialogTest : public ServiceStackTest {
protected:
    static constexpr std::int64_t kMe = 7;

    void SetUp() override
    {
        platform::ui::testing::resetUI();
        desk = std::make_shared<testing::service::SharingDesk>();
        presentations = std::make_shared<testing::service::PresentationDesk>();
        presentations->put({ .oid = "k1" });
        startService({ testing::service::sharingRoutes(desk), testing::service::contactsRoutes(desk),
            testing::service::presentationRoutes(presentations) });
        desk->putSharingInformation("k1", information(true));
        shareService = QVShareService::create(session, *host);
        contactsService = QVContactsService::create(session, *host, *host);
        presentationService = QVPresentationService::create(session, *host, *host);
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
        window = platform::ui::Window::create({ 0, 0, 600, 500 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        window.reset();
        ServiceStackTest::TearDown();
        platform::ui::testing::resetUI();
    }

    static Json::Value information(bool meOwner)
    {
        using testing::service::SharingDesk;
        auto json = SharingDesk::sharingInformation();
        json["is_owner"] = meOwner;
        json["editors"].append(SharingDesk::collaborator(kMe, "me@example.com", meOwner ? 1 : 2));
        json["editors"].append(SharingDesk::collaborator(8, "ed@example.com", 2));
        json["viewers"].append(SharingDesk::collaborator(9, "vi@example.com", 4));
        json["public"] = true;
        json["showcase_prohibited"] = true;
        json["copyright"] = 1;
        return json;
    }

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
    std::shared_ptr<QVShareViewModel> loadedModel()
    {
        auto model = makeModel();
        EXPECT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
        EXPECT_TRUE(model->sharingInfo().value());
        return model;
    }
    std::size_t requestsTo(const std::string& path) const
    {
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
        testing::support::drainMain();
        return idle;
    }

    std::shared_ptr<testing::service::SharingDesk> desk;
    std::shared_ptr<testing::service::PresentationDesk> presentations;
    std::shared_ptr<QVShareService> shareService;
    std::shared_ptr<QVContactsService> contactsService;
    std::shared_ptr<QVPresentationService> presentationService;
    std::shared_ptr<RecordingKevraManager> kevraManager = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<platform::ui::Pasteboard> board = platform::ui::Pasteboard::create("share-dialog-test");
    std::shared_ptr<QVPasteboard> pasteboard = std::make_shared<QVPasteboard>(board);
    std::shared_ptr<platform::ui::Window> window;
};
