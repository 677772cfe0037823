#pragma once

#include <app/editor/host/cef_app.h>
#include <app/editor/host/document_controller.h>
#include <app/shell/application.h>

#include <platform/browser/scripted_backend.h>

#include <deque>
#include <functional>

namespace shell_test {

// The document controller seam: each close-all takes the next scripted answer (a block that
// may act as a document would, then answers); with none left it answers true at once.
class ScriptedDocumentController final : public QVDocumentController {
public:
    using Answer = std::function<bool()>;

    static std::shared_ptr<ScriptedDocumentController> shared()
    {
        static const auto controller = [] {
            auto made = std::shared_ptr<ScriptedDocumentController>(new ScriptedDocumentController());
            adopt(made);
            return made;
        }();
        return controller;
    }

    void closeAllDocumentsWithCompletionHandler(std::function<void(bool)> completion) override
    {
        ++closeAllCount;
        bool allClosed = true;
        if (!answers.empty()) {
            auto answer = std::move(answers.front());
            answers.pop_front();
            allClosed = answer();
        }
        completion(allClosed);
    }

    std::deque<Answer> answers;
    int closeAllCount = 0;

private:
    ScriptedDocumentController() = default;
};

// The application object, the scripted document controller and the browser application
// over the in-process browser, made in that order the first time a test asks.
inline std::shared_ptr<QVApplication> application()
{
    static const bool ready = [] {
        QVApplication::sharedApplication();
        ScriptedDocumentController::shared();
        platform::browser::ScriptedBackend::install();
        return QVCEFApp::sharedInstance() != nullptr;
    }();
    (void)ready;
    auto& controller = *ScriptedDocumentController::shared();
    controller.answers.clear();
    controller.closeAllCount = 0;
    return QVApplication::sharedApplication();
}

} // namespace shell_test
