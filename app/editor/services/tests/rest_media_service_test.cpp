#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_media_service.h>

#include <app/foundation/services/token_service.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/media_storage_utils.h>
#include <app/offline/asset_tables.h>

#include <testing/foundation/service_fixture.h>
#include <testing/media/test_video.h>
#include <testing/service/media_routes.h>
#include <testing/support/main_queue_pump.h>

#include <json/json.h>

#include <atomic>

namespace {

using namespace services_test;
using testing::support::runMainUntil;

using Outcome = ServiceOutcome;

const std::string kBoundary = "----KevraBoundary7";

std::string multipart(const std::string& content, const std::string& fileName = "picture.png", const std::string& partName = "file")
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\n" + fileName + "\r\n--" + kBoundary
        + "\r\nContent-Disposition: form-data; name=\"" + partName + "\"; filename=\"" + fileName
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}

class MediaServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        startService({ testing::service::tokenRoutes(tokens), testing::service::mediaRoutes(media), testing::service::assetRoutes() });
        tokens->setTokenURLForPath("/backend/upload/token/desktop/", service->baseURL() + "/media/upload/init");
        tokens->setTokenURLForPath("/backend/conversion/urlconv/desktop/", service->baseURL() + "/media/conversion/start");
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        mediaService = QVRESTMediaService::initWithKevraManager(kevraManager, storage, tokenManager, QVMediaService::create(session, *host),
            QVAssetService::create(session, QVMediaAddressSettings {}), fileManager,
            std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {}), QVFFmpegVideoThumbnailGenerator::create(fileManager));
        window->openKevra = store("M3D1", std::nullopt);
        window->utils = QVHTTPRequestUtils::create(session);
        mediaService->setContextDelegate(window);
    }

    Outcome send(unsigned method, const std::string& path, std::vector<QVRequestBodyPart> parts = {}, QVRESTStringDictionary headers = {},
        QVRESTStringDictionary parameters = {})
    {
        return callService(*mediaService, method, path, std::move(parts), std::move(headers), std::move(parameters));
    }
    Outcome post(const std::string& path, const std::string& body, QVRESTStringDictionary headers = {})
    {
        return send(QVRequestMethodPOST, path, { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) }, std::move(headers));
    }
    Json::Value initialise(const std::string& form)
    {
        auto outcome = post("api/v1/job/", form);
        EXPECT_TRUE(outcome.response) << (outcome.error ? outcome.error->description() : "");
        return outcome.json();
    }
    Outcome uploadMultipart(const std::string& uploadID, const std::string& content, const std::string& fileName = "picture.png")
    {
        return post("upload/" + uploadID + "/", multipart(content, fileName),
            { { "Content-Type", "multipart/form-data; boundary=" + kBoundary }, { "Cookie", "page=1" } });
    }
    Outcome complete(const std::string& uploadID) { return post("api/v1/job/success/", "", { { "Authorization", uploadID } }); }
    std::optional<std::string> stored(const std::string& url)
    {
        auto bytes = storage->mediaStorageUtilsWithStorageID("M3D1")->mediaContentsForURL(*URL::parse(url));
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }
    std::size_t requestsTo(const std::string& path) const
    {
        auto all = service->requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }
    static std::string idOfUploadURL(const Json::Value& answer)
    {
        auto url = answer["upload_to"].asString();
        const std::string prefix = "//media_service/upload/";
        return url.starts_with(prefix) ? url.substr(prefix.size(), url.size() - prefix.size() - 1) : std::string();
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::MediaDesk> media = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<QVRESTMediaService> mediaService;
    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
};

TEST_F(MediaServiceTest, APictureStaysLocalFromInitialisationToCompletion)
{
    auto init = initialise("filename=picture.png&size=1024");
    EXPECT_FALSE(init["conversion"].asBool());
    EXPECT_TRUE(init["success"].asBool());
    EXPECT_EQ(init["status_code"].asInt(), 200);
    EXPECT_EQ(init["mime"].asString(), "image/png");
    EXPECT_EQ(init["params"].asString(), "dummyparam=dummyvalue");
    const auto id = idOfUploadURL(init);
    ASSERT_EQ(id.size(), 36u) << init["upload_to"].asString();
    EXPECT_EQ(init["success_hmac_token"]["url"].asString(), "//media_service/api/v1/job/success/");
    EXPECT_EQ(init["success_hmac_token"]["method"].asString(), "POST");
    EXPECT_EQ(init["success_hmac_token"]["header"].asString(), id);
    EXPECT_EQ(init["success_hmac_token"]["status_code"].asInt(), 200);
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id });

    auto uploaded = uploadMultipart(id, "PNG\r\nbytes");
    ASSERT_TRUE(uploaded.response) << uploaded.error->description();
    EXPECT_EQ(uploaded.response->data(), "{}");
    const auto mediaURL = qv_localMediaNamePrefix() + id + ".png";
    EXPECT_EQ(stored(mediaURL), "PNG\r\nbytes");
    EXPECT_EQ(stored("https:" + mediaURL), "PNG\r\nbytes") << "the page asks for it with its own scheme";

    auto done = complete(id);
    ASSERT_TRUE(done.response);
    auto answer = done.json();
    EXPECT_TRUE(answer["success"].asBool());
    EXPECT_EQ(answer["status_code"].asInt(), 200);
    EXPECT_LT(answer["media_id"].asInt64(), 0);
    EXPECT_EQ(answer["media_url"].asString(), mediaURL);
    EXPECT_EQ(answer["mime"].asString(), "image/png");
    EXPECT_FALSE(answer.isMember("conversion_token"));
    EXPECT_TRUE(mediaService->pendingUploadIDs().empty());
    EXPECT_TRUE(complete(id).error) << "a second completion finds no record";
    EXPECT_TRUE(service->requests().empty()) << "nothing went to the network";
}

TEST_F(MediaServiceTest, InitialisationWithoutAFileNameAnswersTheConversionInitToken)
{
    auto outcome = post("media/conversion/urlconv/", "source=https%3A%2F%2Fexample.com%2Fa.pdf");
    ASSERT_TRUE(outcome.response);
    auto token = outcome.json();
    EXPECT_EQ(token["url"].asString(), "//media_service/conversion/init/");
    EXPECT_EQ(token["method"].asString(), "POST");
    EXPECT_EQ(token["header"].asString(), "dummy");
    EXPECT_FALSE(token.isMember("status_code"));
    EXPECT_TRUE(mediaService->pendingUploadIDs().empty());
}

struct RefusedInit {
    const char* name;
    unsigned method;
    std::optional<std::string> body;
    long code; // of the innermost error
};

void PrintTo(const RefusedInit& c, std::ostream* os)
{
    *os << c.name;
}

class MediaInitRefusal : public MediaServiceTest, public ::testing::WithParamInterface<RefusedInit> {};

TEST_P(MediaInitRefusal, FailsAndRecordsNothing)
{
    const auto& c = GetParam();
    std::vector<QVRequestBodyPart> parts;
    if (c.body)
        parts.emplace_back(QVRequestBodyPart::Bytes, *c.body);
    auto outcome = send(c.method, "api/v1/job/", parts);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(innermost(*outcome.error).code(), c.code);
    EXPECT_TRUE(mediaService->pendingUploadIDs().empty());
    EXPECT_TRUE(service->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Init, MediaInitRefusal,
    ::testing::Values(RefusedInit { "get", QVRequestMethodGET, "filename=a.png&size=1", QVRESTServiceErrorMethodNotAllowed },
        RefusedInit { "no_body", QVRequestMethodPOST, std::nullopt, -1 },
        RefusedInit { "not_utf8", QVRequestMethodPOST, std::string("filename=\xff.png&size=1"), -1 },
        RefusedInit { "no_size", QVRequestMethodPOST, "filename=a.png", -1 },
        RefusedInit { "empty_file_name", QVRequestMethodPOST, "filename=&size=1", -1 },
        RefusedInit { "extension_without_url", QVRequestMethodPOST, "filename=a.p%20g&size=1", -1 }),
    [](const auto& info) { return std::string(info.param.name); });

struct UploadBody {
    const char* name;
    std::optional<std::string> contentType;
    std::string partName;
};

void PrintTo(const UploadBody& c, std::ostream* os)
{
    *os << c.name;
}

class MediaUploadRefusal : public MediaServiceTest, public ::testing::WithParamInterface<UploadBody> {};

TEST_P(MediaUploadRefusal, FailsAndStoresNothing)
{
    const auto& c = GetParam();
    const auto id = idOfUploadURL(initialise("filename=picture.png&size=4"));
    QVRESTStringDictionary headers;
    if (c.contentType)
        headers.emplace("Content-Type", *c.contentType);
    auto outcome = post("upload/" + id + "/", multipart("data", "picture.png", c.partName), headers);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(stored(qv_localMediaNamePrefix() + id + ".png"));
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id }) << "the upload may be tried again";
}

INSTANTIATE_TEST_SUITE_P(Upload, MediaUploadRefusal,
    ::testing::Values(UploadBody { "no_blank_before_boundary", "multipart/form-data;boundary=" + kBoundary, "file" },
        UploadBody { "other_letter_case_is_a_path_body", "MULTIPART/form-data; boundary=" + kBoundary, "file" },
        UploadBody { "path_body", "text/plain", "file" }, UploadBody { "no_content_type", std::nullopt, "file" },
        UploadBody { "no_file_part", "multipart/form-data; boundary=" + kBoundary, "attachment" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaServiceTest, AFormHandedOverInPiecesIsStoredWhole)
{
    const auto id = idOfUploadURL(initialise("filename=picture.png&size=6"));
    const auto form = multipart("PIXELS");
    const auto at = form.find("PIXELS");
    // As the browser hands over a form with a file: the fields, the file's bytes, the rest.
    auto outcome = send(QVRequestMethodPOST, "upload/" + id + "/",
        { QVRequestBodyPart(QVRequestBodyPart::Bytes, form.substr(0, at)), QVRequestBodyPart(QVRequestBodyPart::Bytes, "PIXELS"),
            QVRequestBodyPart(QVRequestBodyPart::Bytes, form.substr(at + 6)) },
        { { "content-type", "multipart/form-data; boundary=" + kBoundary } });
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(stored(qv_localMediaNamePrefix() + id + ".png"), "PIXELS");
}

TEST_F(MediaServiceTest, AnUploadForAnUnknownIDFails)
{
    auto outcome = uploadMultipart("nobody", "x");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(innermost(*outcome.error).domain(), QVContinuationErrorDomain);
}

TEST_F(MediaServiceTest, AStoreThatCannotWriteFailsTheUpload)
{
    const auto id = idOfUploadURL(initialise("filename=picture.png&size=4"));
    // The repository's folder is taken by a file: nothing can be stored.
    ASSERT_TRUE(pf::writeFileAtomically(documentFolder("M3D1") / "repos", std::string_view("not a folder")));
    EXPECT_TRUE(uploadMultipart(id, "data").error);
}

TEST_F(MediaServiceTest, AVideoIsStoredWithItsStillAndABrokenOneWithout)
{
    testing::support::TempDir folder;
    ASSERT_TRUE(testing::media::writeTestVideo(folder.path() / "clip.mp4", 12, 12, [](int) { return testing::media::Colour { 200, 40, 40 }; }));
    auto video = pf::readFile(folder.path() / "clip.mp4");
    ASSERT_TRUE(video);

    const auto good = idOfUploadURL(initialise("filename=clip.MP4&size=10"));
    ASSERT_TRUE(uploadMultipart(good, std::string(video->begin(), video->end()), "clip.MP4").response);
    EXPECT_TRUE(stored(qv_localMediaNamePrefix() + good + ".mp4"));
    auto still = stored(qv_localMediaNamePrefix() + good + ".jpg");
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->starts_with("\xFF\xD8")) << "a JPEG";

    const auto broken = idOfUploadURL(initialise("filename=broken.mp4&size=10"));
    auto outcome = uploadMultipart(broken, "not a video", "broken.mp4");
    ASSERT_TRUE(outcome.response) << "a still that cannot be made does not fail the upload";
    EXPECT_EQ(stored(qv_localMediaNamePrefix() + broken + ".mp4"), "not a video");
    EXPECT_FALSE(stored(qv_localMediaNamePrefix() + broken + ".jpg"));
}

TEST_F(MediaServiceTest, TheUploadProxyStoresTheBrowsersFileAndAnswersTheBucketsForm)
{
    const auto id = idOfUploadURL(initialise("filename=Logo.PNG&size=4"));
    testing::support::TempDir folder;
    ASSERT_TRUE(pf::writeFileAtomically(folder.path() / "Logo.PNG", std::string_view("LOGO")));

    auto missing = send(QVRequestMethodPOST, "upload-proxy/", { QVRequestBodyPart(QVRequestBodyPart::Bytes, "LOGO") }, {},
        { { "upload_to", "//media_service/upload/" + id + "/" } });
    EXPECT_TRUE(missing.error) << "no file part";
    EXPECT_FALSE(stored(qv_localMediaNamePrefix() + id + ".png"));

    auto outcome = send(QVRequestMethodPOST, "upload-proxy/anything", { QVRequestBodyPart(QVRequestBodyPart::File, (folder.path() / "Logo.PNG").string()) },
        {}, { { "upload_to", "//media_service/upload/" + id + "/" } });
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    EXPECT_EQ(outcome.response->data(),
        "<PostResponse><Location>" + qv_localMediaNamePrefix() + id + ".png</Location><Bucket>" + QVAssetHosts::current().mediaBucketHost()
            + "</Bucket><Key>" + id + ".PNG</Key><ETag>\"e94d6cf5026f2d10d5b7afd07d99f20a\"</ETag></PostResponse>");
    EXPECT_FALSE(outcome.response->headers());
    EXPECT_EQ(stored(qv_localMediaNamePrefix() + id + ".png"), "LOGO");
}

TEST_F(MediaServiceTest, ACoeditedKevrasPictureGoesToTheServiceWithOnlyItsContentType)
{
    window->coedit = true;
    auto init = initialise("filename=picture.png&size=4&album=7");
    EXPECT_FALSE(init["conversion"].asBool());
    EXPECT_TRUE(init["success"].asBool());
    EXPECT_EQ(init["params"].asString(), "key=k1&policy=p");
    const auto id = idOfUploadURL(init);
    ASSERT_EQ(requestsTo("/media/upload/init"), 1u);
    auto forms = service->requests();
    auto initRequest = std::find_if(forms.begin(), forms.end(), [](const auto& r) { return r.path == "/media/upload/init"; });
    auto form = qv_parameterDictionaryFromQuery(std::string_view(initRequest->query.empty() ? initRequest->body : initRequest->query));
    EXPECT_EQ(form["filename"], "picture.png");
    EXPECT_EQ(form["album"], "7");

    auto uploaded = uploadMultipart(id, "PIXELS");
    ASSERT_TRUE(uploaded.response) << uploaded.error->description();
    EXPECT_EQ(uploaded.response->data(), "{}");
    auto parts = media->bucketUploads();
    ASSERT_EQ(parts.size(), 1u);
    auto file = std::find_if(parts[0].begin(), parts[0].end(), [](const auto& p) { return p.name == "file"; });
    ASSERT_NE(file, parts[0].end());
    EXPECT_EQ(file->content, "PIXELS");
    auto all = service->requests();
    auto bucket = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/media/bucket"; });
    EXPECT_EQ(bucket->header("Cookie"), "") << "the page's cookies stay here";
    EXPECT_EQ(bucket->query.find("urlScheme"), std::string::npos);
    EXPECT_FALSE(stored(qv_localMediaNamePrefix() + id + ".png"));

    auto done = complete(id);
    ASSERT_TRUE(done.response) << done.error->description();
    EXPECT_EQ(done.json()["media_id"].asInt(), 41);
    EXPECT_EQ(done.json()["media_url"].asString(), service->baseURL() + "/media/files/41.mp4");
}

TEST_F(MediaServiceTest, AFailedFinalisationKeepsTheUploadForAnotherTry)
{
    window->coedit = true;
    const auto id = idOfUploadURL(initialise("filename=picture.png&size=4"));
    ASSERT_TRUE(uploadMultipart(id, "PIXELS").response);
    media->setCompleteAnswer(testing::service::CannedAnswer { 500, "{}" });
    EXPECT_TRUE(complete(id).error);
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id });
    media->setCompleteAnswer(std::nullopt);
    auto again = complete(id);
    ASSERT_TRUE(again.response) << again.error->description();
    EXPECT_EQ(again.json()["media_id"].asInt(), 41);
    EXPECT_TRUE(mediaService->pendingUploadIDs().empty());
}

TEST_F(MediaServiceTest, ARelayedUploadThatMeetsNoServiceFails)
{
    window->coedit = true;
    const auto id = idOfUploadURL(initialise("filename=picture.png&size=4"));
    service->stop();
    auto outcome = uploadMultipart(id, "PIXELS");
    EXPECT_TRUE(outcome.error) << "not answered as if the service had the file";
}

// A document to be converted: uploaded and finalised on the service, then started, polled
// and finished through the local URLs, the result stored with the kevra.
TEST_F(MediaServiceTest, AFileConversionRunsThroughTheLocalURLsAndStoresTheResult)
{
    media->setNeedsConversion(true);
    media->scriptStatuses({ 2 });
    auto init = initialise("filename=Slides.pdf&size=9");
    EXPECT_TRUE(init["conversion"].asBool());
    EXPECT_EQ(init["params"].asString(), "key=k1&policy=p");
    const auto id = idOfUploadURL(init);

    auto done = complete(id);
    ASSERT_TRUE(done.response) << done.error->description();
    EXPECT_EQ(done.json()["conversion_token"]["url"].asString(), "//media_service/conversion/" + id + "/start/");
    EXPECT_EQ(done.json()["conversion_token"]["status_code"].asInt(), 200);
    EXPECT_EQ(done.json()["conversion_token"]["header"].asString(), "Bearer media/media/conversion/start");
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id }) << "kept for the conversion";

    auto started = post("conversion/" + id + "/start/", "");
    ASSERT_TRUE(started.response) << started.error->description();
    EXPECT_EQ(started.json()["job_uuid"].asString(), "job-1");
    EXPECT_EQ(started.json()["conversion_status_token"]["url"].asString(), "//media_service/conversion/" + id + "/");

    auto status = send(QVRequestMethodGET, "conversion/" + id + "/");
    ASSERT_TRUE(status.response) << status.error->description();
    EXPECT_EQ(status.json()["status"].asInt(), 2);
    EXPECT_EQ(status.json()["media_token"]["url"].asString(), "//media_service/conversion/" + id + "/finish/");
    EXPECT_EQ(requestsTo("/media/conversion/status"), 1u) << "each poll is one request";

    media->setFinishedMediaCount(0);
    auto empty = post("conversion/" + id + "/finish/", "");
    EXPECT_TRUE(empty.error) << "no results";
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id }) << "kept for another try";

    media->setFinishedMediaCount(1);
    auto finished = post("conversion/" + id + "/finish/", "");
    ASSERT_TRUE(finished.response) << finished.error->description();
    EXPECT_EQ(finished.json()["results"][0]["media_url"].asString(), service->baseURL() + "/media/origin/42.mp4");
    EXPECT_EQ(stored(service->baseURL() + "/media/origin/42.mp4"), "origin:42.mp4");
    EXPECT_TRUE(mediaService->pendingUploadIDs().empty());
}

TEST_F(MediaServiceTest, AURLConversionMakesAJobAndASlideDeckFinishesAsTheServiceAnswered)
{
    auto none = post("conversion/init/", "title=nothing");
    ASSERT_TRUE(none.response);
    EXPECT_EQ(none.response->data(), "{}");
    EXPECT_TRUE(service->requests().empty());

    media->setStatusFormat("realistic_ppt");
    auto init = post("conversion/init/", "source=https%3A%2F%2Fexample.com%2Fdeck.ppt");
    ASSERT_TRUE(init.response) << init.error->description();
    auto statusURL = init.json()["conversion_status_token"]["url"].asString();
    ASSERT_TRUE(statusURL.starts_with("//media_service/conversion/"));
    const auto id = statusURL.substr(27, statusURL.size() - 28);
    EXPECT_EQ(mediaService->pendingUploadIDs(), std::set<std::string> { id });
    auto all = service->requests();
    auto start = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/media/conversion/start"; });
    ASSERT_NE(start, all.end());
    EXPECT_TRUE(start->header("Authorization").starts_with("Bearer token-"));

    ASSERT_TRUE(send(QVRequestMethodGET, "conversion/" + id + "/").response);
    auto finished = post("conversion/" + id + "/finish/", "");
    ASSERT_TRUE(finished.response) << finished.error->description();
    EXPECT_NE(finished.response->data().find("/media/origin/42.mp4"), std::string::npos);
    EXPECT_FALSE(stored(service->baseURL() + "/media/origin/42.mp4")) << "a slide deck downloads nothing";
}

TEST_F(MediaServiceTest, ConversionRoutesAreMatchedBeforeTheStatusRoute)
{
    QVRESTStringDictionary variables;
    ASSERT_TRUE(QVRESTService::restServiceRequestHandlerForPath(*mediaService, "conversion/ab/start/", &variables));
    EXPECT_EQ(variables["upload_id"], "ab");
    auto start = send(QVRequestMethodGET, "conversion/ab/start/");
    ASSERT_TRUE(start.error);
    EXPECT_EQ(innermost(*start.error).code(), QVRESTServiceErrorMethodNotAllowed) << "the start route, which takes only POST";
    auto finish = send(QVRequestMethodGET, "conversion/ab/finish/");
    ASSERT_TRUE(finish.error);
    EXPECT_EQ(innermost(*finish.error).code(), QVRESTServiceErrorMethodNotAllowed);
    auto status = send(QVRequestMethodGET, "conversion/ab/");
    ASSERT_TRUE(status.error);
    EXPECT_EQ(innermost(*status.error).domain(), QVContinuationErrorDomain) << "no such job";
}

} // namespace
