/*
 * Asks a storage service for documents and versions and checks the replies, the errors and that
 * failed requests change nothing. store() registers a kevra under a storage ID and call() sends a
 * request by path, which the service resolves against guest copies and the library. Errors come
 * nested: the outer one carries the request path, the innermost one the cause. One test takes a
 * handler out of the service and runs it after the service is gone.
 */
#include "support/services_fixture.h"

#include <app/editor/services/rest_storage_service.h>

#include <app/foundation/values/data_encoding.h>

#include <json/reader.h>

namespace {

using namespace services_test;

// Each test gets a new fixture and with it a service of its own.
class StorageServiceTest : public ServicesTest {
protected:
    std::shared_ptr<QVRESTStorageService> service = makeStorageService();
};

// Converts to unsigned values, so bytes above 127 compare as 128 to 255 even where char is signed.
std::vector<std::uint8_t> bytes(const std::string& text) { return { text.begin(), text.end() }; }

// The reply is four bytes of revision, most significant first, followed directly by the zlib
// stream.
TEST_F(StorageServiceTest, LoadAnswersTheRevisionBytesAndTheZlibStreamOfTheDocument)
{
    struct Case {
        const char* name;
        std::string xml;
        std::int64_t version;
        std::vector<std::uint8_t> revisionBytes;
    };
    // 0x01020304 gives the bytes 1, 2, 3, 4, which pins the byte order. Small revisions such as 12
    // fill only the last byte.
    const Case cases[] = {
        { "revision 0", "<kevra title=\"Ünïcode\"/>", 0, { 0, 0, 0, 0 } },
        { "revision 12", "<kevra/>", 12, { 0, 0, 0, 12 } },
        { "revision above 2^24", "<kevra/>", 0x01020304, { 1, 2, 3, 4 } },
        { "empty document", "", 3, { 0, 0, 0, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the revision, so each row has its own ID: K0, K12, K16909060 and K3.
        auto id = "K" + std::to_string(c.version);
        store(id, c.xml, { .currentVersion = c.version });
        // A path is accepted with or without its leading slash.
        for (const auto* path : { "presentation/", "/presentation/" }) {
            auto outcome = call(*service, QVRequestMethodGET, std::string(path) + id + "/");
            ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->description() : "");
            EXPECT_EQ(outcome.response->statusCode(), 200);
            EXPECT_FALSE(outcome.response->headers());
            auto body = bytes(outcome.response->data());
            // Fatal, because the next line steps four bytes into the body.
            ASSERT_GE(body.size(), 4u);
            EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + 4), c.revisionBytes);
            if (c.xml.empty()) {
                EXPECT_EQ(body.size(), 4u) << "an empty document adds no stream";
                // Leaves before body[4] is read, which does not exist in a reply of four bytes.
                continue;
            }
            EXPECT_EQ(body[4], 0x78) << "a zlib header, not gzip";
            // Despite its name the function also has to read a zlib stream, since the byte just
            // checked rules out gzip, which starts with 0x1f.
            auto inflated = qv_gzipInflate(std::vector<std::uint8_t>(body.begin() + 4, body.end()));
            ASSERT_TRUE(inflated);
            EXPECT_EQ(std::string(inflated->begin(), inflated->end()), c.xml);
        }
    }
}

TEST_F(StorageServiceTest, AGuestCopyWinsOverTheLibrarysKevraOfTheSameStorageID)
{
    store("SHARED", "<kevra/>", { .currentVersion = 1 });
    // Revision 9 against the library's 1 shows which copy answered. Both the document and the
    // version route are asked, as they have to agree.
    guests->guests["SHARED"] = makeKevra("SHARED", { .currentVersion = 9 });
    auto load = call(*service, QVRequestMethodGET, "presentation/SHARED/");
    ASSERT_TRUE(load.response);
    EXPECT_EQ(bytes(load.response->data().substr(0, 4)), (std::vector<std::uint8_t> { 0, 0, 0, 9 }));
    auto version = call(*service, QVRequestMethodGET, "presentation/SHARED/version/");
    ASSERT_TRUE(version.response);
    EXPECT_EQ(version.response->data(), R"({"version":"9"})");

    // A guest alone is found too.
    std::filesystem::create_directories(documentFolder("GUEST-1"));
    // The file is written by hand, because store() would also register the ID with the library and
    // the guest would no longer be alone.
    ASSERT_TRUE(pf::writeFileAtomically(documentFolder("GUEST-1") / "content.xml", std::string_view("<g/>")));
    guests->guests["GUEST-1"] = makeKevra("GUEST-1", { .currentVersion = 2 });
    EXPECT_TRUE(call(*service, QVRequestMethodGET, "presentation/GUEST-1/").response);
}

TEST_F(StorageServiceTest, VersionIsTheRevisionNumberAsAJSONText)
{
    store("AB_12", std::nullopt, { .currentVersion = 12 });
    auto outcome = call(*service, QVRequestMethodGET, "presentation/AB_12/version/");
    ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->description() : "");
    // The number is quoted: clients get a JSON string, not a JSON number.
    EXPECT_EQ(outcome.response->data(), R"({"version":"12"})");
    EXPECT_EQ(outcome.response->headers(), (QVRESTStringDictionary { { "Content-Type", "application/json" } }));
}

// Each row names the outer code and the cause beneath it. A path that matches no route gives -1 at
// both levels, while a failure behind a matched route is wrapped in -5.
TEST_F(StorageServiceTest, FailuresCarryTheirCauseAndWriteNothing)
{
    store("NOXML", std::nullopt);
    store("OK", "<kevra/>");
    struct Case {
        const char* name;
        unsigned method;
        std::string path;
        long code;
        long innermostCode;
        std::optional<std::string> hint;
    };
    // Storage IDs with lower-case letters match no route, so "abc" is never looked up. "NOPE" has
    // a valid form and gets as far as the lookup, which fails with -4 and names the ID in its
    // hint. NOXML is found but has no content.xml, hence -5 inside as well.
    const Case cases[] = {
        { "lower-case storage id", QVRequestMethodGET, "presentation/abc/", -1, -1, std::nullopt },
        { "unknown path", QVRequestMethodGET, "presentation/OK/other/", -1, -1, std::nullopt },
        { "unknown kevra", QVRequestMethodGET, "presentation/NOPE/", -5, -4, "NOPE" },
        { "unknown kevra's version", QVRequestMethodGET, "presentation/NOPE/version/", -5, -4, "NOPE" },
        { "no document on disk", QVRequestMethodGET, "presentation/NOXML/", -5, -5, "NOXML" },
        { "DELETE on the document", QVRequestMethodDELETE, "presentation/OK/", -5, -2, std::nullopt },
        { "POST on the version", QVRequestMethodPOST, "presentation/OK/version/", -5, -2, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = call(*service, c.method, c.path);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), kQVRESTServiceErrorDomain);
        EXPECT_EQ(outcome.error->code(), c.code);
        ASSERT_TRUE(outcome.error->stringValue("path"));
        EXPECT_EQ(*outcome.error->stringValue("path"), c.path);
        auto inner = innermost(*outcome.error);
        EXPECT_EQ(inner.domain(), kQVRESTServiceErrorDomain);
        EXPECT_EQ(inner.code(), c.innermostCode);
        if (c.hint) {
            ASSERT_TRUE(inner.stringValue("hint"));
            EXPECT_EQ(*inner.stringValue("hint"), *c.hint);
        }
        // A refused method is reported along with its number, so the caller can tell which one was
        // not accepted.
        if (c.innermostCode == -2) {
            ASSERT_TRUE(inner.integerValue("method"));
            EXPECT_EQ(*inner.integerValue("method"), c.method);
        }
    }
    // Neither list is cleared in the loop, so an entry made by any row would show here.
    EXPECT_TRUE(kevraManager->descriptorsSet.empty());
    EXPECT_TRUE(kevraManager->onlineStates.empty());
    EXPECT_FALSE(std::filesystem::exists(documentFolder("NOXML") / "content.xml"));
}

TEST_F(StorageServiceTest, HandlersHoldTheServiceWeakly)
{
    store("OK", "<kevra/>");
    // Taken while the service still lives and kept past its end, as a request still under way
    // would do.
    auto handler = service->presentationHandler();
    std::weak_ptr<QVRESTStorageService> weak = service;
    service.reset();
    EXPECT_TRUE(weak.expired()) << "a handler keeps no service alive";
    // Built by hand with the storage ID already extracted, since no service is left to match a
    // path.
    QVRESTRequest request(QVRequestMethodGET, { { "storageID", "OK" } }, {}, {}, {});
    std::optional<Error> error;
    // The error has to arrive before subscribe returns, because it is checked on the next line and
    // the callback writes to a local variable by reference.
    handler(request).subscribe(nullptr, [&](const Error& e) { error = e; });
    EXPECT_TRUE(error) << "a late request fails instead of reaching a closed document";
}

} // namespace
