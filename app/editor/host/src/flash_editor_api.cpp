/*
 * Steers the editor page by composing JavaScript text and passing it to the one function received
 * at construction. Nothing is read back from the page. The simple commands send fixed text or
 * choose between two fixed words, while updateMediaEntity inserts outside values and turns them
 * into string literals first.
 */
#include <app/editor/host/flash_editor_api.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>

QVFlashEditorAPI::QVFlashEditorAPI(JSCall jsCall) : m_jsCall(std::move(jsCall))
{
    KEVRA_ASSERT(m_jsCall, "aJSCall");
}

std::shared_ptr<QVFlashEditorAPI> QVFlashEditorAPI::initWithJSCall(JSCall jsCall)
{
    return std::make_shared<QVFlashEditorAPI>(std::move(jsCall));
}

// The flag travels in quotes, so the page receives the string 'true' or 'false'; in JavaScript
// both count as true in a bare test.
void QVFlashEditorAPI::setKevraIsLocal(bool isLocal)
{
    m_jsCall(std::string("document['main'].setKevraToLocal('") + (isLocal ? "true" : "false") + "');");
}

void QVFlashEditorAPI::setHasConnection(bool hasConnection)
{
    m_jsCall(std::string("document['main'].hasConnection('") + (hasConnection ? "true" : "false") + "');");
}

void QVFlashEditorAPI::setOfflineSidebarVisible(bool visible)
{
    m_jsCall(visible ? "showOfflineSidebar();" : "hideSidebar();");
}

// Hiding sends the same hideSidebar() as the offline setter, so the page isn't told which sidebar
// was meant.
void QVFlashEditorAPI::setConflictSidebarVisible(bool visible)
{
    m_jsCall(visible ? "showConflictSidebar();" : "hideSidebar();");
}

void QVFlashEditorAPI::save()
{
    m_jsCall("document['main'].save();");
}

void QVFlashEditorAPI::closeEditor()
{
    m_jsCall("document['main'].closeEditor();");
}

void QVFlashEditorAPI::startRemotePresentation()
{
    m_jsCall("document['main'].startRemotePresentation();");
}

void QVFlashEditorAPI::updateMediaEntity(const QVKevraDOMMediaEntity& entity)
{
    // A type without a page method sends nothing at all.
    auto method = jsMethodNameForUpdatingMediaEntityType(entity.type());
    if (!method)
        return;
    // An absent value becomes a bare null, not a quoted word: a type 1 entity with only the object
    // ID "a" gives updateImageOrVideo("a", null, null).
    auto argument = [](const std::optional<std::string>& value) { return value ? javaScriptStringLiteral(*value) : std::string("null"); };
    m_jsCall("document['main']." + *method + "(" + argument(entity.objectID()) + ", " + argument(entity.resourceID()) + ", "
        + argument(entity.resourceURLString()) + ");");
}

std::optional<std::string> QVFlashEditorAPI::jsMethodNameForUpdatingMediaEntityType(unsigned kind)
{
    switch (kind) {
    case 0:
        return "updateAudio";
    case 1:
    case 2:
        return "updateImageOrVideo";
    case 3:
        return "updateLogo";
    default:
        return std::nullopt;
    }
}

std::string QVFlashEditorAPI::javaScriptStringLiteral(const std::string& text)
{
    // JSON escapes quotes, backslashes and control characters; older JavaScript also ends a
    // string literal at U+2028 and U+2029, which JSON leaves as they are.
    auto json = qv_dataWithJSONFragment(platform::foundation::PropertyValue(text)).value_or("\"\"");
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // Both separators take three bytes in UTF-8 and differ in the last, which picks the
        // escape. Near the end of the text compare() sees fewer than three bytes and simply
        // doesn't match. Skipping two here and one in the loop header passes the whole character.
        if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}
