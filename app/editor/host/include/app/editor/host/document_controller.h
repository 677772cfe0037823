#pragma once

#include <functional>
#include <memory>

// The application's document controller. The first one made in the process becomes the
// shared one, which quitting asks to close every document. Main thread only.
class QVDocumentController {
public:
    static std::shared_ptr<QVDocumentController> create();
    // The first controller made; one is made when none exists yet.
    static std::shared_ptr<QVDocumentController> sharedDocumentController();

    virtual ~QVDocumentController() = default;

    // Asks the open documents in turn whether they may close; `completion` gets true once
    // all have closed, false at the first refusal. With no document open, true at once.
    virtual void closeAllDocumentsWithCompletionHandler(std::function<void(bool allClosed)> completion);

protected:
    QVDocumentController() = default;
    // Makes `controller` the shared one when it is the first; returns it.
    static std::shared_ptr<QVDocumentController> adopt(std::shared_ptr<QVDocumentController> controller);
};
