/*
 * Supplies the viewer application's tests with documents, a window, downloads and a file system
 * that need no screen or network. The builders return XML text, which ParseDocument turns into a
 * Document that a canvas can open. HeldDownloads passes a request from held to finished when a
 * test calls FinishOne, and ProcessCompletedDownloads then runs its callback. AppFixture points
 * the global file system at temporary folders for the length of one test.
 */
#pragma once

#include "content_fixture.h"

#include <core/kdom/xml/deserialize.h>
#include <kevra/engine/download_manager.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/file_system.h>
#include <kevra/viewer/scene/document.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

inline std::string Kevra(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra>" + body + "</kevra>"; }

// The outer element is the property and the inner one carries its value, so the same name appears
// twice. The ratio is text such as "16:9", or "off".
inline std::string AspectRatio(const char* ratio)
{
    return std::string("<aspectRatio><aspectRatio value=\"") + ratio + "\"/></aspectRatio>";
}

// Two squares and a path of two steps over them, the second with one action.
inline std::string Squares(const std::string& extra = {})
{
    // The extra text goes ahead of the path, as a sibling of it. The path gives the positions (0,
    // 0), (1, 0) and (1, 1), and the right square's offset of 400 is what the camera is checked
    // against.
    return Kevra(extra + R"(
  <path><array>
    <flyToObject><target><ref value="left"/></target></flyToObject>
    <flyToObject>
      <target><ref value="right"/></target>
      <actions><array><fadeInObject><target><ref value="left"/></target></fadeInObject></array></actions>
    </flyToObject>
  </array></path>
  <zObjects><array>
    <zSquare><id><string value="left"/></id><width><double value="100"/></width><height><double value="100"/></height></zSquare>
    <zSquare>
      <id><string value="right"/></id><width><double value="50"/></width><height><double value="50"/></height>
      <localToWorld><transform2D x="400" y="0" rotation="0" scale="1"/></localToWorld>
    </zSquare>
  </array></zObjects>)");
}

// `count` images that are fetched from the network.
inline std::string Images(int count)
{
    // Ids and asset names are numbered from 0, so a count of 2 gives img0 with photo0 and img1
    // with photo1, two separate assets. A count of 0 leaves the array empty.
    std::string objects;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        objects += "<zImage><id><string value=\"img" + n + "\"/></id><onlineAssetId><string value=\"photo" + n
            + "\"/></onlineAssetId><onlineAssetUrl><string value=\"https://m.example/photo" + n
            + ".jpg\"/></onlineAssetUrl><width><double value=\"64\"/></width><height><double value=\"64\"/></height><imageScaleX><double value=\"1\"/></imageScaleX><imageScaleY><double value=\"1\"/></imageScaleY></zImage>";
    }
    return Kevra("<zObjects><array>" + objects + "</array></zObjects>");
}

inline std::unique_ptr<kevra::viewer::Document> ParseDocument(const std::string& xml)
{
    tinykdom2::Kevra model;
    tinykdom2::xml::DeserializeResult result = tinykdom2::xml::Deserialize(xml, model);
    // EXPECT records a failure without stopping, so a Document is still built from whatever the
    // parser left in the model.
    EXPECT_FALSE(result.IsFailed() || result.IsUnknown()) << result.Message();
    return std::make_unique<kevra::viewer::Document>(std::move(model));
}

// A window of a fixed size that draws nowhere.
class TestWindow final : public kevra::platform::RenderWindow {
public:
    // With the default factor of 1 the point size and the pixel size are equal.
    TestWindow(int width, int height, float factor = 1.0f) : m_width(width), m_height(height), m_factor(factor) {}
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnResize(int width, int height) override { m_width = width, m_height = height; }
    float GetPointFactor() const override { return m_factor; }
    kevra::platform::Size GetPointSize() const override { return { m_width, m_height }; }
    kevra::platform::Size GetPixelSize() const override
    {
        // The cast drops the fraction: 101 points at a factor of 1.5 make 151 pixels.
        return { static_cast<int>(float(m_width) * m_factor), static_cast<int>(float(m_height) * m_factor) };
    }
    void Draw() override {}

private:
    int m_width;
    int m_height;
    float m_factor;
};

// Downloads that finish only when the test says so.
class HeldDownloads final : public kevra::DownloadManager {
public:
    void Init(bool) override {}
    // The item is stored as a copy and its callback is not run here, so a request stays pending
    // until FinishOne picks it.
    void DownloadFile(const kevra::DownloadItem& item) override { held.push_back(item); }
    void ProcessCompletedDownloads() override
    {
        std::vector<kevra::DownloadItem> done;
        // The list is emptied before the callbacks run, so a callback may add to finished without
        // disturbing this loop. Such an item waits for the next call.
        done.swap(finished);
        for (kevra::DownloadItem& item : done) {
            ++completed;
            if (item.callback)
                item.callback(item);
        }
    }
    kevra::DownloadStats GetStats() const override
    {
        // The total covers waiting, finished and completed items. After three requests and one
        // FinishOne it is 2 + 1 + 0 = 3, and it is still 3 once that item has been processed.
        return { static_cast<int32_t>(held.size() + finished.size()) + completed, completed, bytes };
    }
    // The next held download fails on the next frame (its file never arrives).
    void FinishOne()
    {
        // Takes the oldest request first. At least one must be held, since front() on an empty
        // vector is undefined.
        kevra::DownloadItem item = held.front();
        held.erase(held.begin());
        item.failed = true;
        finished.push_back(item);
    }

    std::vector<kevra::DownloadItem> held;
    std::vector<kevra::DownloadItem> finished;
    int32_t completed = 0;
    int64_t bytes = 0;
};

// The recording renderer in a begun frame, the file system's roots in a private folder.
class AppFixture : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        kevra::FileSystemPaths paths;
        paths.appRoot = (dir / "root").string();
        paths.resources = (dir / "resources").string();
        paths.documents = (dir / "documents").string();
        paths.appData = (dir / "appdata").string();
        paths.cache = (dir / "cache").string();
        paths.temporary = (dir / "tmp").string();
        // The folders are made before the file system is initialised with them.
        for (const char* name : { "root", "resources", "documents", "appdata", "cache", "tmp" })
            std::filesystem::create_directories(dir / name);
        kevra::FileSystem::Get().Init(paths);
        kevra::FileSystem::Get().SetDefaultPath(kevra::Path(kevra::NONE, (dir / "documents").string()));
    }
    void TearDown() override
    {
        // Shut down while the folders still exist: dir is a member, so it is destroyed after
        // TearDown has returned.
        kevra::FileSystem::Get().Shutdown();
        ContentFixture::TearDown();
    }

    testing::support::TempDir dir;
};

} // namespace apptest
