#pragma once

#include <app/library/kevra_dom_media_entity.h>

#include <functional>
#include <optional>
#include <string>

// The application's one way of calling into the editor page: each call builds one fixed
// statement and hands it to `jsCall`, which runs it in the page's main frame. Nothing
// comes back. Main thread only.
class QVFlashEditorAPI final {
public:
    using JSCall = std::function<void(const std::string& code)>;

    explicit QVFlashEditorAPI(JSCall jsCall);
    static std::shared_ptr<QVFlashEditorAPI> initWithJSCall(JSCall jsCall);

    const JSCall& jsCall() const { return m_jsCall; }

    void setKevraIsLocal(bool isLocal);
    void setHasConnection(bool hasConnection);
    void setOfflineSidebarVisible(bool visible);
    void setConflictSidebarVisible(bool visible);
    void save();
    void closeEditor();
    void startRemotePresentation();
    // Kinds without a method (the external ones among them) send nothing.
    void updateMediaEntity(const QVKevraDOMMediaEntity& entity);

    static std::optional<std::string> jsMethodNameForUpdatingMediaEntityType(unsigned kind);
    // A JavaScript string literal of `text` that no value can end early: JSON, with the
    // line and paragraph separators escaped too.
    static std::string javaScriptStringLiteral(const std::string& text);

private:
    JSCall m_jsCall;
};
