#include "support/editor_window_page.h"

#include <app/foundation/values/json_writer.h>
#include <app/library/media_storage_utils.h>

namespace {

using namespace editor_window_page;

// The editor window with its connection checked against the service double, so a test
// decides whether the window is online.
class InteropPage : public EditorWindowPage {
protected:
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        auto tables = EditorWindowPage::routeTables();
        tables.push_back(testing::service::healthCheckRoutes(health));
        return tables;
    }
    static Json::Value json(const std::string& text) { return qv_JSONObjectWithData(text).valueOr(Json::Value()); }

    std::shared_ptr<testing::service::HealthCheck> health = std::make_shared<testing::service::HealthCheck>();
};

// Offline, a file the editor inserts itself still goes in, without any alert; one that needs
// the online conversion is refused and the window shows its go-online alert.
TEST_F(InteropPage, OfflineOnlyFilesThatNeedNoConversionMayBeInserted)
{
    health->setStatus(503);
    auto browser = openLoadedEditor("1NS0", "Insert");
    ASSERT_TRUE(browser);
    const auto png = pf::base64Encode(ui::Image::create({ 2, 2 }, 1)->pngData());

    auto photo = outcomeOf(browser, "document.main.insertFile('photo.JPG', '" + png + "')", "inserted['photo.JPG']");
    EXPECT_FALSE(photo.isMember("refused")) << photo;
    EXPECT_EQ(ui::testing::pendingAnswers(), 0u);

    ui::testing::answerNextAlert(1000);
    auto deck = outcomeOf(browser, "document.main.insertFile('deck.pdf', 'JVBERi0=')", "inserted['deck.pdf']");
    EXPECT_EQ(deck, json(R"({"refused":"No connection"})"));
    EXPECT_TRUE(runMainUntil([] { return ui::testing::pendingAnswers() == 0; }, seconds(10))) << "the go-online alert was shown";
    EXPECT_FALSE(evaluateText(browser, "String(!!(document.main.converted || {})['deck.pdf'])") == "true") << "nothing was converted";
}

// The save panel's file gets exactly the bytes the page sent; a cancelled panel writes nothing
// and a file that cannot be written is reported as a failed save.
TEST_F(InteropPage, SavingToAFileWritesTheBytesThePageSent)
{
    auto browser = openLoadedEditor("SAV2", "Export");
    ASSERT_TRUE(browser);
    const pf::Data bytes { 0x00, 0xff, 'k', 'e', 'v', 0x0a, 0x80 };
    const auto base64 = pf::base64Encode(bytes);
    const auto call = "document.main.saveToFile('Grüße.kev', '*.kev;*.txt', '" + base64 + "')";
    auto target = libraryFolder.path() / "export.kev";

    ui::testing::answerNextPanel({ target });
    EXPECT_EQ(outcomeOf(browser, call, "savedToFile"), json(R"({"action":"save","success":true})"));
    EXPECT_EQ(pf::readFile(target).valueOr(pf::Data {}), bytes);

    ui::testing::cancelNextPanel();
    EXPECT_EQ(outcomeOf(browser, call, "savedToFile"), json(R"({"action":"cancel"})"));

    ui::testing::answerNextPanel({ libraryFolder.path() / "no such folder" / "export.kev" });
    EXPECT_EQ(outcomeOf(browser, call, "savedToFile"), json(R"({"action":"save","success":false})"));
    EXPECT_EQ(ui::testing::pendingAnswers(), 0u);
}

// Copied media are staged in the window's own folder under the process's stage folder, so
// what another window staged stays; media the kevra does not hold stage nothing.
TEST_F(InteropPage, ClipboardStagingStagesIntoTheWindowsOwnFolder)
{
    const std::string url = "https://media.kevra.invalid/media/a.png";
    const pf::Data picture { 0x89, 'P', 'N', 'G', 1, 2, 3 };
    auto browser = openLoadedEditor("C0PY", "Copy");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID("C0PY")->persistMediaContentsForURL(picture, *URL::parse(url)));
    auto processFolder = locator->flashClipboardStageFolderURL().filePath();
    ASSERT_TRUE(processFolder);
    auto otherWindow = *processFolder / "other-window" / "staged.png";
    ASSERT_TRUE(pf::createDirectory(otherWindow.parent_path()));
    ASSERT_TRUE(pf::writeFile(otherWindow, "theirs"));

    auto refs = outcomeOf(browser, "document.main.copyMedia([" + literal(url) + "])", "clipboard");
    ASSERT_TRUE(refs.isArray()) << refs;
    ASSERT_EQ(refs.size(), 1u);
    const auto staged = interop->stageFolder() / "https%3A%2F%2Fmedia.kevra.invalid%2Fmedia%2Fa.png";
    EXPECT_EQ(refs[0]["path"], staged.string());
    EXPECT_EQ(refs[0]["size"], static_cast<Json::Int64>(picture.size()));
    EXPECT_EQ(pf::readFile(staged).valueOr(pf::Data {}), picture);
    EXPECT_TRUE(std::filesystem::equivalent(interop->stageFolder().parent_path(), *processFolder));
    EXPECT_EQ(pf::readTextFile(otherWindow).valueOr(""), "theirs") << "another window's staged file stays";

    auto missing = outcomeOf(browser, "document.main.copyMedia(['https://media.kevra.invalid/media/none.png'])", "clipboard");
    EXPECT_TRUE(missing.isMember("error")) << missing;
    EXPECT_FALSE(std::filesystem::exists(staged)) << "the window's folder was emptied for the new stage";
}

// The co-editing notices keep the process's co-edit set and the document's state: the session
// starts and ends with its users, a collaborator's change makes the document dirty, and an
// asset from outside the service's media hosts is not fetched.
TEST_F(InteropPage, CoeditingNoticesFollowTheSharedSession)
{
    openEditor(store("C0L4", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>", { .oid = "OID4" }));
    auto browser = controller->browser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)));
    auto notice = [&](const std::string& call, const std::string& route) {
        return outcomeOf(browser, "document.main.collab = {}; document.main." + call, "collab[" + literal(route) + "]");
    };

    EXPECT_EQ(notice("collaborationStarted()", "collab_multi_user_mode_activated/"), 200);
    EXPECT_TRUE(runMainUntil([&] { return controller->isInCoeditModeForCurrentKevra(); }, seconds(10)));
    EXPECT_EQ(notice("collaboratorEntered()", "collab_new_user_entered/"), 200);
    EXPECT_EQ(notice("collaboratorLeft(12)", "collab_user_left/"), 200);
    EXPECT_EQ(notice("collaborationConnection(false)", "collab_connection_offline/"), 200);
    EXPECT_EQ(notice("collaborationConnection(true)", "collab_connection_online/"), 200);
    EXPECT_TRUE(sessions->containsID(std::string("OID4"))) << "a user leaving does not end the session";
    EXPECT_EQ(notice("lastCollaboratorLeft()", "collab_last_user_left/"), 200);
    EXPECT_TRUE(runMainUntil([&] { return !controller->isInCoeditModeForCurrentKevra(); }, seconds(10)));

    ASSERT_FALSE(document->dirty);
    EXPECT_EQ(notice("collaboratorChanged()", "collab_save_needed/"), 200);
    EXPECT_TRUE(runMainUntil([&] { return document->dirty; }, seconds(10)));

    const std::string local = service->baseURL() + "/faces/ada.png";
    EXPECT_EQ(notice("collaboratorAddedAsset(" + literal(local) + ")", "collab_asset_added/"), "failed");
    EXPECT_FALSE(storage->mediaStorageUtilsWithStorageID("C0L4")->mediaExistsForURL(*URL::parse(local)));
    for (const auto& request : service->requests())
        EXPECT_NE(request.path, "/faces/ada.png");
}

} // namespace
