/*
 * Builds template, bundle, resource and error records and checks which input is refused, what is
 * written back to JSON and when two records count as equal. Most tests of JSON input start from an
 * object that templateJSON makes acceptable, change a detail and hand it to
 * modelFromJSONDictionary, whose empty result means refusal. JSONDictionary is the way back, so a
 * written object can be compared with what was read or read in again. Resource and error records
 * are built directly, as their rules concern defaults, identity and the contents of the user info.
 */
#include "support/template_fixtures.h"

#include <app/offline/templates/template_records.h>

#include <gtest/gtest.h>

#include <any>

namespace {

TEST(TemplateInfo, TemplateAndThemeIDsBecomeTheKeyAndAreWrittenBackAsTheKeyOnly)
{
    auto json = templateJSON("ignored", 1);
    // The fixture brings its own template_key. It is taken out so that the key can come from
    // nothing but the two ids: "a" and "b" give "a:b", and both ids then read as absent.
    json.removeMember("template_key");
    json["templateId"] = "a";
    json["themeId"] = "b";
    auto entry = QVTemplateInfo::modelFromJSONDictionary(json);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->templateKey(), "a:b");
    EXPECT_FALSE(entry->templateID());
    EXPECT_FALSE(entry->themeID());

    auto written = *entry->JSONDictionary();
    EXPECT_EQ(written["template_key"].asString(), "a:b");
    EXPECT_FALSE(written.isMember("templateId"));
    EXPECT_FALSE(written.isMember("themeId"));
    // Reading the written object again gives the same key, so the composed form survives storage
    // although the ids it was made of are gone.
    EXPECT_EQ(QVTemplateInfo::modelFromJSONDictionary(written)->templateKey(), "a:b");

    // One id alone composes nothing: the given key "k" stays and templateId remains readable as
    // "a", unlike the pair above, which is used up by the key.
    auto onlyOne = templateJSON("k", 1);
    onlyOne["templateId"] = "a";
    auto kept = QVTemplateInfo::modelFromJSONDictionary(onlyOne);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->templateKey(), "k");
    EXPECT_EQ(kept->templateID(), "a");
}

TEST(TemplateInfo, OrganisationAndChooserFlagAreWrittenAsNumbers)
{
    // The type of the given org_id also picks the flag, so two passes cover both: the string "42"
    // comes with true, written as 1, and the integer 42 with false, written as 0.
    for (const auto& given : { Json::Value("42"), Json::Value(42) }) {
        auto json = templateJSON("k", 1);
        json["org_id"] = given;
        json["inTemplatechooser"] = given.isString();
        auto entry = QVTemplateInfo::modelFromJSONDictionary(json);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->organizationID(), 42);
        auto written = *entry->JSONDictionary();
        EXPECT_TRUE(written["org_id"].isIntegral());
        EXPECT_EQ(written["org_id"].asInt(), 42);
        EXPECT_TRUE(written["inTemplatechooser"].isIntegral());
        EXPECT_EQ(written["inTemplatechooser"].asInt(), given.isString() ? 1 : 0);
        EXPECT_FALSE(written.isMember("name")) << "a property without a value is left out, not written as null";
    }
}

TEST(TemplateInfo, RefusesEntriesWithoutRequiredFieldsOrWithFileNamesThatAreNoPlainName)
{
    struct Case {
        const char* what;
        std::string key;
        Json::Value value; // null with `remove`: the key is left out
        bool remove;
    };
    // A key that is absent and a key holding null are separate rows, since JSON tells them apart;
    // both must be refused. The NUL row passes the length 7, because a string made from the
    // literal alone would end at the NUL and become the plain name "a".
    const Case cases[] = {
        { "no colours", "colors", Json::Value(), true },
        { "null colours", "colors", Json::Value(Json::nullValue), false },
        { "no xml", "xml", Json::Value(), true },
        { "no version", "version", Json::Value(), true },
        { "xml climbing up", "xml", "../../escape.xml", false },
        { "xml in a folder", "xml", "sub/a.xml", false },
        { "xml with a backslash", "xml", "a\\b.xml", false },
        { "empty xml", "xml", "", false },
        { "thumbnail climbing up", "thumbnail", "..", false },
        { "thumbnail with NUL", "thumbnail", Json::Value(std::string("a\0b.png", 7)), false },
    };
    for (const auto& c : cases) {
        auto json = templateJSON("k", 1);
        if (c.remove)
            json.removeMember(c.key);
        else
            json[c.key] = c.value;
        // Each pass starts from a fresh acceptable object, so a refusal can come from the changed
        // field alone.
        EXPECT_FALSE(QVTemplateInfo::modelFromJSONDictionary(json)) << c.what;
    }
    // Counterpart to the refusals: single dots within a name are allowed, so a check that turned
    // down more than separators, ".." and the like would fail here.
    EXPECT_TRUE(QVTemplateInfo::modelFromJSONDictionary(templateJSON("k", 1, "name.with.dots.xml")));
}

TEST(TemplateInfo, EqualityAndHashGoByKeyOnly)
{
    auto a1 = templateEntry("A", 1);
    auto a2 = templateEntry("A", 2);
    auto b1 = templateEntry("B", 1);
    EXPECT_TRUE(a1.isEqualToTemplate(a2));
    // Equal entries must hash alike, or the set below could hold A twice, once for each version.
    EXPECT_EQ(QVTemplateKeyHash()(a1), QVTemplateKeyHash()(a2));
    EXPECT_FALSE(a1.isEqualToTemplate(b1));
    // The object id differs even between equal entries, so it can't stand in for the key when
    // looking for the same template.
    EXPECT_NE(a1.objectID(), a2.objectID());

    // Two entries read from the same JSON without a key are unequal, while each equals itself. A
    // missing key therefore doesn't match another missing key, and unrelated keyless entries don't
    // merge into one.
    auto json = templateJSON("x", 1);
    json.removeMember("template_key");
    auto keyless = *QVTemplateInfo::modelFromJSONDictionary(json);
    auto otherKeyless = *QVTemplateInfo::modelFromJSONDictionary(json);
    EXPECT_TRUE(keyless.isEqualToTemplate(keyless));
    EXPECT_FALSE(keyless.isEqualToTemplate(otherKeyless));

    QVTemplateInfoSet set { a1, a2, b1 };
    EXPECT_EQ(set.size(), 2u);
}

TEST(TemplateBundle, ReadsItsListsWholeOrNotAtAll)
{
    Json::Value object(Json::objectValue);
    object["templates"].append(templateJSON("A", 1));
    object["templates"].append(templateJSON("C", 1));
    // Colours are given as an empty array and categories not at all, which lets the checks below
    // tell an empty list from an absent one.
    object["colors"] = Json::Value(Json::arrayValue);

    auto bundle = QVTemplateBundle::modelFromJSONDictionary(object);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(keysAndVersions(*bundle->templates()), "A1 C1");
    EXPECT_FALSE(bundle->categories()) << "a list the object lacks stays absent";
    EXPECT_TRUE(bundle->colors()->empty());
    auto written = *bundle->JSONDictionary();
    EXPECT_FALSE(written.isMember("categories"));

    auto brokenTemplate = templateJSON("B", 1);
    brokenTemplate.removeMember("xml");
    Json::Value colourWithoutHexCode(Json::objectValue);
    colourWithoutHexCode["name"] = "no hex code";
    for (auto [list, broken] : { std::pair<const char*, Json::Value> { "templates", brokenTemplate }, { "colors", colourWithoutHexCode } }) {
        // A copy for each pass keeps the damage to one list at a time; the two good templates A
        // and C are still in it and don't save the bundle.
        auto damaged = object;
        damaged[list].append(broken);
        EXPECT_FALSE(QVTemplateBundle::modelFromJSONDictionary(damaged)) << "one broken entry of " << list << " fails the whole list";
    }
}

TEST(ColourAndCategory, RequireTheirNames)
{
    // Name and hex code are left out in turn to show that each is required by itself; the ordering
    // may be missing, as the colour accepted below has none.
    EXPECT_FALSE(QVTemplateColorInfo::modelFromJSONDictionary(parseJSON(R"({"name":"red"})")));
    EXPECT_FALSE(QVTemplateColorInfo::modelFromJSONDictionary(parseJSON(R"({"hexcode":"ff0000"})")));
    auto colour = QVTemplateColorInfo::modelFromJSONDictionary(parseJSON(R"({"hexcode":"ff0000","name":"red"})"));
    ASSERT_TRUE(colour);
    EXPECT_FALSE(colour->ordering());
    EXPECT_FALSE(QVTemplateCategoryInfo::modelFromJSONDictionary(parseJSON(R"({"ordering":1})")));
}

TEST(ResourceInfo, DefaultsAndEqualityByTypeAndURL)
{
    auto url = *URL::parse("https://storage.kevra.com/a.xml");
    auto owner = std::make_shared<const QVTemplateInfo>(templateEntry("A", 1));
    // The two resources share URL and type but differ in local path and owner. With the failed
    // copy of the second, status and error differ as well, and it still equals the first with the
    // same hash.
    QVResourceInfo first({ .remoteURL = url, .localPath = "/one", .resourceType = QVResourceTypeXML, .templateInfo = owner });
    QVResourceInfo second({ .remoteURL = url, .localPath = "/two", .resourceType = QVResourceTypeXML });
    EXPECT_EQ(first.downloadStatus(), QVResourceDownloadStatusPending);
    EXPECT_FALSE(first.objectID().empty());
    EXPECT_NE(first.objectID(), second.objectID());

    auto failed = second.withDownloadStatus(QVResourceDownloadStatusFailed, Error("d", 1));
    EXPECT_EQ(first, failed);
    EXPECT_EQ(first.hash(), failed.hash());
    EXPECT_EQ(failed.objectID(), second.objectID()) << "an updated copy keeps its progress node";

    QVResourceInfo thumbnail({ .remoteURL = url, .resourceType = QVResourceTypeThumbnail });
    EXPECT_FALSE(first == thumbnail);
    // Two resources of one type without a URL are equal, unlike keyless templates. A URL on one
    // side only makes them unequal.
    QVResourceInfo noURL({ .resourceType = QVResourceTypeFont });
    EXPECT_TRUE(noURL == QVResourceInfo({ .resourceType = QVResourceTypeFont }));
    EXPECT_FALSE(noURL == QVResourceInfo({ .remoteURL = url, .resourceType = QVResourceTypeFont }));

    // The copy points to the very same owner object, so changing a status doesn't duplicate the
    // template record.
    auto shared = first.withDownloadStatus(QVResourceDownloadStatusAvailable);
    EXPECT_EQ(shared.templateInfo().get(), owner.get());
}

TEST(ResourceMapItem, ReadsOnlyValidURLsAndWritesThemBackUnchanged)
{
    EXPECT_FALSE(QVResourceMapItem::modelFromJSONDictionary(parseJSON(R"({"remote_url":"not a url","localPath":"/x"})")));
    // The escape %20 and the query must come back as they were: decoding the URL or escaping it a
    // second time would change the text and fail the comparison.
    auto item = QVResourceMapItem::modelFromJSONDictionary(parseJSON(R"({"remote_url":"https://h.com/a%20b.png?x=1","localPath":"/x"})"));
    ASSERT_TRUE(item);
    EXPECT_EQ((*item->JSONDictionary())["remote_url"].asString(), "https://h.com/a%20b.png?x=1");
}

TEST(TemplateManagerErrorUserInfo, EqualityIgnoresTheErrorAndDescriptionNamesTheRest)
{
    // The errors differ in domain and code, yet the two values are equal and hash alike. Going
    // from version 3 to 4 is enough to make them unequal.
    QVTemplateManagerErrorUserInfo a("k", 3, "https://h/a.xml", Error("one", 1));
    QVTemplateManagerErrorUserInfo b("k", 3, "https://h/a.xml", Error("two", 2));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == QVTemplateManagerErrorUserInfo("k", 4, "https://h/a.xml", std::nullopt));
    EXPECT_EQ(a.description(), "templateKey: k, templateVersion: 3, resourceURI: https://h/a.xml");
}

TEST(TemplateErrors, UserInfoHoldsOnlyWhatIsGiven)
{
    QVResourceInfo resource({ .resourceType = QVResourceTypeXML });
    // An absent error adds no entry, which leaves the resource as the single one. The error built
    // from this user info then gives the resource back, recognised by its object id.
    auto bare = QVTemplateErrors::userInfoWithResourceInfo(resource, std::nullopt);
    ASSERT_EQ(bare.size(), 1u);
    Error carrying(kQVTemplateErrorDomain, -4, bare);
    ASSERT_TRUE(QVTemplateErrors::resourceInfoOfError(carrying));
    EXPECT_EQ(QVTemplateErrors::resourceInfoOfError(carrying)->objectID(), resource.objectID());

    // The absent content is skipped, leaving two entries: the write path and the underlying error.
    auto withError = QVTemplateErrors::userInfoWithContent(std::nullopt, "/p", Error("x", 1));
    EXPECT_EQ(withError.size(), 2u);
    EXPECT_TRUE(withError.count(kQVTemplateErrorWritePathKey));
    EXPECT_TRUE(withError.count(platform::base::kUnderlyingErrorKey));
}

} // namespace
