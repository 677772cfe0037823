/*
 * Lets storage tests work inside a temporary directory and tell a file swapped in by rename from
 * one rewritten in place.
 */
#pragma once

#include <app/library/kevra_storage_utils.h>

#include <app/foundation/environment/path_locator.h>

#include <platform/foundation/files.h>
#include <testing/foundation/log_capture.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

class StorageTest : public ::testing::Test {
protected:
    std::filesystem::path root() const { return temp / "user" / "content"; }
    std::filesystem::path document(const std::string& storageID) const { return root() / storageID / "kevra"; }

    // Must stay declared ahead of storage: members are initialised in declaration order, and
    // storage's initialiser calls root(), which reads temp.
    testing::support::TempDir temp;
    std::shared_ptr<QVFileManager> fileManager = QVFileManager::defaultManager();
    std::shared_ptr<QVKevraStorageUtils> storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root()), fileManager);
};

// Whether `file` was replaced by a rename rather than rewritten in place: a second name for
// the old file keeps the old bytes.
inline bool replacedWhole(const std::filesystem::path& file, const std::function<void()>& write)
{
    // A hard link cannot cross file systems, so it is made right beside the file.
    auto link = file.parent_path() / ".old-link";
    std::filesystem::create_hard_link(file, link);
    auto bytes = [](const std::filesystem::path& p) {
        auto read = platform::foundation::readFile(p);
        return read ? *read : platform::foundation::Data {};
    };
    auto before = bytes(link);
    write();
    // An in-place rewrite changes the bytes under both names and fails the first test; writing
    // identical bytes fails the second.
    bool kept = bytes(link) == before && bytes(file) != before;
    std::filesystem::remove(link);
    return kept;
}
