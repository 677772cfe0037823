/*
 * Checks the fetching of a presentation link and the view model that offers it for copying. A
 * small route in the fixture picks its answer by the id in the path, so a test chooses success or
 * a kind of failure just by naming a kevra. The first test looks at the service's results and
 * error codes, and the second follows the same answers through the view model to the copy command
 * and the pasteboard.
 */
#include <app/sharing/present_link.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>

#include <gtest/gtest.h>

#include <mutex>

namespace pf = platform::foundation;

namespace {

// Keeps the copied strings in order and reports success, so comparing the whole list checks the
// number of copies as well as their text.
class RecordingPasteboard final : public QVPasteboardProtocol {
public:
    bool performCopyStringToClipboard(const std::string& string) override
    {
        copied.push_back(string);
        return true;
    }
    std::vector<std::string> copied;
};

// "/api/presentations/<oid>/present/url/" answers by the id: "k1" a link with a query,
// "nul" {"url": null}, "none" {}, "gone" 404.
class PresentLinkTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The HTTP library runs this handler on a thread of its own, so the stored header is
        // written and later read under the lock. The handler captures the fixture itself, which
        // therefore has to outlive the running service.
        startService({ { { "GET", R"(/api/presentations/([^/]+)/present/url/)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(lock);
            accept = req.get_header_value("Accept");
            // The first capture group is the path segment between "presentations/" and "/present",
            // and it cannot contain a slash.
            auto oid = std::string(req.matches[1]);
            if (oid == "k1")
                res.set_content(R"({"url":"https://kevra.example/p/k1?auth_key=a1"})", "application/json");
            else if (oid == "nul")
                res.set_content(R"({"url":null})", "application/json");
            else if (oid == "none")
                res.set_content("{}", "application/json");
            else
                res.status = 404;
        } } } });
        service_ = QVPresentLinkService::create(session, *host);
    }

    // An empty id leaves the "oid" field out of the descriptor, which gives a kevra without a
    // server id. The remaining fields have to be enough for a model, because the result is
    // dereferenced at once.
    std::shared_ptr<const QVKevra> kevra(const std::string& oid)
    {
        auto made = QVKevra::create();
        pf::PropertyDictionary fields { { "localID", "L" }, { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 7 } };
        if (!oid.empty())
            fields.emplace("oid", oid);
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        return made;
    }

    std::mutex lock;
    std::string accept;
    std::shared_ptr<QVPresentLinkService> service_;
};

TEST_F(PresentLinkTest, AnswersWithoutALinkFailWithTheirOwnCodes)
{
    auto link = receive(service_->getPresentLinkForKevraWithOID(*QVKevraOID::oidWithString("k1")));
    ASSERT_EQ(link.values.size(), 1u) << (link.error ? link.error->description() : "");
    EXPECT_EQ(link.values[0].absoluteString(), "https://kevra.example/p/k1?auth_key=a1");
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(accept, "application/json");
    }
    // A link that is null and a link that is missing are told apart: {"url":null} gives the
    // NullURL code and {} gives NoURL. The 404 further down is checked by its domain alone.
    const std::pair<const char*, long> cases[] = { { "nul", QVPresentLinkServiceErrorNullURL }, { "none", QVPresentLinkServiceErrorNoURL } };
    for (const auto& [oid, code] : cases) {
        auto got = receive(service_->getPresentLinkForKevraWithOID(*QVKevraOID::oidWithString(oid)));
        ASSERT_TRUE(got.error) << oid;
        EXPECT_TRUE(got.error->matches(kQVPresentLinkServiceErrorDomain, code)) << oid << ": " << got.error->description();
    }
    auto gone = receive(service_->getPresentLinkForKevraWithOID(*QVKevraOID::oidWithString("gone")));
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->domain(), kQVPresentLinkServiceErrorDomain);
}

TEST_F(PresentLinkTest, TheCopyCommandWaitsForTheLinkAndAFailureIsPublished)
{
    auto pasteboard = std::make_shared<RecordingPasteboard>();
    auto model = QVPresentLinkViewModel::create(kevra("k1"), service_, pasteboard);
    // The main queue has not run since the model was created, so the link cannot have been
    // delivered yet and there is nothing to copy.
    EXPECT_FALSE(model->shareLinkCommand()->isEnabled());
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->presentLink().value().has_value(); }));
    EXPECT_TRUE(model->shareLinkCommand()->isEnabled());
    receive(model->shareLinkCommand()->execute(platform::reactive::Unit {}));
    EXPECT_EQ(pasteboard->copied, std::vector<std::string> { "https://kevra.example/p/k1?auth_key=a1" }) << "the whole link, query included";

    // Three ways to end without a link: a null url, a 404, and a kevra that has no server id.
    for (const char* oid : { "nul", "gone", "" }) {
        auto failing = QVPresentLinkViewModel::create(kevra(oid), service_, pasteboard);
        // The failure flag has to be awaited first. A missing link and a disabled command are also
        // the state of a model that is still loading, so the two checks below would prove nothing
        // before it.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return failing->presentLinkFailed().value(); })) << oid;
        EXPECT_FALSE(failing->presentLink().value());
        EXPECT_FALSE(failing->shareLinkCommand()->isEnabled());
    }
}

} // namespace
