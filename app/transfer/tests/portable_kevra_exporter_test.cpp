/*
 * Exports a small kevra for the Mac and Windows platforms, opens the written package again and
 * compares its entries, descriptor, errors and leftovers with what was put in. A test first stores
 * media and lists assets on the fake document, then makes an exporter and runs it towards a target
 * in the temporary out folder. The media storage, the document and the settings are fixture state
 * that the exporter draws on, so they are prepared before the run they should affect. Two derived
 * fixtures reuse this setup: one sends the export through the job manager and records its events,
 * the other swaps the fake document for the viewer's own reader.
 */
#include "portable_exporter_fixture.h"

#include <testing/support/file_size_limit.h>

namespace {

using namespace portable_export_fixture;

// The comparison of the extension is exact, including case: Show.zip stays as it is, while
// Show.ZIP becomes Show.ZIP.zip. The exporter reports the resulting path through targetPath() once
// it has run.
TEST_F(PortableExporterTest, TargetNamesGetThePlatformsExtensionUnlessItIsAlreadyExactlyThere)
{
    const struct {
        QVPortableKevraPlatform platform;
        const char* given;
        const char* written;
    } cases[] = {
        { QVPortableKevraPlatformMac, "Show", "Show.zip" },
        { QVPortableKevraPlatformMac, "Show.zip", "Show.zip" },
        { QVPortableKevraPlatformMac, "Show.ZIP", "Show.ZIP.zip" },
        { QVPortableKevraPlatformWindows, "Show", "Show.exe" },
    };
    for (const auto& c : cases) {
        auto one = exporter(c.platform);
        Error error;
        EXPECT_TRUE(run(*one, c.given, false, &error)) << c.given << ": " << error.description();
        EXPECT_EQ(one->targetPath(), temp / "out" / c.written);
        EXPECT_TRUE(pf::fileExists(temp / "out" / c.written)) << c.written;
        (void)pf::removeItem(temp / "out" / c.written);
    }
}

TEST_F(PortableExporterTest, AMacPackageIsThePlayerFollowedByTheContentFolderOfThePlayersDocumentType)
{
    // The bytes are stored under the same URL that the asset names, so the export finds them in
    // storage and copies them to the asset's path inside the package.
    storeMedia(kCDN + "photo.jpg", "JPEG");
    addAsset("media/photo.jpg", kCDN + "photo.jpg", 3);
    // A plain text file already sits at the target. The export has to replace it, or reading
    // Show.zip as an archive further down would not give the expected entries.
    ASSERT_TRUE(pf::writeFile(temp / "out" / "Show.zip", "an older package"));
    Error error;
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Show", false, &error)) << error.description();

    std::vector<std::string> order;
    auto entries = entriesOf(*qv_zipArchiver(), temp / "out" / "Show.zip", &order);
    // Five is two player entries plus three content files: the photo, kevra.xml and kevra.json.
    // The loop below starts at index 2 for the same reason, so a player with more entries would
    // need both numbers changed.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0], "Kevra Player.app/Contents/Info.plist") << "the player's entries come first";
    const std::string content = "Portable Kevra/Kevra.kevraportable/";
    for (std::size_t i = 2; i < order.size(); ++i) {
        // A backward search that starts at position 0 can match nowhere but at the front, so a
        // result of 0 means the name begins with the content folder.
        EXPECT_EQ(order[i].rfind(content, 0), 0u) << order[i];
        EXPECT_NE(order[i].back(), '/') << "no folder entries";
    }
    EXPECT_EQ(entries[content + "media/photo.jpg"], "JPEG");
    // The expected XML carries a marker in front of the document's own text, so packing the
    // document without passing it through the converter would fail here.
    EXPECT_EQ(entries[content + "kevra.xml"], "<converted>" + document());

    auto json = descriptorIn(entries[content + "kevra.json"]);
    // The identifier changes from one export to the next, as the second export below shows, so its
    // length is checked instead of its value.
    EXPECT_EQ(json["export_id"].asString().size(), 36u);
    EXPECT_EQ(json["local_id"].asString(), "L1");
    EXPECT_EQ(json["oid"].asString(), "K9");
    EXPECT_EQ(json["title"].asString(), "Talk");
    EXPECT_EQ(json["exporter"].asString(), "com.kevra.Kevra 9.9");
    EXPECT_FALSE(json["has_voice_over"].asBool());
    EXPECT_FALSE(json["has_background_music"].asBool());
    EXPECT_FALSE(json["has_missing_assets"].asBool());

    // A second export of the same kevra is a new export.
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Again", false, &error));
    auto again = descriptorIn(entriesOf(*qv_zipArchiver(), temp / "out" / "Again.zip")[content + "kevra.json"]);
    EXPECT_NE(again["export_id"].asString(), json["export_id"].asString());
}

TEST_F(PortableExporterTest, AWindowsPackageIsModuleConfigAndAStored7zWithThePlayerTheDocumentNeeds)
{
    // The text is searched for in the raw bytes of the executable. It is found there whole because
    // the archive stores its entries uncompressed.
    const std::string marker = "a-marker-that-compression-would-hide-1234567890";
    storeMedia(kCDN + "note.txt", marker);
    addAsset("media/note.txt", kCDN + "note.txt", 3);
    // This descriptor replaces the fixture's and carries neither an oid nor a title, which leads
    // to the smaller kevra.json counted below.
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", storageID }, { "xmlSchemaVersion", "0" },
        { "currentVersion", 3 }, { "ownerUserID", 7 } }));
    Error error;
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformWindows), "Plain", false, &error)) << error.description();
    std::string bytes;
    auto entries = windowsEntries(temp / "out" / "Plain.exe", &bytes);
    // The packed player depends on the document. With no voice-over, background audio or video the
    // smaller player is enough, and its player.txt tells the two variants apart.
    EXPECT_NE(entries["Kevra Player/player.txt"].find("without the embedded browser"), std::string::npos);
    EXPECT_EQ(entries["contents.portable/media/note.txt"], marker);
    for (const auto& [name, data] : entries)
        EXPECT_TRUE(name.rfind("Kevra Player/", 0) == 0 || name.rfind("contents.portable/", 0) == 0) << name;
    EXPECT_NE(bytes.find(marker), std::string::npos) << "level 0 writes the whole 7z stored";
    auto json = descriptorIn(entries["contents.portable/kevra.json"]);
    // The Mac test reads eight members from a full descriptor. Without oid and title six remain:
    // export_id, local_id, exporter and the three has_ flags. The members are left out, not
    // written empty.
    EXPECT_EQ(json.size(), 6u) << "no oid or title for a kevra without them: " << entries["contents.portable/kevra.json"];
    EXPECT_TRUE(json.isMember("export_id") && json.isMember("has_voice_over") && json.isMember("has_background_music"));

    // The loop runs over pointers to members, and each pass starts from a new document, so exactly
    // one of the three flags is switched on at a time. Any one of them alone must bring in the
    // larger player.
    for (auto flag : { &FakeDocument::voiceOver, &FakeDocument::backgroundAudio, &FakeDocument::videos }) {
        documents->document = std::make_shared<FakeDocument>();
        (*documents->document).*flag = true;
        ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformWindows), "Rich", false, &error)) << error.description();
        auto rich = windowsEntries(temp / "out" / "Rich.exe");
        EXPECT_NE(rich["Kevra Player/player.txt"].find("with the embedded browser"), std::string::npos);
    }
}

TEST_F(PortableExporterTest, TheExecutableNeedsExactlyTheRoomOfItsThreePartsOnTheTargetsVolume)
{
    // The room the module, the configuration and the bytes the payload stores take: the
    // player's entries, the media where they are stored and what the content folder holds.
    const std::string medium(300 * 1024, 'M');
    // The medium is far larger than the descriptor and XML, and it is read from the media storage
    // instead of being staged, so the calculation below adds its size separately.
    storeMedia(kCDN + "clip.bin", medium);
    addAsset("media/clip.bin", kCDN + "clip.bin", 3);
    auto sfx = bundle->resourcePath() / "portable" / "portable-windows-sfx.bundle";
    std::uint64_t player = 0;
    // The sizes are those of the unpacked entries, not of the 7z file the player comes in, because
    // the package stores these bytes without compression.
    for (const auto& [name, data] : entriesOf(*qv_7zArchiver(), bundle->resourcePath() / "portable" / "portable-windows-without-cef.7z"))
        player += data.size();
    // Captured by reference in the callback below, so the loop can change the answer between
    // exports without replacing the callback.
    std::int64_t spare = 0;
    std::vector<std::filesystem::path> asked;
    // Stands in for the volume's free space. It has to be set before an exporter is made from the
    // settings, and it measures the staging folder at the moment it is asked, when the content
    // files are already written. Asking earlier in the export would give too small a sum.
    settings.freeSpace = [&](const std::filesystem::path& folder) -> Expected<std::uint64_t> {
        asked.push_back(folder);
        std::uint64_t needed = pf::attributesOfItem(sfx / "7zS.sfx")->size + pf::attributesOfItem(sfx / "selfExtractingConfig.txt")->size
            + player + medium.size();
        // What the export wrote into the content folder of its staging folder.
        for (const auto& staging : std::filesystem::directory_iterator(temp / "tmp"))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(staging.path() / "contents.portable"))
                if (entry.is_regular_file())
                    needed += entry.file_size();
        // The sum goes through a signed type so that a spare of -1 can be added. If 400000 bytes
        // are needed, the first pass answers 399999 and the second 400000.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(needed) + spare);
    };
    // One byte too few must fail and an exact fit must succeed, which pins the comparison to the
    // boundary: room equal to the need is enough.
    for (std::int64_t room : { -1, 0 }) {
        spare = room;
        Error error;
        bool exported = run(*exporter(QVPortableKevraPlatformWindows), "Tight", false, &error);
        EXPECT_EQ(exported, room == 0) << room;
        if (room < 0) {
            EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorPack)) << error.description();
            EXPECT_FALSE(error.underlyingError()) << "too little room has no underlying error";
            EXPECT_FALSE(pf::fileExists(temp / "out" / "Tight.exe"));
        }
    }
    EXPECT_EQ(windowsEntries(temp / "out" / "Tight.exe")["contents.portable/media/clip.bin"], medium);
    // Two exports lead to two questions, both about the target's folder. Asking about the
    // temporary folder could measure a different volume from the one the package is written to.
    EXPECT_EQ(asked, (std::vector<std::filesystem::path> { temp / "out", temp / "out" })) << "the package is written beside its target";
}

// The asset names carry an added part that the stored names lack. For the video, talk.f4v.m4v is
// looked up as talk.f4v; for the still, clip.f4v.jpg is looked up as clip.jpg. Inside the package
// the longer names from the asset list are kept.
TEST_F(PortableExporterTest, RenamedF4VVideosAndTheirStillsArePackedFromTheirStoredNames)
{
    storeMedia(kCDN + "talk.f4v", "F4V");
    storeMedia(kCDN + "clip.jpg", "STILL");
    addAsset("media/talk.f4v.m4v", kCDN + "talk.f4v.m4v", QVAssetInfoTypeVideo);
    addAsset("media/clip.f4v.jpg", kCDN + "clip.f4v.jpg", QVAssetInfoTypeVideoThumbnail);
    Error error;
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformWindows), "Show", false, &error)) << error.description();
    auto entries = windowsEntries(temp / "out" / "Show.exe");
    EXPECT_EQ(entries["contents.portable/media/talk.f4v.m4v"], "F4V");
    EXPECT_EQ(entries["contents.portable/media/clip.f4v.jpg"], "STILL");
}

TEST_F(PortableExporterTest, AMissingStillIsMadeFromTheVideoOfItsNameTryingMp4ThenM4vThenF4v)
{
    storeMedia(kCDN + "clip.m4v", "M4V");
    storeMedia(kCDN + "clip.f4v", "F4V");
    // The f4v asset is listed before the m4v one on purpose of the check: the choice follows the
    // order of extensions, not the order of the list. No clip.mp4 is stored, so the search moves
    // on to clip.m4v and stops there.
    addAsset("media/clip.f4v", kCDN + "clip.f4v", QVAssetInfoTypeVideo);
    addAsset("media/clip.m4v", kCDN + "clip.m4v", QVAssetInfoTypeVideo);
    addAsset("media/clip.jpg", kCDN + "clip.jpg", QVAssetInfoTypeVideoThumbnail);
    Error error;
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Show", false, &error)) << error.description();
    // The list of requested videos is guarded by the generator's own lock, so it is held while the
    // list is read.
    std::lock_guard guard(thumbnails->lock);
    ASSERT_EQ(thumbnails->asked.size(), 1u);
    // The storage decides the file name a URL is kept under, so the expected name is asked from it
    // instead of being written out as clip.m4v.
    auto stored = storage->mediaStorageUtilsWithStorageID(storageID)->fileURLForMediaWithURL(*URL::parse(kCDN + "clip.m4v"));
    EXPECT_EQ(thumbnails->asked[0], stored->filePath()->filename().string());
}

TEST_F(PortableExporterTest, AStillThatCannotBeMadeFailsUnlessIgnoredAndIsThenNoMissingAsset)
{
    // Neither the still nor any video named lonely is stored, so there is nothing to copy and
    // nothing to make the still from.
    addAsset("media/lonely.jpg", kCDN + "lonely.jpg", QVAssetInfoTypeVideoThumbnail);
    Error error;
    EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformMac), "Show", false, &error));
    EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVPortableKevraExporterErrorThumbnail)) << error.description();
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Show", true, &error)) << error.description();
    auto entries = entriesOf(*qv_zipArchiver(), temp / "out" / "Show.zip");
    // The lookup uses count because the subscript operator of a map would insert an empty entry
    // for a missing name.
    EXPECT_EQ(entries.count("Portable Kevra/Kevra.kevraportable/media/lonely.jpg"), 0u);
    // A still that was left out does not set the flag, unlike an ordinary asset that could not be
    // fetched, which does so in the test after this one.
    EXPECT_FALSE(descriptorIn(entries["Portable Kevra/Kevra.kevraportable/kevra.json"])["has_missing_assets"].asBool());
}

TEST_F(PortableExporterTest, MissingAssetsAreFetchedOverHTTPSAndThoseThatCannotBeFailUnlessIgnored)
{
    // Nothing is stored for this URL, so the bytes can only come from the test service. The
    // expected REMOTE is what that service answers.
    addAsset("media/remote.png", service->baseURL() + "/files/remote.png", 3);
    Error error;
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Fetched", false, &error)) << error.description();
    const std::string content = "Portable Kevra/Kevra.kevraportable/";
    EXPECT_EQ(entriesOf(*qv_zipArchiver(), temp / "out" / "Fetched.zip")[content + "media/remote.png"], "REMOTE");

    // The document now lists both assets. The first can still be fetched, so the failure that
    // follows comes from the second.
    addAsset("media/gone.png", service->baseURL() + "/files/gone.png", 3);
    EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformMac), "Lost", false, &error));
    EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorMissingAssets)) << error.description();
    EXPECT_TRUE(error.underlyingError()) << "the failed download's error";
    EXPECT_FALSE(pf::fileExists(temp / "out" / "Lost.zip"));

    // The same target and the same assets, this time ignoring what is missing: the export
    // succeeds, leaves the entry out and records the gap in kevra.json.
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformMac), "Lost", true, &error)) << error.description();
    auto entries = entriesOf(*qv_zipArchiver(), temp / "out" / "Lost.zip");
    EXPECT_EQ(entries.count(content + "media/gone.png"), 0u);
    EXPECT_TRUE(descriptorIn(entries[content + "kevra.json"])["has_missing_assets"].asBool());
}

TEST_F(PortableExporterTest, AssetsThatAreUnsafeOrUnavailableEndTheExportBeforeAnythingIsWritten)
{
    ASSERT_TRUE(pf::writeFile(temp / "secret.txt", "SECRET"));
    // The ignoring column is true where the failure must hold even when missing assets are
    // tolerated. The two URL cases use false because they end as missing assets, an error that
    // ignoring would waive.
    const struct {
        const char* name;
        QVAssetInfo asset;
        bool ignoring;
        long code;
    } cases[] = {
        // A font is needed by every slide that uses it, so ignoring does not help.
        { "missing font", { "fonts/Title.keg", kCDN + "Title.keg", QVAssetInfoTypeFont }, true, QVPortableKevraExporterErrorMissingFont },
        { "path leaving the content folder", { "../../../escape.txt", kCDN + "a.txt", 3 }, true, QVKevraExporterErrorMedia },
        { "absolute path", { "/tmp/escape.txt", kCDN + "a.txt", 3 }, true, QVKevraExporterErrorMedia },
        { "no path", { "", kCDN + "a.txt", 3 }, true, QVKevraExporterErrorMedia },
        // Only https is fetched: a file: URL would copy any local file into the package.
        { "file URL", { "media/secret.txt", "file://" + (temp / "secret.txt").string(), 3 }, false, QVKevraExporterErrorMissingAssets },
        { "data URL", { "media/x.txt", "data:text/plain,SECRET", 3 }, false, QVKevraExporterErrorMissingAssets },
    };
    for (const auto& c : cases) {
        // A new document for each case keeps the previous case's asset from causing the failure.
        documents->document = std::make_shared<FakeDocument>();
        documents->document->assets = { c.asset };
        Error error;
        EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformMac), "Show", c.ignoring, &error)) << c.name;
        EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, c.code)) << c.name << ": " << error.description();
        EXPECT_FALSE(pf::fileExists(temp / "out" / "Show.zip")) << c.name;
    }
    EXPECT_FALSE(pf::fileExists(temp / "escape.txt"));
}

TEST_F(PortableExporterTest, ADocumentTheViewerCannotModelFailsBeforeAnyCopy)
{
    // The first pass gives a document with elements the viewer does not know, the second gives no
    // document at all. Both must end in the same unsupported XML error, without an underlying one.
    for (bool none : { false, true }) {
        documents->document = none ? nullptr : std::make_shared<FakeDocument>();
        if (!none)
            documents->document->unknownElements = true;
        int progressCalls = 0;
        Error error;
        EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformWindows), "Show", false, &error, [&](double, bool*) { ++progressCalls; }));
        EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorUnsupportedXML)) << error.description();
        EXPECT_FALSE(error.underlyingError());
        // The progress callback counts its calls, so zero shows that the export ended before it
        // reported any work.
        EXPECT_EQ(progressCalls, 0);
    }
}

TEST_F(PortableExporterTest, TheExporterFactoryMakesANewExporterForEachExportFromItsCollaborators)
{
    auto c = collaborators();
    // The list is positional. It takes the fixture's collaborators and adds the parser factory and
    // the kvb utilities, which the fixture's set does not supply here, so a new member in the
    // middle would shift the ones after it.
    QVKevraExporterFactoryCollaborators made { c.storageUtils, c.xmlConverter, c.fileManager, c.cancellableFileManager,
        std::make_shared<QVKevraXMLParserFactory>(), c.localFontFile, c.archiverFactory, c.videoThumbnailURLProvider, c.videoThumbnailGenerator,
        c.assetService, QVKvbUtils::create(files, c.archiverFactory), c.flashVideoMigrator, c.kevraManager, c.documentFactory };
    QVKevraExporterFactory factory(made, settings);

    auto mac = factory.portableKevraExporterForPlatform(QVPortableKevraPlatformMac);
    EXPECT_EQ(mac->platform(), QVPortableKevraPlatformMac);
    EXPECT_EQ(factory.portableKevraExporterForPlatform(QVPortableKevraPlatformWindows)->platform(), QVPortableKevraPlatformWindows);
    // The first exporter is still held by mac, so its address cannot be reused and differing
    // pointers really mean differing objects.
    EXPECT_NE(factory.portableKevraExporterForPlatform(QVPortableKevraPlatformMac), mac);
    Error error;
    ASSERT_TRUE(run(*mac, "Show", false, &error)) << error.description();
    auto json = descriptorIn(entriesOf(*qv_zipArchiver(), temp / "out" / "Show.zip")["Portable Kevra/Kevra.kevraportable/kevra.json"]);
    EXPECT_EQ(json["exporter"].asString().rfind(pf::Bundle::main()->bundleIdentifier().value_or("?"), 0), 0u) << "the main bundle names the exporter";

    ASSERT_TRUE(pf::writeFile(*storage->previewStorageUtilsWithStorageID(storageID)->previewFileURLForType(3).filePath(), "PNG3"));
    auto kvb = factory.kvbExporter();
    ASSERT_TRUE(kvb);
    EXPECT_NE(factory.kvbExporter(), kvb);
    // The flag is atomic because the job thread sets it while this thread polls it. The result and
    // the error are plain variables and are read after the join, which makes the thread's writes
    // visible.
    std::atomic<bool> finished { false };
    bool exported = false;
    std::thread job([&] {
        exported = kvb->exportKevraToURL(*kevra, URL::fileURL(temp / "out" / "Show"), false, nullptr, &error);
        finished = true;
    });
    // The export runs on a thread of its own while this one keeps the main loop turning, so work
    // posted to the main thread can run. Calling the export directly here would leave nobody to
    // serve that loop.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
    job.join();
    EXPECT_TRUE(exported) << error.description();
    EXPECT_TRUE(pf::fileExists(temp / "out" / "Show.kvb"));

    // A copy with one collaborator removed has to be refused in the constructor, so a factory with
    // a gap never gets as far as an export. The same is repeated for the kvb utilities.
    auto withoutParsers = made;
    withoutParsers.xmlParserFactory = nullptr;
    EXPECT_THROW(QVKevraExporterFactory { withoutParsers }, platform::base::AssertionFailure);
    auto withoutKvbUtils = made;
    withoutKvbUtils.kvbUtils = nullptr;
    EXPECT_THROW(QVKevraExporterFactory { withoutKvbUtils }, platform::base::AssertionFailure);
}

TEST_F(PortableExporterTest, CancellingDuringTheCopyEndsWithMinusOneLeavingNothingBehind)
{
    storeMedia(kCDN + "big.bin", std::string(8 << 20, 'B'));
    addAsset("media/big.bin", kCDN + "big.bin", 3);
    Error error;
    // The stop flag is raised at the very first progress call. The medium is 8 MiB, so the request
    // arrives with plenty of data to handle.
    EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformWindows), "Show", false, &error, [](double, bool* stop) { *stop = true; }));
    EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorCancelled)) << error.description();
    EXPECT_FALSE(pf::fileExists(temp / "out" / "Show.exe"));
}

TEST_F(PortableExporterTest, WindowsProgressRisesToOneOverEveryStoredByteAndAStopPartWayLeavesNothing)
{
    storeMedia(kCDN + "big.bin", std::string(5 << 20, 'B'));
    addAsset("media/big.bin", kCDN + "big.bin", 3);
    storeMedia(kCDN + "small.bin", "S");
    addAsset("media/small.bin", kCDN + "small.bin", 3);
    // Zero stands for a run that is never stopped, and 3 for a stop requested from within the
    // third progress call.
    for (int stopAt : { 0, 3 }) {
        std::vector<double> seen;
        Error error;
        bool exported = run(*exporter(QVPortableKevraPlatformWindows), "Show", false, &error, [&](double fraction, bool* stop) {
            seen.push_back(fraction);
            *stop = stopAt > 0 && static_cast<int>(seen.size()) == stopAt;
        });
        // Equal neighbours are allowed, so progress may repeat a value but must not fall back.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (stopAt == 0) {
            ASSERT_TRUE(exported) << error.description();
            EXPECT_GE(seen.size(), 5u) << "one call a chunk at least";
            EXPECT_DOUBLE_EQ(seen.back(), 1.0);
            auto entries = windowsEntries(temp / "out" / "Show.exe");
            EXPECT_EQ(entries["contents.portable/media/big.bin"].size(), 5u << 20);
            EXPECT_EQ(entries["contents.portable/media/small.bin"], "S");
        } else {
            EXPECT_FALSE(exported);
            // The call that raises the flag must be the last one: with a stop at 3, exactly three
            // fractions have been seen.
            EXPECT_EQ(static_cast<int>(seen.size()), stopAt) << "nothing is reported after the stop";
            EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorCancelled)) << error.description();
            EXPECT_FALSE(pf::fileExists(temp / "out" / "Show.exe"));
        }
        (void)pf::removeItem(temp / "out" / "Show.exe");
    }
}

TEST_F(PortableExporterTest, AFailedExportKeepsWhatWasAtTheTargetAndLeavesNothingBesideIt)
{
    // 300 KiB of media lies above the 100 KiB limit set below and so makes the write fail part
    // way, for either platform.
    storeMedia(kCDN + "clip.bin", std::string(300 * 1024, 'M'));
    addAsset("media/clip.bin", kCDN + "clip.bin", 3);
    for (auto platform : { QVPortableKevraPlatformMac, QVPortableKevraPlatformWindows }) {
        const std::string name = platform == QVPortableKevraPlatformMac ? "Show.zip" : "Show.exe";
        SCOPED_TRACE(name);
        const auto target = temp / "out" / name;
        const auto outFolder = temp / "out";
        // Compares the folder's whole listing with the one expected name, so a partial or
        // temporary file left beside the target fails the check too.
        auto onlyTheTargetIsThere = [&] {
            auto names = pf::contentsOfDirectory(outFolder);
            return names && *names == std::vector<std::string> { name };
        };

        // The package outgrows the room left.
        ASSERT_TRUE(pf::writeFile(target, "an older package"));
        Error error;
        {
            testing::support::FileSizeLimit full(100 * 1024);
            // Without an active limit the export would simply succeed, so this is asserted before
            // the failure is expected. The limit ends with the block and does not affect the later
            // steps.
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(run(*exporter(platform), "Show", false, &error));
        }
        EXPECT_EQ(testing::support::fileContents(target), "an older package");
        EXPECT_TRUE(onlyTheTargetIsThere());

        // A folder of that name is never replaced by the package.
        ASSERT_TRUE(pf::removeItem(target));
        // The target is now a folder with a file in it. The export has to end with a pack error
        // and leave the folder and its content as they were.
        ASSERT_TRUE(pf::createDirectory(target));
        ASSERT_TRUE(pf::writeFile(target / "keep.txt", "mine"));
        // Clears the error of the limited run, so the code checked below can only come from this
        // one.
        error = Error();
        EXPECT_FALSE(run(*exporter(platform), "Show", false, &error));
        EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorPack)) << error.description();
        EXPECT_EQ(testing::support::fileContents(target / "keep.txt"), "mine");
        EXPECT_TRUE(onlyTheTargetIsThere());

        // Once there is room, the package replaces the old one.
        ASSERT_TRUE(pf::removeItem(target));
        ASSERT_TRUE(pf::writeFile(target, "an older package"));
        ASSERT_TRUE(run(*exporter(platform), "Show", false, &error)) << error.description();
        EXPECT_NE(testing::support::fileContents(target), "an older package");
        EXPECT_TRUE(onlyTheTargetIsThere());
        ASSERT_TRUE(pf::removeItem(target));
    }
}

// The archive's temporary file holds only the entries' bytes, so a limit one byte short of the
// whole package fails where the archive is written behind the module, at its last bytes.
TEST_F(PortableExporterTest, AWindowsPackageThatCannotTakeItsLastByteFailsAndLeavesNothing)
{
    storeMedia(kCDN + "clip.bin", std::string(300 * 1024, 'M'));
    addAsset("media/clip.bin", kCDN + "clip.bin", 3);
    const auto outFolder = temp / "out";
    Error error;
    // A first export without a limit measures the package. The next one has the same length
    // although its export_id differs, because the identifier keeps its 36 characters and the
    // entries are stored uncompressed.
    ASSERT_TRUE(run(*exporter(QVPortableKevraPlatformWindows), "Whole", false, &error)) << error.description();
    const auto whole = std::filesystem::file_size(outFolder / "Whole.exe");
    ASSERT_TRUE(pf::removeItem(outFolder / "Whole.exe"));
    {
        // With the largest allowed file one byte below the full size, the module, the
        // configuration and nearly the whole archive still fit, and the write fails at the end.
        testing::support::FileSizeLimit limit(whole - 1);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(run(*exporter(QVPortableKevraPlatformWindows), "Show", false, &error));
    }
    EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorPack)) << error.description();
    // This is the system's text for exceeding the file size limit. Finding it shows that the cause
    // of the failed write reaches the caller in the description.
    EXPECT_NE(error.description().find("File too large"), std::string::npos) << error.description();
    auto names = pf::contentsOfDirectory(outFolder);
    ASSERT_TRUE(names);
    // The folder was emptied before the limited run, so anything listed here was left by the
    // failed export.
    EXPECT_TRUE(names->empty()) << names->front();
}

TEST(PortableBundleExtension, TheFirstDocumentTypeWhoseFirstContentTypeHasThePrefixGivesItsFirstExtension)
{
    auto type = [](std::vector<std::string> contentTypes, std::vector<std::string> extensions) {
        PropertyArray c(contentTypes.begin(), contentTypes.end());
        PropertyArray e(extensions.begin(), extensions.end());
        return PropertyValue(PropertyDictionary { { "LSItemContentTypes", c }, { "CFBundleTypeExtensions", e } });
    };
    // The first type has a matching identifier, but in second place, so it is passed over. The
    // second type matches with its first identifier and gives kp, its first extension. The third
    // would match as well but comes too late.
    PropertyDictionary info { { "CFBundleDocumentTypes",
        PropertyArray { type({ "public.data", "com.kevra.portable.kevra" }, { "nope" }), type({ "com.kevra.portable.kevra" }, { "kp", "kp2" }),
            type({ "com.kevra.portable.other" }, { "later" }) } } };
    EXPECT_EQ(QVPortableKevraExporter::macPortableBundleExtensionFromInfoDictionary(info, "com.kevra.portable"), "kp");
    EXPECT_EQ(QVPortableKevraExporter::macPortableBundleExtensionFromInfoDictionary(info, "org.other"), std::nullopt);
    // An empty dictionary gives no extension instead of failing, the same answer as for a prefix
    // that no type has.
    EXPECT_EQ(QVPortableKevraExporter::macPortableBundleExtensionFromInfoDictionary({}, "com.kevra.portable"), std::nullopt);
}

// Runs exports as queued jobs. Hook callbacks and progress values are written into one list in the
// order they arrive, so a test can compare the whole course of a job with the events it expects.
class PortableExportJobTest : public PortableExporterTest {
protected:
    void SetUp() override
    {
        PortableExporterTest::SetUp();
        auto c = collaborators();
        factory = QVPortableExportOperationFactory::create(c, settings);
        jobs = QVKevraIOManager::create({ factory });
        // Registers one callback for each of the four outcomes of a job's life and keeps the
        // tokens, since the hook registry outlives the test.
        for (const char* point : { QVPortableExportOperationFactory::kDidStartHook, QVPortableExportOperationFactory::kDidFinishHook,
                 QVPortableExportOperationFactory::kDidFailHook, QVPortableExportOperationFactory::kDidCancelHook })
            tokens.push_back(platform::base::hooks().after(point, [this, point](const platform::base::HookArguments& arguments) {
                std::lock_guard guard(lock);
                // Keeps the part of the hook name after the first dot and adds the platform's
                // number, which gives entries such as didStart 1 for Windows and didFail 0 for
                // Mac.
                events.push_back(std::string(point).substr(std::string(point).find('.') + 1) + " "
                    + std::to_string(std::any_cast<QVPortableKevraPlatform>(arguments.at(1))));
            }));
    }
    void TearDown() override
    {
        // The callbacks hold a pointer to this fixture, so they are removed before anything is
        // torn down. A hook fired later would otherwise write into a destroyed object.
        for (auto token : tokens)
            platform::base::hooks().remove(token);
        PortableExporterTest::TearDown();
    }
    // The job's signal ends as the job reports; its finish event and export state follow.
    ::Outcome<float> runJob(const std::shared_ptr<QVPortableExportOperation>& operation, std::function<void(float)> onProgress = nullptr)
    {
        auto progress = jobs->enqueueOperation(operation);
        auto watching = progress.subscribe([this, onProgress](const float& value) {
            {
                // The lock is released before onProgress is called. That callback may cancel the
                // job, and a cancel hook running on the same thread would then wait for this mutex
                // forever.
                std::lock_guard guard(lock);
                events.push_back("progress");
            }
            if (onProgress)
                onProgress(value);
        });
        auto outcome = receive(progress);
        EXPECT_TRUE(testing::support::runMainUntil([&] { return library->recordedExportStates().size() == 2 && operation->isFinished(); }));
        watching.dispose();
        return outcome;
    }
    // Collapses neighbouring repeats, because the number of progress reports depends on the size
    // of the data. For instance didStart 1, progress, progress, didFinish 1 becomes three entries.
    std::vector<std::string> seenEvents()
    {
        std::lock_guard guard(lock);
        std::vector<std::string> unique;
        for (const auto& e : events)
            if (unique.empty() || unique.back() != e)
                unique.push_back(e);
        return unique;
    }

    std::shared_ptr<QVPortableExportOperationFactory> factory;
    std::shared_ptr<QVKevraIOManager> jobs;
    std::vector<platform::base::HookToken> tokens;
    // Guards events, which the hook callbacks and the progress subscription fill while the test
    // may be reading it.
    std::mutex lock;
    std::vector<std::string> events;
};

TEST_F(PortableExportJobTest, ASuccessfulJobStartsReportsProgressFinishesAndHoldsExportStateThreeMeanwhile)
{
    storeMedia(kCDN + "photo.jpg", "JPEG");
    addAsset("media/photo.jpg", kCDN + "photo.jpg", 3);
    auto operation = factory->portableExportOperationForKevra(*kevra, QVPortableKevraPlatformWindows, URL::fileURL(temp / "out" / "Show"), false);
    auto outcome = runJob(operation);
    EXPECT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(seenEvents(), (std::vector<std::string> { "didStart 1", "progress", "didFinish 1" }));
    // State 3 is set while the job runs and 0 once it is over, both under the kevra's local
    // identifier. A missing second entry would leave the kevra marked as being exported.
    EXPECT_EQ(library->recordedExportStates(), (std::vector<std::pair<std::string, unsigned>> { { "L1", 3 }, { "L1", 0 } }));
    // The operation keeps the URL without an extension, although the file on disk is Show.exe.
    EXPECT_EQ(operation->url(), URL::fileURL(temp / "out" / "Show")) << "the target as requested";
    EXPECT_TRUE(pf::fileExists(temp / "out" / "Show.exe"));
    EXPECT_FLOAT_EQ(operation->progress(), 1.0f);
}

TEST_F(PortableExportJobTest, AnExportThatFailsAfterACancelRequestIsReportedAsCancelledWhateverItsError)
{
    storeMedia(kCDN + "big.bin", std::string(8 << 20, 'B'));
    addAsset("media/big.bin", kCDN + "big.bin", 3);
    auto cancelled = factory->portableExportOperationForKevra(*kevra, QVPortableKevraPlatformMac, URL::fileURL(temp / "out" / "Show"), false);
    // Cancels from within the progress callback, so the request comes while the export is under
    // way. Further progress calls repeat it without harm to the result.
    auto outcome = runJob(cancelled, [cancelled](float) { cancelled->cancel(); });
    EXPECT_TRUE(outcome.completed) << "a cancelled job completes its signal";
    EXPECT_FALSE(cancelled->error());
    // Progress may or may not be followed by more progress before the job stops, so just the last
    // event is compared.
    EXPECT_EQ(seenEvents().back(), "didCancel 0");
    EXPECT_EQ(library->recordedExportStates().back(), (std::pair<std::string, unsigned>("L1", 0)));

    // Asked to stop while it opens the document, the job then fails for a missing asset: the
    // cancel request decides how it ends.
    {
        std::lock_guard guard(lock);
        events.clear();
    }
    // Emptied because runJob waits for exactly two states. With the two of the first job still in
    // the list, its condition could not be met by the second.
    library->exportStates.clear();
    // The new document no longer lists the large medium, which leaves the missing asset as the
    // reason for the failure.
    documents->document = std::make_shared<FakeDocument>();
    addAsset("media/gone.png", service->baseURL() + "/files/gone.png", 3);
    auto failing = factory->portableExportOperationForKevra(*kevra, QVPortableKevraPlatformMac, URL::fileURL(temp / "out" / "Lost"), false);
    // Held weakly: the documents are the operation's own collaborator.
    std::weak_ptr<QVPortableExportOperation> weakFailing = failing;
    documents->onOpen = [weakFailing] {
        if (auto operation = weakFailing.lock())
            operation->cancel();
    };
    outcome = runJob(failing);
    EXPECT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description() : "");
    EXPECT_FALSE(failing->error());
    // No progress appears between start and cancel, and no didFail either: the request made while
    // opening the document outweighs the missing asset error.
    EXPECT_EQ(seenEvents(), (std::vector<std::string> { "didStart 0", "didCancel 0" }));
    EXPECT_EQ(library->recordedExportStates().back(), (std::pair<std::string, unsigned>("L1", 0)));
}

// The viewer core's reader stands in for the fake document: the exporter packages what the
// viewer lists of the kevra, fetched from the service's media routes.
class ViewerDocumentExportTest : public PortableExporterTest {
protected:
    // The classic converter needs the JavaScript engine: this one answers the viewer's XML.
    class FixedConverter final : public QVXMLConverter {
    public:
        explicit FixedConverter(std::string xml) : m_xml(std::move(xml)) { }
        // The input is ignored and the text given at construction returned, so a test decides
        // exactly which XML the viewer reads and the package contains.
        std::optional<std::string> convertXMLString(std::string_view, Error*) override { return m_xml; }

    private:
        std::string m_xml;
    };

    std::vector<testing::service::RouteTable> routeTables() const override { return { testing::service::assetRoutes() }; }

    // Starts from the fixture's collaborators and replaces two of them, the converter and the
    // document factory. Storage, downloads and archiving stay as in the other tests.
    std::shared_ptr<QVPortableKevraExporter> viewerExporter(const std::string& xml)
    {
        auto c = collaborators();
        c.xmlConverter = std::make_shared<FixedConverter>(xml);
        c.documentFactory = std::make_shared<QVKevraDocumentFactory>();
        return std::make_shared<QVPortableKevraExporter>(QVPortableKevraPlatformMac, c, settings);
    }
    static std::string kevraXML(const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra>" + body + "</kevra>";
    }
    // Builds the smallest image element these tests need. The one id serves as the element's and
    // as the online asset's identifier, so two images need different ids to count as separate
    // assets.
    static std::string image(const std::string& id, const std::string& url)
    {
        return "<zImage><id><string value=\"" + id + "\"/></id><onlineAssetId><string value=\"" + id + "\"/></onlineAssetId>"
            + "<onlineAssetUrl><string value=\"" + url + "\"/></onlineAssetUrl></zImage>";
    }
    // Gives a plain http address on purpose of the tests that expect an https fetch: the scheme
    // has to be changed on the way from the XML to the download.
    std::string plainMedia(const std::string& copy, const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(service->port()) + "/media/" + copy + "/" + name;
    }
};

TEST_F(ViewerDocumentExportTest, AKevraIsPackagedWithTheMediaTheViewerListsFetchedOverHTTPS)
{
    auto stored = "https://127.0.0.1:" + std::to_string(service->port()) + "/media/cdn/chart.png";
    // Stored under the https form, while the XML lists the same chart with http. The lookup
    // succeeds only if the URL is changed to https first, and STORED in the package shows that it
    // was.
    storeMedia(stored, "STORED");
    auto xml = kevraXML("<zObjects><array>" + image("photo", plainMedia("origin", "photo.jpg")) + image("chart", plainMedia("cdn", "chart.png"))
        + "</array></zObjects>");
    Error error;
    ASSERT_TRUE(run(*viewerExporter(xml), "Show", false, &error)) << error.description();

    // The stored one is copied, the other fetched from the origin over HTTPS; each lands in the
    // folder the viewer looks in, below the package's XML.
    const std::string content = "Portable Kevra/Kevra.kevraportable/";
    auto entries = entriesOf(*qv_zipArchiver(), temp / "out" / "Show.zip");
    std::map<std::string, std::string> images;
    for (const auto& [name, bytes] : entries)
        if (name.rfind(content + "images/", 0) == 0)
            images[name.substr(content.size())] = bytes;
    // The map is sorted by name, so images/chart comes first and images/photo last. Only the
    // beginnings of the names are compared below, as the rest is chosen by the viewer.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images.begin()->first.rfind("images/chart", 0), 0u) << images.begin()->first;
    EXPECT_EQ(images.begin()->second, "STORED");
    EXPECT_EQ(images.rbegin()->first.rfind("images/photo", 0), 0u) << images.rbegin()->first;
    // The answer names the copy and the file that were requested, which shows that the photo came
    // from the origin route and not from the storage.
    EXPECT_EQ(images.rbegin()->second, "origin:photo.jpg");
    EXPECT_EQ(entries[content + "kevra.xml"], xml);
    EXPECT_FALSE(descriptorIn(entries[content + "kevra.json"])["has_missing_assets"].asBool());
}

TEST_F(ViewerDocumentExportTest, AnXMLTheViewerCannotReadOrModelIsNeverExported)
{
    // The three texts fail at different depths: an XML that ends with open elements, a text that
    // is no XML, and a well-formed document with an element the viewer has no model for. They
    // share one error code, so a caller cannot tell them apart by it.
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        { "malformed", "<?xml version=\"1.0\"?><kevra><zObjects>" },
        { "not XML", "just some notes" },
        { "newer schema", kevraXML("<zObjects><array><zHologram><id><string value=\"h\"/></id></zHologram></array></zObjects>") },
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(run(*viewerExporter(c.xml), "Show", false, &error)) << c.what;
        EXPECT_TRUE(error.matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorUnsupportedXML)) << c.what << ": " << error.description();
        EXPECT_FALSE(pf::fileExists(temp / "out" / "Show.zip")) << c.what;
    }
}

} // namespace
