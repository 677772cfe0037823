#pragma once

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <optional>
#include <string>

inline constexpr const char* QVQD5MigrationManagerErrorDomain = "QVQD5MigrationManagerErrorDomain";
// A converted kevra folder's file URL (a platform::foundation::URL, held as std::any).
inline constexpr const char* QVKevraFolderURLKey = "QVKevraFolderURLKey";
// Where a `QVMigrationError` goes as a platform error: the module's name and the type's.
inline constexpr const char* kQVMigrationErrorDomain = "Kevra.QVMigrationError";

// What a step of the migration throws; its code as a platform error follows the case order.
class QVMigrationError final {
public:
    enum class Case {
        CorruptedKevraDescriptor,
        MissingKvbDescriptor,
        InvalidKvbDescriptor,
        DescriptorSaveFailure,
        KvbArchivingError,
        MissingOrInvalidUserName,
        Unexpected,
    };

    static QVMigrationError corruptedKevraDescriptor(std::string descriptorPath);
    static QVMigrationError missingKvbDescriptor(std::string descriptorPath);
    static QVMigrationError invalidKvbDescriptor(std::string descriptorPath);
    static QVMigrationError descriptorSaveFailure(std::string kvbBundlePath);
    static QVMigrationError kvbArchivingError(std::string kvbBundlePath, platform::base::Error error);
    static QVMigrationError missingOrInvalidUserName(std::string expected, std::optional<std::string> found);
    static QVMigrationError unexpected(platform::base::Error e);

    Case kind() const { return m_case; }
    // The case's name and its fields in parentheses: label, ": ", value; texts quoted with
    // '"' and '\' escaped, errors as their description.
    std::string description() const;
    // Domain "Kevra.QVMigrationError", the case's index as code, no user info.
    platform::base::Error platformError() const;

private:
    explicit QVMigrationError(Case kind) : m_case(kind) {}
    Case m_case;
    std::string m_path;
    std::string m_expected;
    std::optional<std::string> m_found;
    std::optional<platform::base::Error> m_error;
};

// Code -1 of the manager's domain with the folder under `QVKevraFolderURLKey`: its former
// folder is marked corrupted.
platform::base::Error migrationErrorWithKevraFolderURL(const platform::foundation::URL& kevraFolderURL);
// Code -1 of the manager's domain with the text as its localized description.
platform::base::Error migrationErrorWithDescription(const std::string& description);
// The URL under `QVKevraFolderURLKey`; none when there is none or it is not a URL.
std::optional<platform::foundation::URL> kevraFolderURL(const platform::base::Error& error);
