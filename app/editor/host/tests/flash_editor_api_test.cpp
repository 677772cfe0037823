/*
 * Checks the JavaScript text that the editor API hands to its sender function. Each call is
 * expected to turn into one complete statement, or into none for a media kind without a method,
 * and the tests collect the statements in a vector instead of running them.
 */
#include <app/editor/host/flash_editor_api.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(QVFlashEditorAPI, SendsTheFixedStatements)
{
    std::vector<std::string> sent;
    QVFlashEditorAPI api([&](const std::string& code) { sent.push_back(code); });
    // Booleans travel as the quoted words 'true' and 'false'. Hiding either sidebar sends the same
    // hideSidebar statement.
    const std::vector<std::pair<std::function<void()>, std::string>> cases {
        { [&] { api.setKevraIsLocal(true); }, "document['main'].setKevraToLocal('true');" },
        { [&] { api.setKevraIsLocal(false); }, "document['main'].setKevraToLocal('false');" },
        { [&] { api.setHasConnection(true); }, "document['main'].hasConnection('true');" },
        { [&] { api.setHasConnection(false); }, "document['main'].hasConnection('false');" },
        { [&] { api.setOfflineSidebarVisible(true); }, "showOfflineSidebar();" },
        { [&] { api.setOfflineSidebarVisible(false); }, "hideSidebar();" },
        { [&] { api.setConflictSidebarVisible(true); }, "showConflictSidebar();" },
        { [&] { api.setConflictSidebarVisible(false); }, "hideSidebar();" },
        { [&] { api.save(); }, "document['main'].save();" },
        { [&] { api.closeEditor(); }, "document['main'].closeEditor();" },
        { [&] { api.startRemotePresentation(); }, "document['main'].startRemotePresentation();" },
    };
    for (const auto& [call, text] : cases) {
        sent.clear();
        call();
        // Comparing the whole vector also catches a call that sends a second statement.
        EXPECT_EQ(sent, std::vector<std::string> { text });
    }
}

TEST(QVFlashEditorAPI, UpdatesAMediaEntityWithJSONStringArguments)
{
    std::vector<std::string> sent;
    QVFlashEditorAPI api([&](const std::string& code) { sent.push_back(code); });
    QVKevraDOMMediaEntity entity(QVKevraDOMMediaEntityTypeImage, "obj1", "42", "https://x/it's\\a\nb\u2028c\"d", std::nullopt);
    // Seven kinds lead to four statements. The value 9 is outside the run from 0 to 5 and stands
    // for a kind the API does not know.
    for (unsigned kind : { 0u, 1u, 2u, 3u, 4u, 5u, 9u }) {
        entity.setType(static_cast<QVKevraDOMMediaEntityType>(kind));
        api.updateMediaEntity(entity);
    }
    const std::string arguments = R"(("obj1", "42", "https://x/it's\\a\nb\u2028c\"d");)";
    EXPECT_EQ(sent, (std::vector<std::string> { "document['main'].updateAudio" + arguments, "document['main'].updateImageOrVideo" + arguments,
                        "document['main'].updateImageOrVideo" + arguments, "document['main'].updateLogo" + arguments }))
        << "kinds without a method send nothing";

    entity.setType(QVKevraDOMMediaEntityTypeSound);
    // A missing resource id becomes the bare word null, not the string "null".
    entity.setResourceID(std::nullopt);
    sent.clear();
    api.updateMediaEntity(entity);
    EXPECT_EQ(sent.at(0), R"(document['main'].updateAudio("obj1", null, "https://x/it's\\a\nb\u2028c\"d");)");
    // The length 4 is one byte for the control character and three for U+2029 in UTF-8.
    EXPECT_EQ(QVFlashEditorAPI::javaScriptStringLiteral(std::string("\x01\u2029", 4)), R"("\u0001\u2029")");
}

} // namespace
