#include "support/editor_window_page.h"

namespace {

using namespace editor_window_page;

class SaveAndClosePage : public EditorWindowPage {
protected:
    // An edit marks the document dirty through the page's notice; closing the window forces a
    // save, the page saves through the storage service, posts its previews and reports clean,
    // the shutdown goes on, the browser and the window close, and the edit is in the library.
    void closeEditedKevra(const std::string& storageID, std::optional<std::string> thumbnailURL, const std::string& title = "Road")
    {
        auto kevra = store(storageID,
            "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>before</text><hash>h0</hash></zuikevra>",
            { .title = title, .currentVersion = 2, .thumbnailURL = thumbnailURL });
        openEditor(kevra);
        auto browser = controller->browser();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(runMainUntil(
            [&] {
                return evaluateText(browser, "String(!!(document.main.loaded || document.main.loadError))") == "true";
            },
            seconds(30)));
        ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

        const std::string edited = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\"><text>after "
                                   "the road</text><hash>h1</hash></zuikevra>";
        evaluateText(browser, "document.main.setDocumentXML(" + literal(edited) + "); ''");
        ASSERT_TRUE(runMainUntil([&] { return document->dirty; }, seconds(20)))
            << "the save-needed notice reached the window";
        EXPECT_TRUE(runMainUntil(
            [&] {
                return evaluateText(browser, "JSON.stringify(document.main.saveNeededReports)") == "[\"true 200\"]";
            },
            seconds(20)));

        controller->window()->performClose();
        EXPECT_FALSE(controller->window()->isClosed()) << "a dirty document holds the close for its save";
        ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(40)));
        EXPECT_FALSE(document->dirty);
        // The page's own closing notice ("completed") may still reach the window as it closes.
        auto changes = document->changes;
        if (changes.size() == 4 && changes.back() == "cleared")
            changes.pop_back();
        EXPECT_EQ(changes, (std::vector<std::string> { "done", "cleared", "resume" }));
        EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);

        auto xml = pf::readFile(documentFolder(storageID) / "content.xml");
        ASSERT_TRUE(xml);
        EXPECT_NE(std::string(xml->begin(), xml->end()).find("<text>after the road</text>"), std::string::npos);
        ASSERT_FALSE(kevraManager->descriptorsSet.empty());
        EXPECT_EQ(kevraManager->descriptorsSet.front().second.checksum(), "h1");
        for (const char* preview : { "preview_0.png", "preview_3.png" })
            EXPECT_TRUE(ui::Image::fromFile(documentFolder(storageID) / preview)) << preview;
    }
};

TEST_F(SaveAndClosePage, ClosingAnEditedKevraSavesItBeforeTheWindowCloses)
{
    closeEditedKevra("R0AD", "https://thumbs.kevra.invalid/R0AD.png");
}

// The pictures drawn after the save hold the whole title: nothing of it runs past their right
// edge, however long it is.
TEST_F(SaveAndClosePage, ThePicturesAfterASaveKeepALongTitleInside)
{
    closeEditedKevra("L0NG", std::nullopt, "Welcome to Kevra, the presentation that zooms");
    for (const char* name : { "preview_0.png", "preview_3.png" }) {
        SCOPED_TRACE(name);
        auto preview = ui::Image::fromFile(documentFolder("L0NG") / name);
        ASSERT_TRUE(preview);
        const auto& image = **preview;
        const int margin = image.pixelWidth() / 12;
        int light = 0;
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = image.pixelWidth() - margin; x < image.pixelWidth(); ++x) {
                auto pixel = image.pixelAt(x, y);
                light += pixel.r > 128 && pixel.g > 128;
            }
        EXPECT_EQ(light, 0) << "the title reaches the picture's right edge";
    }
}

// A kevra made on this machine has no thumbnail address; its save and previews must still
// count as done, or the window could never close.
TEST_F(SaveAndClosePage, ClosingAnEditedKevraWithoutAThumbnailStillSavesAndCloses)
{
    closeEditedKevra("N0THUMB", std::nullopt);
}

// A collaborator's picture reaches the page through the co-edit service, from the
// picture's own address.
TEST_F(SaveAndClosePage, ACollaboratorsPictureShowsThroughTheCoeditService)
{
    auto browser = openLoadedEditor("C0ED", "Together");
    ASSERT_TRUE(browser);

    evaluateText(
        browser, "document.main.showCollaboratorPicture(" + literal(service->baseURL() + "/faces/ada.png") + "); ''");
    ASSERT_TRUE(runMainUntil(
        [&] { return evaluateText(browser, "String(!!document.main.collaboratorPicture)") == "true"; }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "JSON.stringify(document.main.collaboratorPicture)"), R"({"width":5,"height":4})");
    std::size_t fetched = 0;
    for (const auto& request : service->requests())
        fetched += request.path == "/faces/ada.png";
    EXPECT_EQ(fetched, 1u);
}

// The page's show-mode events take the window into its present mode and out again.
TEST_F(SaveAndClosePage, TheShowTakesTheWindowInAndOutOfItsPresentMode)
{
    auto browser = openLoadedEditor("SH0W", "Show");
    ASSERT_TRUE(browser);
    auto window = controller->zuiWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->isInPresentMode());

    evaluateText(browser, "document.main.enterShowMode(); ''");
    EXPECT_TRUE(runMainUntil([&] { return window->isInPresentMode(); }, seconds(20)));
    evaluateText(browser, "document.main.leaveShowMode(); ''");
    EXPECT_TRUE(runMainUntil([&] { return !window->isInPresentMode(); }, seconds(20)));

    // Escape, typed into the window, ends a show; outside a show it takes the window nowhere.
    window->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(window->isKeyWindow());
    evaluateText(browser, "document.main.enterShowMode(); ''");
    ASSERT_TRUE(runMainUntil([&] { return window->isInPresentMode(); }, seconds(20)));
    ui::testing::pressKey("\033");
    EXPECT_TRUE(runMainUntil([&] { return !window->isInPresentMode(); }, seconds(20))) << "Escape did not end the show";
    EXPECT_EQ(evaluateText(browser, "String(document.main.showMode)"), "false");
    ui::testing::pressKey("\033");
    runMainUntil([] { return false; }, seconds(1));
    EXPECT_FALSE(window->isInPresentMode());
}

// Files of this computer reach the page through the window's open panel and the window's
// loading of what was picked; a cancelled panel hands nothing over.
TEST_F(SaveAndClosePage, FilesPickedInTheOpenPanelReachThePage)
{
    auto browser = openLoadedEditor("F1LE", "Files");
    ASSERT_TRUE(browser);

    auto picture = libraryFolder.path() / "picked.png";
    auto bytes = ui::Image::create({ 3, 2 }, 1)->pngData();
    ASSERT_TRUE(pf::writeFileAtomically(picture, bytes));
    auto canonical = std::filesystem::canonical(picture).string();
    const auto finished = [&] {
        return runMainUntil(
            [&] {
                return evaluateText(browser, "String(!!(document.main.browsed.done || document.main.browsed.error))")
                    == "true";
            },
            seconds(30));
    };

    ui::testing::answerNextPanel({ picture });
    evaluateText(browser, "document.main.insertBrowsedFiles('*.png;*.jpg', false); ''");
    ASSERT_TRUE(finished());
    EXPECT_EQ(evaluateText(browser, "String(document.main.browsed.error || '')"), "");
    EXPECT_EQ(evaluateText(browser, "String((document.main.browsed[" + literal(canonical) + "] || {}).base64)"),
        pf::base64Encode(bytes));
    EXPECT_EQ(evaluateText(browser, "String((document.main.browsed[" + literal(canonical) + "] || {}).size)"),
        std::to_string(bytes.size()));

    ui::testing::cancelNextPanel();
    evaluateText(browser, "document.main.insertBrowsedFiles('', false); ''");
    ASSERT_TRUE(finished());
    EXPECT_EQ(evaluateText(browser, "JSON.stringify(document.main.browsed)"), R"({"cancelled":true,"done":true})");
}

// A clean document closes without a save: the page is told to close, answers that nothing
// was left to save, and the library keeps its document as it was.
TEST_F(SaveAndClosePage, ClosingACleanKevraClosesWithoutSaving)
{
    const std::string before
        = "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>kept</text><hash>h0</hash></zuikevra>";
    auto kevra = store("C1EAN", before, { .title = "Clean", .currentVersion = 1 });
    openEditor(kevra);
    auto browser = controller->browser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(
        runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)));

    controller->window()->performClose();
    ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(30)));
    // At most the page's closing notice, which finds nothing left to save.
    for (const auto& change : document->changes)
        EXPECT_EQ(change, "cleared");
    EXPECT_FALSE(document->dirty);
    EXPECT_TRUE(kevraManager->descriptorsSet.empty());
    auto xml = pf::readFile(documentFolder("C1EAN") / "content.xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(std::string(xml->begin(), xml->end()), before);
}

} // namespace
