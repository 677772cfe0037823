/*
 * Tests the storage service and the XML downloader and uploader on top of it, against a local
 * service. A transfer first gets a token, whose URL, method and header then shape the request to
 * /storage/; the tests steer it by changing what the token desk hands out or by queuing a canned
 * answer. Results come back through await, which turns a signal into a value, an error or a
 * completion. Much of the file is about which error domain and code a given answer leads to.
 */
#include "nobody_authorizer.h"

#include <app/sync/storage_service.h>

#include <app/foundation/services/authorizer.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/values/data_encoding.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/storage_routes.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/base64.h>

#include <gtest/gtest.h>

#include <atomic>

using platform::foundation::Data;
using testing::service::CannedAnswer;
using testing::support::runMainUntil;

namespace {

// The end of a signal as plain data. The value and the error are separate, so a signal that fails
// after a value shows both, and after a timeout neither completed nor error is set.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<Error> error;
    bool completed = false;
};

template <typename T>
Outcome<T> await(const platform::reactive::Signal<T>& signal)
{
    // Shared with the three callbacks, so one that arrives after a timeout still writes to living
    // memory and not to a stack frame that is gone.
    auto outcome = std::make_shared<Outcome<T>>();
    signal.subscribe([outcome](const T& v) { outcome->value = v; }, [outcome](const Error& e) { outcome->error = e; },
        [outcome] { outcome->completed = true; });
    // Waits for completion or an error, not for the first value. A timeout is a non-fatal failure,
    // which is why callers check value or error with ASSERT before they dereference it.
    EXPECT_TRUE(runMainUntil([&] { return outcome->completed || outcome->error.has_value(); }));
    return *outcome;
}

std::string text(const Data& data)
{
    return std::string(data.begin(), data.end());
}

} // namespace

class StorageServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::tokenRoutes(tokens), testing::service::storageRoutes(storage) });
        // Both "read" and "write" lead to the document at /storage/k1/xml, and "write/preview"
        // leads to /storage/k1/preview. The base URL is known only once the service runs, so
        // startService comes first.
        for (auto kind : { "read", "write", "write/preview" }) {
            std::string suffix = std::string(kind) == "write/preview" ? "preview" : "xml";
            tokens->setTokenURLForPath(std::string("/api/v3/presentation/token/storage/k1/") + kind + "/", service->baseURL() + "/storage/k1/" + suffix);
        }
        // Tokens are for GET unless a test says otherwise; upload tests call useMethod("POST")
        // before their first transfer.
        tokens->setTokenMethod("GET");
        tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        storageService = QVStorageService::create(session);
    }
    void useMethod(const std::string& method)
    {
        tokens->setTokenMethod(method);
        // A token already held would carry the method it was issued with, so all are dropped after
        // the change and the next transfer fetches a new one.
        tokenManager->invalidateAllTokens();
    }
    std::vector<testing::service::RecordedRequest> storageRequests() const
    {
        std::vector<testing::service::RecordedRequest> out;
        // Matches the prefix only. Token requests also have "/storage/" in their path, but they
        // begin with /api/ and so are left out.
        for (auto& r : service->requests())
            if (r.path.rfind("/storage/", 0) == 0)
                out.push_back(r);
        return out;
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::StorageDesk> storage = std::make_shared<testing::service::StorageDesk>();
    std::shared_ptr<QVTokenManager> tokenManager;
    std::shared_ptr<QVStorageService> storageService;
};

TEST_F(StorageServiceTest, DownloadsTheCurrentRevisionWithAReadToken)
{
    storage->putDocument("k1", text(QVKevraXMLRevision("<kevra v='8'/>", 8).serializedRepresentation()), 8);
    QVXMLDownloader downloader(tokenManager, storageService);
    auto outcome = await(downloader.downloadRemoteKevraWithOID("k1"));
    ASSERT_TRUE(outcome.value) << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(*outcome.value, QVKevraXMLRevision("<kevra v='8'/>", 8));
    auto sent = storageRequests();
    // One request is enough for a download, and it has to carry the first token the desk issued.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
}

// The main thread delivers every answer of the session; the document's inflation is not its work.
TEST_F(StorageServiceTest, TheDownloadedEnvelopeIsInflatedOffTheMainThread)
{
    // Twenty thousand elements make the document large enough for inflating it to be real work.
    std::string xml = "<kevra>";
    for (int i = 0; i < 20000; ++i)
        xml += "<t>" + std::to_string(i) + "</t>";
    xml += "</kevra>";
    storage->putDocument("k1", text(QVKevraXMLRevision(xml, 3).serializedRepresentation()), 3);
    QVXMLDownloader downloader(tokenManager, storageService);
    // Starts at -1 so that a callback that never ran cannot pass for one that ran off the main
    // thread, which stores 0. It is atomic because another thread writes it.
    std::atomic<int> onMain { -1 };
    auto outcome = await(downloader.downloadRemoteKevraWithOID("k1").doNext(
        [&](const QVKevraXMLRevision&) { onMain = platform::dispatch::isMainThread() ? 1 : 0; }));
    ASSERT_TRUE(outcome.value) << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(*outcome.value, QVKevraXMLRevision(xml, 3));
    EXPECT_EQ(onMain.load(), 0);
}

TEST_F(StorageServiceTest, ADownloadAnswerThatIsNoRevisionFails)
{
    struct Case {
        const char* name;
        CannedAnswer answer;
        std::optional<long> code; // none: an error without a value
        bool withResponse;
    };
    // Status decides for an empty body: 200 gives -1 and keeps the response text, 204 gives -3. A
    // body that is not an envelope fails while it is being unpacked and gives an empty error, with
    // neither domain nor code to check.
    const Case cases[] = {
        { "200 empty", { 200, "", "application/octet-stream" }, -1, true },
        { "204 empty", { 204, "", "application/octet-stream" }, -3, false },
        { "not an envelope", { 200, "xy", "application/octet-stream" }, std::nullopt, false },
    };
    QVXMLDownloader downloader(tokenManager, storageService);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage->enqueue(c.answer);
        auto outcome = await(downloader.downloadRemoteKevraWithOID("k1"));
        ASSERT_TRUE(outcome.error);
        if (!c.code) {
            EXPECT_TRUE(outcome.error->isEmpty());
            continue;
        }
        EXPECT_EQ(outcome.error->domain(), QVStorageServiceErrorDomain);
        EXPECT_EQ(outcome.error->code(), *c.code);
        if (c.withResponse) {
            // The response must be present and empty. Its presence tells an empty answer from one
            // that was not recorded.
            ASSERT_TRUE(outcome.error->stringValue("response"));
            EXPECT_EQ(*outcome.error->stringValue("response"), "");
        }
    }
}

TEST_F(StorageServiceTest, SendsOnlyTheFieldsItIsGiven)
{
    useMethod("POST");
    QVXMLUploader uploader(tokenManager, storageService);
    // Without a version and a hash the form has a single field, the zipped document. The accented
    // letter takes two bytes in UTF-8 and must survive compression and base64 unchanged.
    auto plain = await(uploader.uploadKevraXML("<kevra>é</kevra>", "k1", std::nullopt, std::nullopt));
    ASSERT_TRUE(plain.value) << (plain.error ? plain.error->description() : "");
    EXPECT_EQ(plain.value->revisionNumber(), 1);
    // The first upload made revision 1, so version 2 is accepted as the next one. Its form has
    // three fields: the document, the version and the hash.
    auto versioned = await(uploader.uploadKevraXML("<kevra/>", "k1", 2, std::string("h-1")));
    ASSERT_TRUE(versioned.value);
    EXPECT_EQ(versioned.value->revisionNumber(), 2);

    auto uploads = storage->uploads();
    ASSERT_EQ(uploads.size(), 2u);
    ASSERT_EQ(uploads[0].fields.size(), 1u);
    auto zipped = platform::foundation::base64Decode(uploads[0].fields.at("b64_zipped_xml_content"));
    ASSERT_TRUE(zipped);
    // 0x78 0x9C is the usual opening of a zlib stream, so the field holds zlib data, without the
    // gzip header that starts with 0x1F 0x8B.
    EXPECT_EQ((Data(zipped->begin(), zipped->begin() + 2)), (Data { 0x78, 0x9C }));
    EXPECT_EQ(text(*qv_gzipInflate(*zipped)), "<kevra>é</kevra>");
    EXPECT_EQ(uploads[1].fields.at("version"), "2");
    EXPECT_EQ(uploads[1].fields.at("hash"), "h-1");
    EXPECT_EQ(uploads[1].fields.size(), 3u);
}

TEST_F(StorageServiceTest, AVersionMismatchBecomesTheUploadersConflict)
{
    useMethod("POST");
    QVXMLUploader uploader(tokenManager, storageService);
    // Nothing is stored for k1 yet, so version 12 cannot be the next revision and the desk refuses
    // it. The uploader reports its own -1 and keeps the storage error, with the parsed answer,
    // underneath.
    auto conflict = await(uploader.uploadKevraXML("<kevra/>", "k1", 12, std::nullopt));
    ASSERT_TRUE(conflict.error);
    EXPECT_TRUE(conflict.error->matches(QVXMLUploaderErrorDomain, -1));
    ASSERT_TRUE(conflict.error->underlyingError());
    EXPECT_TRUE(conflict.error->underlyingError()->matches(QVStorageServiceErrorDomain, -1));
    EXPECT_TRUE(conflict.error->underlyingError()->errorValue("error"));

    // An ill-formed byte or an unpaired surrogate in the answer's text hides nothing.
    storage->enqueue({ 409, "{\"status\":\"VERSION_MISMATCH\",\"detail\":\"r\xff" "ev \\ud800\"}" });
    auto unpaired = await(uploader.uploadKevraXML("<kevra/>", "k1", 12, std::nullopt));
    ASSERT_TRUE(unpaired.error);
    EXPECT_TRUE(unpaired.error->matches(QVXMLUploaderErrorDomain, -1)) << unpaired.error->description();

    // Status 409 alone is no conflict: with "LOCKED" in the body the storage error passes through
    // unwrapped, with a code other than -1.
    storage->enqueue({ 409, R"({"status":"LOCKED"})" });
    auto other = await(uploader.uploadKevraXML("<kevra/>", "k1", std::nullopt, std::nullopt));
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->domain(), QVStorageServiceErrorDomain);
    EXPECT_NE(other.error->code(), -1);
}

TEST_F(StorageServiceTest, AnUploadAnswerThatDoesNotMapFailsByStatus)
{
    useMethod("POST");
    QVXMLUploader uploader(tokenManager, storageService);
    // The body is valid JSON but lacks what a revision needs. The same body is sent with 200 and
    // then with 201, so any difference in the error comes from the status.
    storage->enqueue({ 200, R"({"revision":3})" });
    auto ok200 = await(uploader.uploadKevraXML("<kevra/>", "k1", std::nullopt, std::nullopt));
    ASSERT_TRUE(ok200.error);
    EXPECT_TRUE(ok200.error->matches(QVXMLUploaderErrorDomain, -1)) << "the storage's -1 counts as a conflict";
    EXPECT_TRUE(ok200.error->underlyingError()->value("response"));

    storage->enqueue({ 201, R"({"revision":3})" });
    // Calls the service directly with a hand-made token, so that the storage error is seen as it
    // is, without the uploader's wrapping. The result is -3, as for the empty 204 download.
    auto created = await(storageService->uploadKevraXML("<kevra/>", std::nullopt, std::nullopt,
        *QVServiceToken::modelFromJSONDictionary([&] {
            Json::Value t;
            t["url"] = service->baseURL() + "/storage/k1/xml";
            t["method"] = "POST";
            t["header"] = "Bearer x";
            return t;
        }())));
    ASSERT_TRUE(created.error);
    EXPECT_TRUE(created.error->matches(QVStorageServiceErrorDomain, -3));
}

TEST_F(StorageServiceTest, ReportsProgressZeroBeforeTheTokenThenFractions)
{
    useMethod("POST");
    QVXMLUploader uploader(tokenManager, storageService);
    std::vector<float> fractions;
    std::vector<std::size_t> requestsAtFirstReport;
    auto outcome = await(uploader.uploadKevraXML(std::string(200000, 'x'), "k1", std::nullopt, std::nullopt, [&](float f) {
        // Counts the requests at the first report only, so this check has to come before the
        // push_back that makes fractions non-empty. A count of 0 shows that progress starts before
        // even the token is requested.
        if (fractions.empty())
            requestsAtFirstReport.push_back(service->requests().size());
        fractions.push_back(f);
    }));
    ASSERT_TRUE(outcome.value);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0.0f);
    EXPECT_EQ(requestsAtFirstReport, (std::vector<std::size_t> { 0 })) << "before the token was asked for";
    EXPECT_EQ(fractions.back(), 1.0f);
}

TEST_F(StorageServiceTest, PreviewsGoAsOneBase64FieldPerType)
{
    useMethod("POST");
    // The service takes a finished token instead of an id, so the test fetches one itself, after
    // useMethod, to have it issued for POST.
    auto token = await(tokenManager->writeStoragePreviewTokenForOID("k1"));
    ASSERT_TRUE(token.value);
    auto outcome = await(storageService->uploadPreviews({ { 0, Data { 0x89, 'P', 'N', 'G' } }, { 1, Data { 1, 2, 3 } } }, *token.value));
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(*outcome.value);
    auto uploads = storage->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // Two previews make two fields in one request, each named after its type: data_0 and data_1.
    EXPECT_EQ(uploads[0].fields.size(), 2u);
    EXPECT_EQ(uploads[0].fields.at("data_0"), platform::foundation::base64Encode(Data { 0x89, 'P', 'N', 'G' }));
    EXPECT_EQ(uploads[0].fields.at("data_1"), "AQID");
}

TEST_F(StorageServiceTest, ATokenThatIsNotHTTPSSendsNothing)
{
    // Replaces the address from SetUp before any token is fetched. The token itself arrives
    // normally; it is its http URL that must stop the upload.
    tokens->setTokenURLForPath("/api/v3/presentation/token/storage/k1/write/", "http://127.0.0.1:1/storage/k1/xml");
    useMethod("POST");
    QVXMLUploader uploader(tokenManager, storageService);
    auto outcome = await(uploader.uploadKevraXML("<kevra/>", "k1", std::nullopt, std::nullopt));
    ASSERT_TRUE(outcome.error);
    // The refusal must not look like a conflict, and no request may have reached /storage/ on the
    // service.
    EXPECT_NE(outcome.error->domain(), QVXMLUploaderErrorDomain);
    EXPECT_TRUE(storageRequests().empty());
}
