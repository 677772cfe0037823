#pragma once

#include <app/sharing/share_view_model.h>

#include <platform/ui/pasteboard.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/service/presentation_routes.h>
#include <testing/service/route_gate.h>
#include <testing/service/sharing_routes.h>

#include "recording_kevra_manager.h"

// The real sharing, contacts and presentation clients against the service double; the kevra
// "k1" (local id "L1") belongs to the signed-in user 7, who shares it with an editor and a viewer.
// The presentation family's answers pass a gate a test can arm.
class SharingServiceTest : public ServiceStackTest {
protected:
    static constexpr std::int64_t kMe = 7;

    void SetUp() override
    {
        desk = std::make_shared<testing::service::SharingDesk>();
        presentations = std::make_shared<testing::service::PresentationDesk>();
        presentations->put({ .oid = "k1" });
        startService({ testing::service::sharingRoutes(desk), testing::service::contactsRoutes(desk),
            testing::service::RouteGate::gated(testing::service::presentationRoutes(presentations), presentationGate) });
        desk->putSharingInformation("k1", information(true));
        shareService = QVShareService::create(session, *host);
        contactsService = QVContactsService::create(session, *host, *host);
        presentationService = QVPresentationService::create(session, *host, *host);
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", kMe }, { "email", std::string("me@example.com") } }));
    }

    // Me as owner (or as an editor when not), an editor and a viewer with one address, and a viewer.
    static Json::Value information(bool meOwner)
    {
        using testing::service::SharingDesk;
        auto json = SharingDesk::sharingInformation();
        json["is_owner"] = meOwner;
        json["editors"].append(SharingDesk::collaborator(kMe, "me@example.com", meOwner ? 1 : 2));
        json["editors"].append(SharingDesk::collaborator(8, "ed@example.com", 2));
        json["viewers"].append(SharingDesk::collaborator(8, "ed@example.com", 4));
        json["viewers"].append(SharingDesk::collaborator(9, "vi@example.com", 4));
        json["public"] = true;
        json["showcase_prohibited"] = true; // people with the link
        json["copyright"] = 1;
        return json;
    }

    std::shared_ptr<testing::service::SharingDesk> desk;
    std::shared_ptr<testing::service::PresentationDesk> presentations;
    // Passes every request of the presentation family until a test arms it.
    std::shared_ptr<testing::service::RouteGate> presentationGate = std::make_shared<testing::service::RouteGate>();
    std::shared_ptr<QVShareService> shareService;
    std::shared_ptr<QVContactsService> contactsService;
    std::shared_ptr<QVPresentationService> presentationService;
    std::shared_ptr<RecordingKevraManager> kevraManager = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<platform::ui::Pasteboard> board = platform::ui::Pasteboard::create("share-test");
    std::shared_ptr<QVPasteboard> pasteboard = std::make_shared<QVPasteboard>(board);
};
