/*
 * Tests how a cached template provider combines a bundled source with a cached one. Both sources
 * are in-memory fakes shared between the fixture and the provider, so a test fills them after
 * construction and then asks the provider. The entries and file contents carry words such as
 * "cached" and "bundle", which show the source an answer came from.
 */
#include "support/template_fixtures.h"

#include <app/offline/templates/cached_template_provider.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// A source whose lists and files are set by the test.
struct ListedProvider final : QVTemplateProvider {
    std::vector<QVTemplateInfo> templates;
    std::vector<QVTemplateCategoryInfo> categories;
    std::vector<QVTemplateColorInfo> colors;
    std::map<std::string, std::string> files; // "xml/a.xml", "asset/<url>" → contents

    // A key that was never set gives nullopt, the fake's form of a missing file. An entry with
    // empty contents would still give a value.
    std::optional<Data> file(const std::string& key) const
    {
        auto it = files.find(key);
        if (it == files.end())
            return std::nullopt;
        return Data(it->second.begin(), it->second.end());
    }
    std::vector<QVTemplateInfo> templateList() const override { return templates; }
    std::vector<QVTemplateCategoryInfo> templateCategoryList() const override { return categories; }
    std::vector<QVTemplateColorInfo> templateColorList() const override { return colors; }
    // The fake offers no list JSON, so the JSON that the tests read through the provider can't be
    // passed on from a source and has to come from the lists.
    std::optional<Data> dataForTemplateListJSON() const override { return std::nullopt; }
    std::optional<Data> dataForCategoryListJSON() const override { return std::nullopt; }
    std::optional<Data> dataForColorListJSON() const override { return std::nullopt; }
    std::optional<Data> dataForTemplateXMLWithName(const std::string& name) const override { return file("xml/" + name); }
    std::optional<Data> dataForPreviewXMLWithName(const std::string& name) const override { return file("preview-xml/" + name); }
    std::optional<Data> dataForThumbnailWithName(const std::string& name) const override { return file("thumbnails/" + name); }
    std::optional<Data> dataForThemeThumbnailWithName(const std::string& name) const override { return file("theme-thumbnails/" + name); }
    std::optional<Data> dataForAssetURL(const URL& url) const override { return file("asset/" + url.absoluteString()); }
    std::optional<std::string> localURLForAssetURL(const URL& url) const override
    {
        auto it = files.find("asset/" + url.absoluteString());
        // Returns a slash and the file's contents in place of a real path, so that the result
        // tells the sources apart: contents "bundle n" give "/bundle n".
        return it == files.end() ? std::nullopt : std::optional<std::string>("/" + it->second);
    }
};

// The name marks where an entry came from, which key and version can't show when they are the same
// on both sides.
QVTemplateInfo named(const std::string& key, std::int64_t version, const std::string& name)
{
    auto json = templateJSON(key, version);
    json["name"] = name;
    return *QVTemplateInfo::modelFromJSONDictionary(json);
}

class CachedTemplateProviderTest : public ::testing::Test {
protected:
    // The sources must stay declared before provider, because members are initialized in
    // declaration order and provider's initializer uses them.
    std::shared_ptr<ListedProvider> bundled = std::make_shared<ListedProvider>();
    std::shared_ptr<ListedProvider> cached = std::make_shared<ListedProvider>();
    QVCachedTemplateProvider provider { bundled, cached };
};

TEST_F(CachedTemplateProviderTest, LaysTheBundleOverTheCachedListByKeyAndVersion)
{
    cached->templates = { named("C", 1, "cached"), named("A", 5, "cached"), named("B", 1, "cached") };
    bundled->templates = { named("E", 1, "bundle"), named("A", 2, "bundle"), named("B", 1, "bundle"), named("D", 1, "bundle") };
    auto list = provider.templateList();
    // C, A and B keep the cache's order, then E and D follow in the bundle's order. A stays at 5
    // against the bundle's 2. B is version 1 on both sides, so only its name, checked below, shows
    // which copy was taken.
    EXPECT_EQ(keysAndVersions(list), "C1 A5 B1 E1 D1");
    EXPECT_EQ(list[1].displayName(), "cached") << "a higher cached version stays";
    EXPECT_EQ(list[2].displayName(), "bundle") << "an equal version is the bundle's, at the cache's position";

    auto json = parseJSON(text(provider.dataForTemplateListJSON()));
    // The template list is wrapped in an object with this single member, whereas the category and
    // colour lists are checked as bare arrays in the next test.
    ASSERT_EQ(json.getMemberNames(), std::vector<std::string> { "templates" });
    EXPECT_EQ(json["templates"].size(), 5u);
    EXPECT_EQ(json["templates"][0]["template_key"].asString(), "C");
    EXPECT_NE(text(provider.dataForTemplateListJSON()).find('\n'), std::string::npos) << "pretty-printed";
}

TEST_F(CachedTemplateProviderTest, TakesEachSideListFromTheCacheOnlyWhenItHasOne)
{
    cached->categories = { *QVTemplateCategoryInfo::modelFromJSONDictionary(parseJSON(R"({"name":"cached"})")) };
    bundled->categories = { *QVTemplateCategoryInfo::modelFromJSONDictionary(parseJSON(R"({"name":"bundle"})")) };
    // cached->colors is left empty, so the colours must come from the bundle. Categories are set
    // on both sides, so there the cache must win.
    bundled->colors = { *QVTemplateColorInfo::modelFromJSONDictionary(parseJSON(R"({"hexcode":"fff","name":"white"})")) };
    EXPECT_EQ(provider.templateCategoryList().at(0).name(), "cached");
    EXPECT_EQ(provider.templateColorList().at(0).name(), "white");

    auto categories = parseJSON(text(provider.dataForCategoryListJSON()));
    ASSERT_TRUE(categories.isArray());
    EXPECT_EQ(categories[0]["name"].asString(), "cached");
    auto colours = parseJSON(text(provider.dataForColorListJSON()));
    ASSERT_TRUE(colours.isArray());
    EXPECT_EQ(colours[0]["hexcode"].asString(), "fff");
}

TEST_F(CachedTemplateProviderTest, LooksFilesUpInTheCacheFirstThenInTheBundle)
{
    // Files present on both sides differ in their contents, so the text returned proves which side
    // was used.
    cached->files = { { "xml/a.xml", "cached a" }, { "asset/https://h/m.png", "cached m" } };
    bundled->files = { { "xml/a.xml", "bundle a" }, { "xml/b.xml", "bundle b" }, { "thumbnails/t.png", "bundle t" },
        { "asset/https://h/m.png", "bundle m" }, { "asset/https://h/n.png", "bundle n" } };
    EXPECT_EQ(text(provider.dataForTemplateXMLWithName("a.xml")), "cached a");
    EXPECT_EQ(text(provider.dataForTemplateXMLWithName("b.xml")), "bundle b");
    EXPECT_EQ(text(provider.dataForThumbnailWithName("t.png")), "bundle t");
    // a.xml exists under xml/ on both sides but not under preview-xml/, so a template's XML must
    // not be returned as its preview.
    EXPECT_FALSE(provider.dataForPreviewXMLWithName("a.xml"));
    EXPECT_EQ(text(provider.dataForAssetURL(*URL::parse("https://h/m.png"))), "cached m");
    EXPECT_EQ(provider.localURLForAssetURL(*URL::parse("https://h/n.png")), "/bundle n");
    // Neither source has o.png, so the fallback to the bundle also has to end in nullopt.
    EXPECT_FALSE(provider.localURLForAssetURL(*URL::parse("https://h/o.png")));
}

} // namespace
