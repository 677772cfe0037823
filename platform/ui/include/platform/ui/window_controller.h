#pragma once

#include <platform/ui/responder.h>

#include <memory>
#include <string>

namespace platform::ui {

class Document;
class ViewController;
class Window;

// Owns one window, made on first request from the interface builder of `builderName` with the
// controller as owner (or given).
class WindowController : public Responder {
public:
    explicit WindowController(std::string builderName);
    explicit WindowController(const std::shared_ptr<Window>& window);
    ~WindowController() override;

    std::shared_ptr<Window> window();
    void setWindow(const std::shared_ptr<Window>& window);
    bool isWindowLoaded() const { return m_window != nullptr; }
    const std::string& windowBuilderName() const { return m_builderName; }

    virtual void loadWindow();
    virtual void windowWillLoad();
    virtual void windowDidLoad();
    virtual void awakeFromBuild();

    void showWindow(const std::shared_ptr<Object>& sender = nullptr);
    void close();

    std::shared_ptr<ViewController> contentViewController() const { return m_contentViewController; }
    void setContentViewController(const std::shared_ptr<ViewController>& controller);

    // The document whose window this is; the document sets it when it adds the controller.
    std::shared_ptr<Document> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<Document>& document);

private:
    std::weak_ptr<Document> m_document;
    std::string m_builderName;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<ViewController> m_contentViewController;
    bool m_loading = false;
};

} // namespace platform::ui
