/*
 * Drives the media service through its upload and conversion calls against the service double, and
 * checks the request bodies it builds on the way. Control passes by tokens: the answer to one step
 * carries the token that the next step must be called with, from upload start through completion,
 * conversion start and status to the finish. The desk scripts what the double answers and keeps
 * the file uploads, while the recorded requests show the forms that were sent. The static helpers
 * for names and bodies are tested without the double.
 */
#include <app/sync/media_service.h>

#include <app/foundation/net/multipart_form_body.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/files.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/media_routes.h>

#include <gtest/gtest.h>

using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using testing::support::runMainUntil;

TEST(MediaService, AnnouncesTheOverriddenExtension)
{
    EXPECT_EQ(QVMediaService::announcedFileName("clip.MOV", std::string("mp4")), "clip.mp4");
    EXPECT_EQ(QVMediaService::announcedFileName("clip.MOV", std::nullopt), "clip.MOV");
    // The last extension alone is replaced, so ".tar" survives.
    EXPECT_EQ(QVMediaService::announcedFileName("archive.tar.gz", std::string("zip")), "archive.tar.zip");
}

TEST(MediaService, FinishBodyHasSortedKeysAndPlainSlashes)
{
    auto body = QVMediaService::finishBodyForResults(PropertyValue(PropertyDictionary { { "b", PropertyValue(1) }, { "a", PropertyValue("x/y") } }));
    ASSERT_TRUE(body);
    // The body is a form whose `results` field holds the JSON text; decoding it first lets the key
    // order be compared exactly. "b" was put in before "a" and comes out after it.
    auto fields = qv_parameterDictionaryFromQuery(*body);
    EXPECT_EQ(fields.at("results"), R"({"a":"x/y","b":1})");
    EXPECT_EQ(body->find("\\/"), std::string::npos);
    // A bare number is no collection of results, so no body is made.
    EXPECT_FALSE(QVMediaService::finishBodyForResults(PropertyValue(3)));
}

class MediaServiceTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::mediaRoutes(desk) });
        media = QVMediaService::create(session, *host);
    }
    // Makes a token for a path of the double, which lets a test start the chain at a chosen step
    // or send a call to the wrong route.
    QVServiceToken tokenFor(const std::string& path)
    {
        Json::Value json;
        json["url"] = service->baseURL() + path;
        json["method"] = "POST";
        json["header"] = "Bearer upload";
        return *QVServiceToken::modelFromJSONDictionary(json);
    }
    // Waits for the end of the signal, not for its first value, so a value followed by an error
    // fills both the result and `failure`.
    template <typename T>
    std::optional<T> await(const platform::reactive::Signal<T>& signal, std::optional<Error>* failure = nullptr)
    {
        auto value = std::make_shared<std::optional<T>>();
        auto error = std::make_shared<std::optional<Error>>();
        auto done = std::make_shared<bool>(false);
        signal.subscribe([value](const T& v) { *value = v; },
            [error, done](const Error& e) {
                *error = e;
                *done = true;
            },
            [done] { *done = true; });
        EXPECT_TRUE(runMainUntil([&] { return *done; }));
        if (failure)
            *failure = *error;
        return *value;
    }
    // Returns the form of the first request to that path, or an empty map, on which `at` throws
    // and so fails the test. Later requests to the same path are not seen.
    std::map<std::string, std::string> formOf(const std::string& path)
    {
        for (const auto& r : service->requests())
            if (r.path == path)
                return qv_parameterDictionaryFromQuery(r.body);
        return {};
    }

    std::shared_ptr<testing::service::MediaDesk> desk = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<QVMediaService> media;
};

TEST_F(MediaServiceTest, RunsTheUploadAndConversionChainFromTokenToToken)
{
    desk->setNeedsConversion(true);
    // One status answer per query: the first finds the conversion running, the second finds it
    // finished.
    desk->scriptStatuses({ 2, 5 });
    // The extra parameters carry a `size` of 1 against the real 1234, to show which one reaches
    // the service.
    auto init = await(media->initiateMediaUploadForFileName("clip.MOV", std::string("mp4"), 1234, tokenFor("/media/upload/init"),
        PropertyDictionary { { "force_conversion", PropertyValue(1) }, { "size", PropertyValue(1) } }));
    ASSERT_TRUE(init);
    EXPECT_TRUE(init->success());
    EXPECT_EQ(init->parameters().at("key"), "k1");
    auto announced = formOf("/media/upload/init");
    EXPECT_EQ(announced.at("filename"), "clip.mp4");
    EXPECT_EQ(announced.at("size"), "1234") << "ours win over the extra parameters";
    EXPECT_EQ(announced.at("desktop"), "1");
    EXPECT_EQ(announced.at("force_conversion"), "1");

    auto complete = await(media->finalizeMediaUploadWithToken(*init->uploadCompleteToken()));
    ASSERT_TRUE(complete);
    ASSERT_TRUE(complete->conversionStartToken());
    auto start = await(media->startMediaConversionWithToken(*complete->conversionStartToken()));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->jobID(), "job-1");
    auto running = await(media->queryStatusForMediaConversionWithToken(*start->conversionStatusToken()));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->status(), 2u);
    EXPECT_EQ(running->percentComplete(), 0);
    // The status token is used again for each poll; the finish token comes with the finished
    // status.
    auto finished = await(media->queryStatusForMediaConversionWithToken(*start->conversionStatusToken()));
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status(), kQVMediaConversionStatusFinished);
    auto done = await(media->finishMediaConversionWithResults(finished->results(), *finished->conversionFinishToken()));
    ASSERT_TRUE(done);
    ASSERT_EQ(done->mediaDescriptors().size(), 1u);
    EXPECT_EQ(done->mediaDescriptors()[0].mediaID(), 42);
    auto reported = formOf("/media/conversion/finish").at("results");
    EXPECT_EQ(reported.find("\\/"), std::string::npos);
    // The results go back as received, in a JSON list with sorted keys: "md5sum", "size", "uri".
    EXPECT_EQ(reported.rfind(R"([{"md5sum":"m","size":10,"uri":")", 0), 0u) << reported;
}

TEST_F(MediaServiceTest, AnAnswerItsRecordRefusesFailsWithMinusOne)
{
    std::optional<Error> failure;
    // The call is right but its token leads to the conversion start route, so the answer arrives
    // normally and is then refused as a completion record. The error keeps that answer under
    // "data".
    EXPECT_FALSE(await(media->finalizeMediaUploadWithToken(tokenFor("/media/conversion/start")), &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->matches(kQVServiceErrorDomain, -1));
    EXPECT_TRUE(failure->value("data"));
}

TEST(MultipartFormBody, KeepsOutsideNamesInsideTheirHeaders)
{
    testing::support::TempDir temp;
    ASSERT_TRUE(platform::foundation::writeFile(temp / "a.bin", "DATA"));
    // In a file name the quote, backslash and line break are percent-escaped, because each could
    // otherwise end the quoted value or the header line.
    EXPECT_EQ(QVMultipartFormBody::escapedFileName("a\"b\\c\r\nd.mov"), "a%22b%5Cc%0D%0Ad.mov");
    // A field name with a line break is refused outright, whereas the quote in the next call is
    // kept with a backslash before it.
    EXPECT_FALSE(QVMultipartFormBody::create({ { "bad\r\nX-Injected: 1", "v" } }, "file", temp / "a.bin", "a.bin"));
    auto body = QVMultipartFormBody::create({ { "ke\"y", "value" } }, "file", temp / "a.bin", "a.bin");
    ASSERT_TRUE(body);
    auto text = (*body)->assembled();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("name=\"ke\\\"y\""), std::string::npos) << *text;
    EXPECT_EQ(text->size(), (*body)->contentLength());
    // The closing line is the boundary plus six characters: two dashes before it, two after it and
    // the line break.
    EXPECT_EQ(text->substr(text->size() - (*body)->boundary().size() - 6), "--" + (*body)->boundary() + "--\r\n");
    EXPECT_NE(text->find("\r\n\r\nDATA\r\n--"), std::string::npos);
    EXPECT_FALSE(QVMultipartFormBody::create({}, "file", temp / "missing.bin", "missing.bin"));
}

TEST_F(MediaServiceTest, UploadsTheFileUnderItsOwnNameAndAnnouncesTheOverride)
{
    ASSERT_TRUE(platform::foundation::writeFile(temp / "clip.MOV", std::string(300000, 'v')));
    std::optional<Error> failure;
    auto done = await(media->uploadMediaFileAtPathWithToken(temp / "clip.MOV", std::string("mp4"), tokenFor("/media/upload/init")), &failure);
    ASSERT_TRUE(done) << (failure ? failure->description() : "");
    EXPECT_EQ(done->mediaID(), 41);
    auto uploads = desk->bucketUploads();
    ASSERT_EQ(uploads.size(), 1u);
    std::map<std::string, testing::service::MediaDesk::Part> parts;
    for (auto& p : uploads[0])
        parts[p.name] = p;
    // Two names travel in the same form: the `Filename` field repeats the announced "clip.mp4",
    // while the file part keeps the name on disk.
    EXPECT_EQ(parts.at("Filename").content, "clip.mp4");
    EXPECT_EQ(parts.at("key").content, "k1");
    EXPECT_EQ(parts.at("policy").content, "p");
    EXPECT_EQ(parts.at("file").fileName, "clip.MOV");
    EXPECT_EQ(parts.at("file").content.size(), 300000u);
    EXPECT_EQ(formOf("/media/upload/init").at("filename"), "clip.mp4");
    // Storage hosts refuse chunked uploads: the streamed form announces its whole length.
    auto lengths = desk->bucketContentLengths();
    ASSERT_EQ(lengths.size(), 1u);
    ASSERT_FALSE(lengths[0].empty());
    // The announced length must exceed the file's 300000 bytes, since the form fields and part
    // headers count too.
    EXPECT_GT(std::stoull(lengths[0]), 300000u);
}

TEST_F(MediaServiceTest, StopsBeforeTheFileWhenTheServiceRefusesAndFailsOnANonXMLAnswer)
{
    ASSERT_TRUE(platform::foundation::writeFile(temp / "clip.mp4", "vvv"));
    // The refusal comes with the answer to the upload start, so the storage host must not have
    // received a file.
    desk->setUploadRefused(true);
    std::optional<Error> failure;
    EXPECT_FALSE(await(media->uploadMediaFileAtPathWithToken(temp / "clip.mp4", std::nullopt, tokenFor("/media/upload/init")), &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->matches(kQVServiceErrorDomain, -4));
    EXPECT_TRUE(failure->value("result"));
    EXPECT_TRUE(desk->bucketUploads().empty());

    desk->setUploadRefused(false);
    // Status 200 alone is not enough: the body must be readable as an upload result, and the error
    // keeps the raw text.
    desk->setBucketAnswer(testing::service::CannedAnswer { 200, "not xml", "text/plain" });
    EXPECT_FALSE(await(media->uploadMediaFileAtPathWithToken(temp / "clip.mp4", std::nullopt, tokenFor("/media/upload/init")), &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->matches(kQVServiceErrorDomain, -1));
    ASSERT_TRUE(failure->stringValue("response"));
    EXPECT_EQ(*failure->stringValue("response"), "not xml");
}
