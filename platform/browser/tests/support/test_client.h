/*
 * Supplies the client side of the browser tests: a resource handler that serves a body from
 * memory, a reader for request bodies, and a client that records the calls it gets. The browser
 * layer asks TestClient for a handler, its resources function picks one, often a MemoryResource,
 * and the layer then drives that through head and reads. Requests are logged under a mutex because
 * they arrive away from the main queue; the public record vectors have no lock and belong to the
 * main queue.
 */
#pragma once

#include <platform/browser/cef_client.h>
#include <platform/browser/cef_resource_handler.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace browser_test {

// An answer held in memory. With `hold`, the head waits until release() is called (from
// any thread), as a slow service would.
class MemoryResource final : public CefResourceHandler, public CefRefCounting {
public:
    // A MemoryResource can deliver its body only once, because the read offset is never set back.
    // Use a new object for each request that should get a full answer.
    MemoryResource(int status, std::string mimeType, std::string body, CefResponse::HeaderMap headers = {})
        : m_status(status), m_mimeType(std::move(mimeType)), m_body(std::move(body)), m_headers(std::move(headers))
    {
    }

    // Takes no lock, so call it before the resource is given to a client.
    void hold() { m_held = true; }
    void release()
    {
        // The callback is taken out under the lock but continued after it, so that code run by
        // Continue() may use this object without deadlocking. Clearing m_pending means a second
        // release() does nothing.
        CefRefPtr<CefCallback> callback;
        {
            std::lock_guard guard(m_lock);
            m_held = false;
            callback = m_pending;
            m_pending = nullptr;
        }
        if (callback)
            callback->Continue();
    }
    // Reads hand out at most this many bytes, each second read asynchronously.
    void setChunk(int bytes) { m_chunk = bytes; }
    bool cancelled() const { return m_cancelled.load(); }
    // Null until ProcessRequest() has run, which lets a test poll it to learn that the handler is
    // in use.
    CefRefPtr<CefRequest> request() const
    {
        std::lock_guard guard(m_lock);
        return m_request;
    }

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        // The same lock guards m_held in release(), so a release on another thread comes either
        // before this check, and the request continues at once, or after it, and finds the stored
        // callback.
        std::lock_guard guard(m_lock);
        m_request = request;
        if (m_held)
            m_pending = callback;
        else
            callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& length, CefString&) override
    {
        response->SetStatus(m_status);
        response->SetMimeType(m_mimeType);
        response->SetHeaderMap(m_headers);
        // Reports the full size even when setChunk() splits the reads.
        length = static_cast<std::int64_t>(m_body.size());
    }
    bool ReadResponse(void* out, int wanted, int& read, CefRefPtr<CefCallback> callback) override
    {
        read = 0;
        // False with read at 0 ends the body. An empty body ends on the first call.
        if (m_offset >= m_body.size())
            return false;
        // Counts calls from 0, so with chunks on, calls 1, 3, 5 and so on deliver nothing.
        // Returning true with read at 0 means that data will follow, and the callback asks the
        // layer to read again. The thread captures only the callback, which it keeps alive, so it
        // does not depend on this object.
        if (m_chunk > 0 && (m_reads++ % 2) == 1) {
            // Not ready yet: say so and continue from another thread.
            std::thread([callback] { callback->Continue(); }).detach();
            return true;
        }
        // The smallest of the remaining bytes, the buffer size and the chunk size if one is set.
        // With 20 bytes, an offset of 18 and a chunk of 3, count is 2.
        auto count = std::min<std::size_t>(m_body.size() - m_offset, static_cast<std::size_t>(m_chunk > 0 ? std::min(wanted, m_chunk) : wanted));
        std::memcpy(out, m_body.data() + m_offset, count);
        m_offset += count;
        read = static_cast<int>(count);
        return true;
    }
    void Cancel() override { m_cancelled = true; }

private:
    int m_status;
    std::string m_mimeType;
    std::string m_body;
    CefResponse::HeaderMap m_headers;
    // Guards m_held, m_pending and m_request. It is mutable so that the const request() can lock
    // it.
    mutable std::mutex m_lock;
    bool m_held = false;
    CefRefPtr<CefCallback> m_pending;
    CefRefPtr<CefRequest> m_request;
    // The read position, the chunk size and the read counter have no lock: set the chunk before
    // handing the resource out, and let only ReadResponse() touch them afterwards.
    std::size_t m_offset = 0;
    int m_chunk = 0;
    int m_reads = 0;
    // Atomic because the layer may cancel on one thread while a test asks cancelled() on another.
    std::atomic<bool> m_cancelled { false };
};

// Joins all parts of a request body in their order. File parts are read from disk now, not when
// the request was made, and a file that cannot be opened adds nothing. A null request or one
// without post data gives an empty result.
inline std::string bodyOf(CefRefPtr<CefRequest> request)
{
    std::string body;
    auto postData = request ? request->GetPostData() : nullptr;
    if (!postData)
        return body;
    CefPostData::ElementVector elements;
    postData->GetElements(elements);
    for (auto& element : elements) {
        if (element->GetType() == PDE_TYPE_FILE) {
            std::ifstream file(element->GetFile().utf8(), std::ios::binary);
            body.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            continue;
        }
        // The string is sized first because GetBytes() writes into existing memory.
        std::string bytes(element->GetBytesCount(), '\0');
        element->GetBytes(bytes.size(), bytes.data());
        body += bytes;
    }
    return body;
}

// A client that records every call the browser layer makes and answers requests with
// the `resources` function (none: the browser loads the request itself).
class TestClient final : public CefClient,
                         public CefLifeSpanHandler,
                         public CefRequestHandler,
                         public CefDisplayHandler,
                         public CefKeyboardHandler,
                         public CefContextMenuHandler,
                         public CefRenderHandler,
                         public CefBindingHandler,
                         public CefRefCounting {
public:
    // IO sequence.
    std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> resources;
    // The flags below choose what the callbacks return. Their defaults give a client that refuses
    // popups, lets navigations and closing go ahead, and offers no menu, keyboard or render
    // handler.
    std::vector<CefString> messageNames { "ready", "report" };
    bool allowPopups = false;
    bool menuHandler = false;
    bool keyboardHandler = false;
    bool consumePreKeys = false;
    bool renderHandler = false;
    bool doCloseAnswer = false;
    bool cancelNavigations = false;
    CefRect viewRect { 0, 0, 640, 480 };

    // Main queue records.
    std::vector<CefRefPtr<CefBrowser>> created;
    std::vector<int> doClose;
    std::vector<int> beforeClose;
    std::vector<std::string> titles;
    std::vector<std::string> addresses;
    std::vector<std::string> consoleMessages;
    std::vector<bool> fullscreenChanges;
    std::vector<std::pair<std::string, CefRefPtr<CefListValue>>> messages;
    std::vector<cef_termination_status_t> terminations;
    std::vector<std::string> popupsAsked;
    std::vector<std::string> navigationsAsked;
    std::vector<std::pair<int, int>> contextMenus;
    std::vector<CefKeyEvent> preKeys;
    std::vector<CefKeyEvent> keys;
    int frames = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    std::vector<unsigned char> lastFrame;

    // IO sequence records.
    std::vector<std::string> requested() const
    {
        // Returns a copy made under the lock, so callers can walk it while further requests
        // arrive.
        std::lock_guard guard(m_lock);
        return m_requested;
    }

    // Null tells the layer that the client has no such handler. The menu, keyboard and render
    // handlers can be switched off this way, so tests can cover the layer with and without them.
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return menuHandler ? this : nullptr; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return keyboardHandler ? this : nullptr; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return renderHandler ? this : nullptr; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefBindingHandler> GetBindingHandler() override { return this; }

    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString&, bool) override
    {
        popupsAsked.push_back(url);
        // True cancels the popup, hence the negation. The URL is recorded in either case.
        return !allowPopups;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { created.push_back(browser); }
    bool DoClose(CefRefPtr<CefBrowser> browser) override
    {
        doClose.push_back(browser->GetIdentifier());
        // False, the default, lets the close go on; true tells the layer that the client deals
        // with it.
        return doCloseAnswer;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { beforeClose.push_back(browser->GetIdentifier()); }

    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool, bool) override
    {
        navigationsAsked.push_back(request->GetURL());
        // True cancels the navigation. It is recorded first, so cancelled ones appear in
        // navigationsAsked as well.
        return cancelNavigations;
    }
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) override
    {
        {
            // The lock covers only the log entry. The resources function runs after it is released
            // and may therefore call requested() itself.
            std::lock_guard guard(m_lock);
            m_requested.push_back(request->GetMethod().utf8() + " " + request->GetURL().utf8());
        }
        return resources ? resources(request) : nullptr;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t status) override { terminations.push_back(status); }

    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override { addresses.push_back(url); }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { titles.push_back(title); }
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) override { fullscreenChanges.push_back(fullscreen); }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t, const CefString& message, const CefString&, int) override
    {
        consoleMessages.push_back(message);
        // True keeps the message from being printed to the console as well.
        return true;
    }

    // Marks each key as a shortcut. With consumePreKeys set the event ends here; otherwise it goes
    // on and can reach OnKeyEvent().
    bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool* shortcut) override
    {
        preKeys.push_back(event);
        *shortcut = true;
        return consumePreKeys;
    }
    bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle) override
    {
        keys.push_back(event);
        return false;
    }

    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
        CefRefPtr<CefMenuModel> model) override
    {
        // An emptied model means that no menu is shown; only the position of the request is kept.
        model->Clear();
        contextMenus.emplace_back(params->GetXCoord(), params->GetYCoord());
    }

    void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override { rect = viewRect; }
    void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const RectList&, const void* buffer, int width, int height) override
    {
        ++frames;
        frameWidth = width;
        frameHeight = height;
        auto bytes = static_cast<const unsigned char*>(buffer);
        // Copies the frame so that tests can inspect it after the call. A pixel takes 4 bytes, so
        // 640 by 480 gives 1228800. Widening the width first keeps the product out of int
        // arithmetic.
        lastFrame.assign(bytes, bytes + std::size_t(width) * height * 4);
    }

    std::vector<CefString> GetMessageNames() override { return messageNames; }
    void OnBindingMessage(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& message, CefRefPtr<CefListValue> arguments) override
    {
        messages.emplace_back(message, arguments);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_requested;
};

} // namespace browser_test
