/*
 * Deploys a small tree of style files in a temporary folder and asks the style loader service for
 * the list and for single style sheets. The language folder is settled when make() builds the
 * service from a localizer, and requests cannot change it. Successful replies carry the file's
 * text, and failures are checked through the innermost error, which names the path that was tried.
 */
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_style_loader_service.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/path_locator.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>

namespace {

using namespace services_test;

// Only the deployed styles folder is asked for.
class StylesFolder final : public QVPathLocatorProtocol {
public:
    // The interface asks for five folders, so all of them answer with this one.
    explicit StylesFolder(std::filesystem::path folder) : m_folder(URL::fileURL(folder, true)) {}
    URL bundledFontsFolderURL() const override { return m_folder; }
    URL deployedFontsFolderURL() const override { return m_folder; }
    URL deployedStylesFolderURL() const override { return m_folder; }
    URL thumbnailCacheFolderURL() const override { return m_folder; }
    URL cookieCacheFolderURL() const override { return m_folder; }

private:
    URL m_folder;
};

// Holds the deployed tree and a service whose interface language is Austrian German.
class StyleLoaderServiceTest : public ::testing::Test {
protected:
    // The two lists differ, 12 for German and 3 for English, so a reply shows which folder it came
    // from. Folder 13 exists but has no style sheet, and there is no French folder.
    void SetUp() override
    {
        for (const auto* folder : { "de/12", "de/13", "en" })
            std::filesystem::create_directories(styles() / folder);
        ASSERT_TRUE(pf::writeFile(styles() / "de" / "styles.json", R"([{"id":12}])"));
        ASSERT_TRUE(pf::writeFile(styles() / "en" / "styles.json", R"([{"id":3}])"));
        ASSERT_TRUE(pf::writeFile(styles() / "de" / "12" / "12.css", ".title { color: red; }"));
        ASSERT_TRUE(pf::writeFile(temp.path() / "secret.css", "secret"));
        // The region is dropped on the way to the folder name: "de-AT" has to lead to "de".
        service = make("de-AT");
    }
    // The localizer is given a single preferred language, so the folder chosen depends on this
    // argument. The tree must already be in place when a request is made, not when the service is
    // built.
    std::shared_ptr<QVRESTStyleLoaderService> make(const std::string& language)
    {
        auto localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(temp.path() / "defaults.json"), languageBundle(temp.path() / "bundle"),
            std::vector<std::string> { language });
        return QVRESTStyleLoaderService::initWithPathLocator(std::make_shared<StylesFolder>(styles()), localizer);
    }
    std::filesystem::path styles() const { return temp.path() / "Styles"; }

    // Declared before the service and so destroyed after it, which keeps the folder in place for
    // as long as the service lives.
    testing::support::TempDir temp;
    std::shared_ptr<QVRESTStyleLoaderService> service;
};

TEST_F(StyleLoaderServiceTest, TheListAndTheCSSComeFromTheInterfaceLanguagesFolder)
{
    EXPECT_EQ(service->localizationID(), "de");
    // Both methods get the same answer, and the "lang" of the request is ignored: with "en" asked
    // for, the German list with id 12 still comes back.
    for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
        auto list = callService(*service, method, "api/styles/v2/", {}, {}, { { "lang", "en" } });
        ASSERT_TRUE(list.response);
        EXPECT_EQ(list.response->data(), R"([{"id":12}])");
        auto css = callService(*service, method, "api/style/v2/", {}, {}, { { "id", "12" }, { "lang", "en" } });
        ASSERT_TRUE(css.response);
        EXPECT_EQ(css.response->data(), ".title { color: red; }");
        EXPECT_EQ(css.response->statusCode(), 200);
    }
}

TEST_F(StyleLoaderServiceTest, WhatWasNotDeployedFailsWithItsPath)
{
    // The expected path is the text the service reports, with the id used once as folder and once
    // as file name: "13" gives de/13/13.css.
    struct Case {
        std::string path;
        std::optional<std::string> id;
        std::filesystem::path expected;
    };
    // For 13 the folder exists without its file, for 99 neither does, and both fail alike. The
    // paths are compared as joined, with no ".." resolved, so ".." becomes de/../...css, and an
    // empty id leaves just de/.css.
    for (const auto& c : std::vector<Case> {
             { "api/style/v2/", std::string("13"), temp.path() / "Styles/de/13/13.css" },
             { "api/style/v2/", std::string("99"), temp.path() / "Styles/de/99/99.css" },
             // An id names one folder inside the styles: nothing outside is read.
             { "api/style/v2/", std::string("../../secret"), temp.path() / "Styles/de/../../secret/../../secret.css" },
             { "api/style/v2/", std::string(".."), temp.path() / "Styles/de/../...css" },
             { "api/style/v2/", std::string(""), temp.path() / "Styles/de/.css" },
         }) {
        QVRESTStringDictionary parameters;
        if (c.id)
            parameters.emplace("id", *c.id);
        auto outcome = callService(*service, QVRequestMethodGET, c.path, {}, {}, parameters);
        ASSERT_TRUE(outcome.error) << *c.id;
        auto error = innermost(*outcome.error);
        EXPECT_EQ(error.domain(), QVRESTStyleLoaderService::kErrorDomain) << *c.id;
        EXPECT_EQ(error.code(), 0);
        ASSERT_TRUE(error.stringValue("path")) << *c.id;
        EXPECT_EQ(*error.stringValue("path"), c.expected.string()) << *c.id;
    }
    // No id at all is refused, and the program goes on.
    auto noID = callService(*service, QVRequestMethodGET, "api/style/v2/");
    ASSERT_TRUE(noID.error);
    EXPECT_EQ(innermost(*noID.error).domain(), QVContinuationErrorDomain);

    // There is no fallback to another language. The error names fr/styles.json although German and
    // English lists are deployed.
    auto french = make("fr");
    auto list = callService(*french, QVRequestMethodGET, "api/styles/v2/");
    ASSERT_TRUE(list.error);
    ASSERT_TRUE(innermost(*list.error).stringValue("path"));
    EXPECT_EQ(*innermost(*list.error).stringValue("path"), (styles() / "fr" / "styles.json").string());
}

} // namespace
