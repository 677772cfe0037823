/*
 * Checks the file layer under the template cache in temporary folders: how names and URLs map to
 * paths, how files are read and written, and how a bundled list and its assets are served. The
 * mapper tests fix the folder layout that the other parts rely on. The reader and writer tests fix
 * what a caller gets for absent, wrongly shaped or blocked files. The provider tests put a
 * bundle's files in place first and then build a provider over that folder.
 */
#include "support/template_fixtures.h"

#include <app/offline/templates/template_path_mapper.h>
#include <app/offline/templates/template_provider.h>
#include <app/offline/templates/template_resource_io.h>

#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;
using testing::support::TempDir;

namespace {

// The query counts towards the name: a.png and a.png?v=2 get different digests, so they do not
// share a cached file, yet both keep the extension .png. A URL without an extension still gets the
// dot at the end.
TEST(TemplatePathMapper, NamesAssetsByTheDigestOfTheWholeURL)
{
    QVTemplatePathMapper remote(URL::parse("https://templates.kevra.com/base").value());
    struct Case {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        { "https://storage.kevra.com/media/a.png", "b69ce688a989bfbe68b3c836b5c9cc80.png" },
        { "https://storage.kevra.com/media/a.png?v=2", "6a6e1420c546537be0848e7a59b2f074.png" },
        { "https://storage.kevra.com/media/noext", "aa72d704573dea9d9f08d23874780070." },
    };
    for (const auto& c : cases) {
        auto url = *URL::parse(c.url);
        EXPECT_EQ(QVTemplatePathMapper::assetFileNameForRemoteURL(url), c.name) << c.url;
        // The base's own path is kept, and the asset goes into the media folder below it.
        EXPECT_EQ(remote.URLForAssetWithRemoteURL(url)->absoluteString(), std::string("https://templates.kevra.com/base/media/") + c.name);
    }
    EXPECT_EQ(remote.URLForContentWithName("a.xml")->absoluteString(), "https://templates.kevra.com/base/xml/a.xml");
    EXPECT_EQ(remote.URLForThemeThumbnailWithName("t.png")->absoluteString(), "https://templates.kevra.com/base/theme-thumbnails/t.png");
    EXPECT_EQ(QVTemplatePathMapper::relativePathForFileName("a.xml", "xml"), "xml/a.xml");
}

// A mapper made from a locator asks it for the folder at each call. The same mapper object
// therefore gives the new user's path right after signIn, without being built again.
TEST(TemplatePathMapper, FollowsTheSignedInUserAndRefusesNamesThatLeaveTheBase)
{
    TempDir dir;
    auto locator = std::make_shared<SwitchableTemplateLocator>(dir.path());
    QVTemplatePathMapper mapper(locator);
    EXPECT_EQ(mapper.URLForPreviewWithName("a.xml")->path(), (locator->folder() / "preview-xml" / "a.xml").string());
    locator->signIn("00000000000000ff");
    EXPECT_EQ(mapper.URLForThumbnailWithName("a.png")->path(), (dir.path() / "00000000000000ff" / "thumbnails" / "a.png").string());

    // A name has to stand for a file directly in the layout folder. A step to the parent, a
    // separator or an empty name gives no URL at all.
    for (const char* name : { "../a.xml", "..", "a/b.xml", "" })
        EXPECT_FALSE(mapper.URLForContentWithName(name)) << name;
    EXPECT_EQ(QVTemplatePathMapper().URLForContentWithName("a.xml")->absoluteString(), "xml/a.xml") << "no base: relative to the layout";
    // The result is a URL, so the space is percent-encoded; the file name has to be decoded before
    // it is used as a path.
    EXPECT_EQ(QVTemplatePathMapper().URLForThumbnailWithName("a b.png")->absoluteString(), "thumbnails/a%20b.png");
    // The refusal does not depend on a base: a relative result may not climb out of the layout
    // either.
    EXPECT_FALSE(QVTemplatePathMapper().URLForContentWithName("../a.xml"));
}

TEST(TemplateResourceReader, ReportsAbsenceInsteadOfErrors)
{
    TempDir dir;
    QVFSTemplateResourceReader reader(QVFileManager::defaultManager());
    ASSERT_TRUE(pf::writeFile(dir / "array.json", "[1,2]"));
    ASSERT_TRUE(pf::writeFile(dir / "object.json", R"({"a":1})"));
    ASSERT_TRUE(pf::writeFile(dir / "empty", ""));
    ASSERT_TRUE(pf::createDirectory(dir / "folder"));

    // A missing file and JSON of the other kind look the same to the caller: an empty container of
    // the kind asked for. The caller can loop over the result without a check, but cannot learn
    // from it why it is empty.
    EXPECT_EQ(reader.JSONDictionaryWithContentsOfFile(dir / "array.json"), Json::Value(Json::objectValue));
    EXPECT_EQ(reader.JSONArrayWithContentsOfFile(dir / "object.json"), Json::Value(Json::arrayValue));
    EXPECT_EQ(reader.JSONDictionaryWithContentsOfFile(dir / "missing"), Json::Value(Json::objectValue));
    EXPECT_EQ(reader.JSONArrayWithContentsOfFile(dir / "missing"), Json::Value(Json::arrayValue));
    EXPECT_EQ(reader.JSONDictionaryWithContentsOfFile(dir / "object.json")["a"].asInt(), 1);
    // This reader does not take JSON: the object that the JSON reader accepts just above comes
    // back empty here.
    EXPECT_TRUE(reader.dictionaryWithContentsOfFile(dir / "object.json").empty());
    EXPECT_FALSE(reader.stringWithContentsOfFile(dir / "folder"));

    // An empty file has a digest, that of zero bytes, while a missing file has none, so the two
    // can be told apart.
    EXPECT_EQ(reader.md5HashForFile(dir / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(reader.md5HashForFile(dir / "missing"));

    bool isEmpty = false;
    EXPECT_FALSE(reader.fileExistsAtPath(dir / "folder", &isEmpty));
    EXPECT_FALSE(isEmpty) << "a folder leaves the flag untouched";
    EXPECT_TRUE(reader.fileExistsAtPath(dir / "empty", &isEmpty));
    EXPECT_TRUE(isEmpty);
    // The flag is still true from the empty file, so this call shows that a file with content sets
    // it back to false. A caller can reuse one variable for several files.
    EXPECT_TRUE(reader.fileExistsAtPath(dir / "array.json", &isEmpty));
    EXPECT_FALSE(isEmpty);
}

// Failures come back as results, not exceptions, and a refused write or replacement leaves what
// was on disk as it was.
TEST(TemplateResourceWriter, CreatesFoldersWritesPrettyJSONAndReplacesOnlyWithAStagedFile)
{
    TempDir dir;
    QVFSTemplateResourceWriter writer(QVFileManager::defaultManager());
    ASSERT_TRUE(writer.writeString("<a/>", dir / "x" / "y" / "a.xml"));
    EXPECT_EQ(*pf::readTextFile(dir / "x" / "y" / "a.xml"), "<a/>");

    // a.xml is a file, so no folder can be made at its path and the child has nowhere to go.
    auto belowFile = writer.writeData(Data { 1 }, dir / "x" / "y" / "a.xml" / "child");
    ASSERT_FALSE(belowFile);
    EXPECT_TRUE(belowFile.error().matches(kQVCocoaErrorDomain, kQVCocoaErrorNoSuchFile));

    ASSERT_TRUE(writer.writeJSONDictionary(parseJSON(R"({"a":[1]})"), dir / "j" / "o.json"));
    auto written = *pf::readTextFile(dir / "j" / "o.json");
    EXPECT_NE(written.find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_EQ(parseJSON(written)["a"][0].asInt(), 1);
    // The value has to be of the kind the method names: an array given as a dictionary, or an
    // object given as an array, is refused and leaves no file behind.
    EXPECT_FALSE(writer.writeJSONDictionary(parseJSON("[1]"), dir / "j" / "not.json"));
    EXPECT_FALSE(writer.writeJSONArray(parseJSON("{}"), dir / "j" / "not.json"));
    EXPECT_FALSE(pf::fileExists(dir / "j" / "not.json"));

    ASSERT_TRUE(writer.writeString("new", dir / "a.xml.temp"));
    ASSERT_TRUE(writer.writeString("old", dir / "a.xml"));
    // The current file is named first and the staged one second. The staged file is used up, so
    // the second call below finds nothing to put in place.
    ASSERT_TRUE(writer.replaceResource(dir / "a.xml", dir / "a.xml.temp"));
    EXPECT_EQ(*pf::readTextFile(dir / "a.xml"), "new");
    EXPECT_FALSE(pf::fileExists(dir / "a.xml.temp"));
    EXPECT_FALSE(writer.replaceResource(dir / "a.xml", dir / "a.xml.temp"));
    EXPECT_EQ(*pf::readTextFile(dir / "a.xml"), "new") << "a missing staged file keeps the current one";

    EXPECT_TRUE(writer.deleteResourcesFolder(dir / "x"));
    EXPECT_FALSE(pf::fileExists(dir / "x"));
    // Deleting a folder that is already gone counts as success, so a cleanup can be repeated.
    EXPECT_TRUE(writer.deleteResourcesFolder(dir / "x"));
}

// Makes a provider over a temporary folder that acts as the bundle. Files are written before
// makeProvider is called, so the tests do not depend on when the provider reads them.
class BundledTemplateProviderTest : public ::testing::Test {
protected:
    std::shared_ptr<QVBundledTemplateProvider> makeProvider()
    {
        auto bundle = pf::Bundle::create(dir.path());
        return std::make_shared<QVBundledTemplateProvider>(bundle, std::make_shared<QVFSTemplateResourceReader>(QVFileManager::defaultManager()));
    }
    TempDir dir;
};

// Without a list file the parsed lists are empty, as they also are for a list that cannot be read.
// The raw data is absent here, and that tells the two cases apart.
TEST_F(BundledTemplateProviderTest, WithoutAListHasNoTemplatesAndNoListData)
{
    auto provider = makeProvider();
    EXPECT_TRUE(provider->templateList().empty());
    EXPECT_TRUE(provider->templateCategoryList().empty());
    EXPECT_TRUE(provider->templateColorList().empty());
    EXPECT_FALSE(provider->dataForTemplateListJSON());
    EXPECT_TRUE(provider->resourceMap().empty());
}

TEST_F(BundledTemplateProviderTest, ServesItsListFilesAndMappedAssets)
{
    Json::Value list(Json::objectValue);
    list["templates"].append(templateJSON("A", 1));
    auto broken = templateJSON("B", 1);
    // xml is a required field. Its absence in B also costs the valid A its place in the result,
    // while categories and colors from the same file are still read.
    broken.removeMember("xml");
    list["templates"].append(broken);
    list["categories"].append(parseJSON(R"({"name":"basic","ordering":1})"));
    list["colors"].append(parseJSON(R"({"hexcode":"ff0000","name":"red"})"));
    ASSERT_TRUE(QVFSTemplateResourceWriter(QVFileManager::defaultManager()).writeJSONDictionary(list, dir / "templates_bundle.json"));
    // If the first write fails for want of the xml folder, the folder is made and the write
    // repeated, so the setup works whether or not writeFile makes folders itself.
    ASSERT_TRUE(pf::writeFile(dir / "xml" / "A.xml", "<a/>") || (pf::createDirectory(dir / "xml") && pf::writeFile(dir / "xml" / "A.xml", "<a/>")));
    ASSERT_TRUE(pf::writeFile(dir / "bird.png", "bird"));
    PropertyDictionary mapping { { "https://storage.kevra.com/media/bird.png", std::string("bird.png") },
        { "https://storage.kevra.com/media/escape.png", std::string("../outside.png") } };
    ASSERT_TRUE(pf::writePropertyList(PropertyDictionary { { "DirectMapping", mapping } }, dir / "ResourceMap.plist"));

    auto provider = makeProvider();
    EXPECT_TRUE(provider->templateList().empty()) << "one broken entry makes the whole list unreadable";
    EXPECT_EQ(provider->templateCategoryList().size(), 1u);
    EXPECT_EQ(provider->templateColorList().size(), 1u);
    // Templates and categories sit in one list file, so both calls return the same bytes.
    EXPECT_EQ(text(provider->dataForCategoryListJSON()), text(provider->dataForTemplateListJSON()));
    EXPECT_EQ(text(provider->dataForTemplateXMLWithName("A.xml")), "<a/>");
    EXPECT_FALSE(provider->dataForPreviewXMLWithName("A.xml"));

    // The map's key starts with https and the request with http, and the asset is still found.
    EXPECT_EQ(text(provider->dataForAssetURL(*URL::parse("http://storage.kevra.com/media/bird.png"))), "bird");
    EXPECT_EQ(provider->localURLForAssetURL(*URL::parse("https://storage.kevra.com/media/bird.png")), (dir.path() / "bird.png").string());
    EXPECT_FALSE(provider->localURLForAssetURL(*URL::parse("https://storage.kevra.com/media/other.png")));
    // This URL is in the map, but its target climbs out of the bundle folder, so it is treated
    // like a URL that is not mapped.
    EXPECT_FALSE(provider->localURLForAssetURL(*URL::parse("https://storage.kevra.com/media/escape.png")));
}

} // namespace
