/*
 * Asks the Aviary service for a picture the way the photo editor's page does and checks the script
 * it gets back. SetUp stores one picture for the open kevra "P1" and hands the service the window
 * as its context delegate, so a request names just a callback and the picture's URL. Stored bytes
 * come back as base64 inside a call of that callback. Input that can't be used gives an empty 200
 * answer, while a POST ends in an error.
 */
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_aviary_service.h>

#include <app/library/media_storage_utils.h>

#include <platform/foundation/base64.h>

namespace {

using namespace services_test;

class AviaryServiceTest : public ServicesTest {
protected:
    void SetUp() override
    {
        window->openKevra = store("P1", std::nullopt);
        // The folders of "P1" are made before the picture is written into them. If either step
        // fails, SetUp stops and the test body is skipped, so a broken store can't pass for a
        // wrong answer of the service.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID("P1"));
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID("P1")->persistMediaContentsForURL(png, *URL::parse(kImage)));
        aviary = QVRESTAviaryService::initWithKevraStorageUtils(storage);
        aviary->setContextDelegate(window);
    }
    ServiceOutcome get(const std::string& callback, const std::string& url, unsigned method = QVRequestMethodGET)
    {
        return callService(*aviary, method, "image/jsonp", {}, {}, { { "callback", callback }, { "url", url } });
    }

    static constexpr const char* kImage = "https://media.test/pictures/ab.png";
    // The zero byte in the middle would end a C string, so a full match proves that the data are
    // encoded by length.
    const pf::Data png { 0x89, 'P', 'N', 'G', 0, 1, 2 };
    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
    std::shared_ptr<QVRESTAviaryService> aviary;
};

TEST_F(AviaryServiceTest, AStoredImageIsHandedToTheCallbackAsAJPEGDataURI)
{
    // The URI says image/jpeg although the stored bytes begin like a PNG: the label doesn't follow
    // the contents.
    const std::string script = "({\"data\":\"data:image/jpeg;base64," + pf::base64Encode(png) + "\"})";
    struct Case {
        std::string callback;
        std::string url;
        std::string body;
    };
    // The page's query was decoded once already: "url" still carries the photo editor's own encoding.
    const std::string once = "https%3A%2F%2Fmedia.test%2Fpictures%2Fab.png";
    // A callback's trailing blank is kept in the answer, whereas a callback or URL of nothing but
    // blanks, a broken escape such as "%ZZ" and a picture that isn't stored give an empty body.
    for (const auto& c : std::vector<Case> {
             { "cb", "https://media.test/pictures/ab.png", "cb" + script },
             { "cb", once, "cb" + script },
             { "window.$editor_1.load ", "https://media.test/pictures/ab.png", "window.$editor_1.load " + script },
             { "   ", "https://media.test/pictures/ab.png", "" },
             { "cb", " \n", "" },
             { "cb", "%ZZ", "" },
             { "cb", "https://media.test/pictures/other.png", "" },
             // Anything but a plain or dotted name would run as script of its own.
             { "alert(1);cb", "https://media.test/pictures/ab.png", "" },
             { "cb\u2028x", "https://media.test/pictures/ab.png", "" },
             { "1cb", "https://media.test/pictures/ab.png", "" },
             { std::string(65, 'a'), "https://media.test/pictures/ab.png", "" },
         }) {
        auto outcome = get(c.callback, c.url);
        // Refused input is still a response with status 200 and the same headers, so the page's
        // script tag loads an empty script and calls nothing.
        ASSERT_TRUE(outcome.response) << c.callback << " " << c.url;
        EXPECT_EQ(outcome.response->data(), c.body) << c.callback << " " << c.url;
        EXPECT_EQ(outcome.response->statusCode(), 200);
        ASSERT_TRUE(outcome.response->headers());
        EXPECT_EQ(outcome.response->headers()->at("X-Content-Type-Options"), "nosniff");
        EXPECT_TRUE(outcome.response->headers()->at("Content-Type").starts_with("application/javascript"));
    }
    // With the 65 letters refused in the table above, this fixes the longest accepted name at 64
    // characters.
    EXPECT_TRUE(QVRESTAviaryService::isSafeCallbackName(std::string(64, 'a')));
}

TEST_F(AviaryServiceTest, OnlyAGETIsAnswered)
{
    auto posted = get("cb", "https://media.test/pictures/ab.png", QVRequestMethodPOST);
    ASSERT_TRUE(posted.error);
    EXPECT_EQ(innermost(*posted.error).code(), QVRESTServiceErrorMethodNotAllowed);
}

} // namespace
