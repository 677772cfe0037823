#include <app/editor/host/flash_editor_api.h>

#include <platform/base/assert.h>

#include <cstdio>

QVFlashEditorAPI::QVFlashEditorAPI(JSCall jsCall) : m_jsCall(std::move(jsCall))
{
    KEVRA_ASSERT(m_jsCall, "aJSCall");
}

std::shared_ptr<QVFlashEditorAPI> QVFlashEditorAPI::initWithJSCall(JSCall jsCall)
{
    return std::make_shared<QVFlashEditorAPI>(std::move(jsCall));
}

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
    auto method = jsMethodNameForUpdatingMediaEntityType(entity.type());
    if (!method)
        return;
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
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // U+2028 and U+2029 end a line in older JavaScript string literals.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += "\"";
    return out;
}
