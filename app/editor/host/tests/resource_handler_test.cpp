/*
 * Feeds requests straight into the CEF resource handler and plays the browser's side:
 * ProcessRequest first, then the response head, then ReadResponse until it returns false. The
 * handler asks its client's delegate for a signal of one answer; the callback is continued when an
 * answer with a response comes and cancelled when the signal fails to give one. The table delegate
 * records what it was asked and returns the signal a test sets, so an answer can come at once,
 * late or not at all.
 */
#include "support/host_fixture.h"

#include <app/editor/host/resource_handler.h>

#include <platform/reactive/subject.h>

#include <gtest/gtest.h>

namespace {

using host_test::answer;
using host_test::RecordingCallback;
using host_test::TableDelegate;
using kevra::cef::ResourceHandler;
using platform::reactive::Signal;
using platform::reactive::Subject;

CefRefPtr<CefRequest> request(const std::string& method, const std::string& url, CefRequest::HeaderMap headers = {},
    CefRefPtr<CefPostData> body = nullptr)
{
    auto request = CefRequest::Create();
    request->Set(url, method, body, headers);
    return request;
}

// Keeps the client and its delegate alive for the length of a test; a client without a delegate
// does not take requests.
struct Owner {
    std::shared_ptr<QVCEFClient> client = QVCEFClient::create();
    std::shared_ptr<TableDelegate> delegate = std::make_shared<TableDelegate>();
    Owner() { client->setResourceLoadDelegate(delegate); }
};

// Reads as the browser would, until the handler returns false, and keeps the size of each chunk.
// Ten bytes with a buffer of four give 4, 4 and 2, and the fourth call ends it. The size starts at
// -1, so a handler that returns true without setting it shows up in the list. The limit of ten
// rounds keeps a handler that never ends from hanging the test; ended then stays as the caller set
// it.
std::vector<int> readAll(ResourceHandler& handler, int buffer, bool& ended)
{
    std::vector<int> reads;
    std::string chunk(static_cast<std::size_t>(buffer), '\0');
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    for (int i = 0; i < 10; ++i) {
        int read = -1;
        if (!handler.ReadResponse(chunk.data(), buffer, read, callback)) {
            ended = true;
            return reads;
        }
        reads.push_back(read);
    }
    return reads;
}

TEST(ResourceHandler, GivesTheAnswersHeadAndReadsItsBodyInTheChunksAskedFor)
{
    struct Case {
        const char* name;
        std::string body;
        int buffer;
        std::vector<int> reads;
    };
    // An empty body gives no reads at all: the very first call already returns false, instead of
    // reporting a chunk of size 0.
    const Case cases[] = {
        { "ten_bytes_by_four", "0123456789", 4, { 4, 4, 2 } },
        { "empty", "", 4, {} },
        { "one_read", "abc", 64, { 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        owner.delegate->answers = [&](const host_test::SeenRequest&) {
            return Signal<QVHTTPAnswer>::just(answer(201, { { "Content-Type", "text/html; charset=utf-8" }, { "X-Kept", "1" } }, c.body));
        };
        CefRefPtr<ResourceHandler> handler = new ResourceHandler(owner.client);
        CefRefPtr<RecordingCallback> callback = new RecordingCallback();
        ASSERT_TRUE(handler->ProcessRequest(request("GET", "https://editor.example.com/a"), callback));
        // The signal answers during the subscription, so the callback has been continued by the
        // time ProcessRequest returns.
        EXPECT_EQ(callback->continued, 1);

        auto response = CefResponse::Create();
        // Starts at -1, which CEF takes as an unknown length, so the check below shows that the
        // handler really wrote the body's size.
        std::int64_t length = -1;
        CefString redirect;
        handler->GetResponseHeaders(response, length, redirect);
        EXPECT_EQ(length, static_cast<std::int64_t>(c.body.size()));
        EXPECT_EQ(response->GetStatus(), 201);
        // The MIME type is the content type without its parameters, while the header itself keeps
        // the charset.
        EXPECT_EQ(response->GetMimeType(), "text/html");
        EXPECT_EQ(response->GetHeaderByName("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(response->GetHeaderByName("X-Kept"), "1");
        EXPECT_TRUE(redirect.empty());

        bool ended = false;
        EXPECT_EQ(readAll(*handler, c.buffer, ended), c.reads);
        EXPECT_TRUE(ended);
    }
}

TEST(ResourceHandler, HandsTheDelegateCanonicalHeaderNamesAndTheBodyParts)
{
    Owner owner;
    CefRequest::HeaderMap headers {
        { "content-type", "text/plain" },
        { "CONTENT-TYPE", "application/json" },
        { "x-requested-with", "XMLHttpRequest" },
        { "Range", "bytes=0-" },
    };
    auto body = CefPostData::Create();
    auto bytes = CefPostDataElement::Create();
    bytes->SetToBytes(3, "abc");
    auto file = CefPostDataElement::Create();
    file->SetToFile("/tmp/upload.bin");
    body->AddElement(bytes);
    // An element that holds neither bytes nor a file is left out, so three elements become two
    // parts: type 1 with the bytes, and type 2 with the file's path, not its contents.
    body->AddElement(CefPostDataElement::Create());
    body->AddElement(file);

    CefRefPtr<ResourceHandler> post = new ResourceHandler(owner.client);
    ASSERT_TRUE(post->ProcessRequest(request("POST", "https://editor.example.com/upload", headers, body), new RecordingCallback()));
    CefRefPtr<ResourceHandler> get = new ResourceHandler(owner.client);
    ASSERT_TRUE(get->ProcessRequest(request("GET", "https://editor.example.com/page"), new RecordingCallback()));

    ASSERT_EQ(owner.delegate->seen.size(), 2u);
    const auto& seen = owner.delegate->seen[0];
    EXPECT_EQ(seen.method, "POST");
    // The header map is ordered by name, so the lower-case field comes last and wins.
    EXPECT_EQ(seen.headers, (std::map<std::string, std::string> {
                                { "Content-Type", "text/plain" }, { "X-Requested-With", "XMLHttpRequest" }, { "Range", "bytes=0-" } }));
    ASSERT_TRUE(seen.body);
    ASSERT_EQ(seen.body->size(), 2u);
    EXPECT_EQ((*seen.body)[0].type(), 1u);
    EXPECT_EQ((*seen.body)[0].data(), "abc");
    EXPECT_EQ((*seen.body)[1].type(), 2u);
    EXPECT_EQ((*seen.body)[1].data(), "/tmp/upload.bin");
    EXPECT_FALSE(owner.delegate->seen[1].body) << "a GET has no body at all";

    // Each part between dashes gets a capital first letter and lower case after it, with no
    // knowledge of words: x-csrftoken becomes X-Csrftoken. An empty part between two dashes stays,
    // and a part with a dot in it is not capitalised, so x.y-z becomes x.y-Z.
    for (auto [name, canonical] : std::vector<std::pair<std::string, std::string>> {
             { "cOnTeNt-tYpE", "Content-Type" }, { "etag", "Etag" }, { "x-csrftoken", "X-Csrftoken" }, { "a--b", "A--B" },
             { "x.y-z", "x.y-Z" }, { "", "" } })
        EXPECT_EQ(ResourceHandler::canonicalHeaderName(name), canonical) << name;
}

TEST(ResourceHandler, FailsTheRequestWhenTheSignalErrsEndsEmptyOrAnswersNoResponse)
{
    struct Case {
        const char* name;
        std::function<Signal<QVHTTPAnswer>()> signal;
    };
    // Three ways to get no usable answer. The last one does send a value, with a body but without
    // a response, and that counts as a failure too.
    const Case cases[] = {
        { "error", [] { return Signal<QVHTTPAnswer>::error(platform::base::Error("QVRESTServiceErrorDomain", -1)); } },
        { "completed_without_a_value", [] { return Signal<QVHTTPAnswer>::empty(); } },
        { "no_response", [] { return Signal<QVHTTPAnswer>::just(QVHTTPAnswer { std::nullopt, "body" }); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        owner.delegate->answers = [&](const host_test::SeenRequest&) { return c.signal(); };
        CefRefPtr<ResourceHandler> handler = new ResourceHandler(owner.client);
        CefRefPtr<RecordingCallback> callback = new RecordingCallback();
        // The request is still taken, so this returns true; the failure is told through the
        // callback. The case without a response sends a value and then completes, and must still
        // cancel only once.
        ASSERT_TRUE(handler->ProcessRequest(request("GET", "https://editor.example.com/a"), callback));
        EXPECT_EQ(callback->cancelled, 1);
        EXPECT_EQ(callback->continued, 0);
    }

    // Without a delegate the request is not taken.
    auto lonely = QVCEFClient::create();
    CefRefPtr<ResourceHandler> handler = new ResourceHandler(lonely);
    EXPECT_FALSE(handler->ProcessRequest(request("GET", "https://editor.example.com/a"), new RecordingCallback()));
}

TEST(ResourceHandler, AnAnswerAfterTheHandlerIsGoneOrAbortedDoesNothing)
{
    Owner owner;
    auto subject = Subject<QVHTTPAnswer>::create();
    owner.delegate->answers = [&](const host_test::SeenRequest&) { return subject->signal(); };

    CefRefPtr<RecordingCallback> goneCallback = new RecordingCallback();
    {
        // The block holds the only reference, so the handler is destroyed at its end with its
        // request still unanswered.
        CefRefPtr<ResourceHandler> gone = new ResourceHandler(owner.client);
        ASSERT_TRUE(gone->ProcessRequest(request("GET", "https://editor.example.com/gone"), goneCallback));
    }
    CefRefPtr<RecordingCallback> abortedCallback = new RecordingCallback();
    // This handler stays referenced throughout, so it is Abort and not destruction that has to end
    // its subscription.
    CefRefPtr<ResourceHandler> aborted = new ResourceHandler(owner.client);
    ASSERT_TRUE(aborted->ProcessRequest(request("GET", "https://editor.example.com/aborted"), abortedCallback));
    aborted->Abort();
    // Both handlers subscribed to the same subject, so a count of zero covers the two. It has to
    // be read before the completion below, which would end any subscription by itself.
    EXPECT_EQ(subject->subscriberCount(), 0u) << "both subscriptions ended";

    subject->sendNext(answer(200, {}, "late"));
    subject->sendCompleted();
    EXPECT_EQ(goneCallback->continued + goneCallback->cancelled, 0);
    EXPECT_EQ(abortedCallback->continued + abortedCallback->cancelled, 0);
}

} // namespace
