/*
 * Builds the error values of the migration and translates between them and the general `Error`
 * type. Static factories fix a case and fill just the fields that case uses; `description()` later
 * picks the fields by the same case, and `platformError()` reduces the value to a domain and code.
 * Separately, two free functions build errors in the manager's domain, and `kevraFolderURL` reads
 * back the folder that one of them stored, which is how a failed folder can be identified by the
 * receiver of an error.
 */
#include <app/migration/migration_error.h>

#include <any>

using platform::base::Error;
using platform::foundation::URL;

namespace {

// The empty text is reached only by a value outside the listed cases, so a new case needs its line
// here to show up in `description()`.
const char* caseName(QVMigrationError::Case kind)
{
    switch (kind) {
    case QVMigrationError::Case::CorruptedKevraDescriptor: return "CorruptedKevraDescriptor";
    case QVMigrationError::Case::MissingKvbDescriptor: return "MissingKvbDescriptor";
    case QVMigrationError::Case::InvalidKvbDescriptor: return "InvalidKvbDescriptor";
    case QVMigrationError::Case::DescriptorSaveFailure: return "DescriptorSaveFailure";
    case QVMigrationError::Case::KvbArchivingError: return "KvbArchivingError";
    case QVMigrationError::Case::MissingOrInvalidUserName: return "MissingOrInvalidUserName";
    case QVMigrationError::Case::Unexpected: return "Unexpected";
    }
    return "";
}

// Escapes quotes and backslashes so the end of a value stays recognisable: `a"b` becomes `"a\"b"`.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace

QVMigrationError QVMigrationError::corruptedKevraDescriptor(std::string descriptorPath)
{
    QVMigrationError e(Case::CorruptedKevraDescriptor);
    e.m_path = std::move(descriptorPath);
    return e;
}

QVMigrationError QVMigrationError::missingKvbDescriptor(std::string descriptorPath)
{
    QVMigrationError e(Case::MissingKvbDescriptor);
    e.m_path = std::move(descriptorPath);
    return e;
}

QVMigrationError QVMigrationError::invalidKvbDescriptor(std::string descriptorPath)
{
    QVMigrationError e(Case::InvalidKvbDescriptor);
    e.m_path = std::move(descriptorPath);
    return e;
}

// `m_path` holds the bundle folder here, not the descriptor file; `description()` labels it
// accordingly.
QVMigrationError QVMigrationError::descriptorSaveFailure(std::string kvbBundlePath)
{
    QVMigrationError e(Case::DescriptorSaveFailure);
    e.m_path = std::move(kvbBundlePath);
    return e;
}

QVMigrationError QVMigrationError::kvbArchivingError(std::string kvbBundlePath, Error error)
{
    QVMigrationError e(Case::KvbArchivingError);
    e.m_path = std::move(kvbBundlePath);
    e.m_error = std::move(error);
    return e;
}

QVMigrationError QVMigrationError::missingOrInvalidUserName(std::string expected, std::optional<std::string> found)
{
    QVMigrationError e(Case::MissingOrInvalidUserName);
    e.m_expected = std::move(expected);
    e.m_found = std::move(found);
    return e;
}

QVMigrationError QVMigrationError::unexpected(Error error)
{
    QVMigrationError e(Case::Unexpected);
    e.m_error = std::move(error);
    return e;
}

// Gives the case name with its fields in brackets. Expected `ann` with nothing found gives
// `MissingOrInvalidUserName(expected: "ann", found: nil)`; a found but empty name shows as `""`
// instead.
std::string QVMigrationError::description() const
{
    std::string fields;
    switch (m_case) {
    case Case::CorruptedKevraDescriptor:
    case Case::MissingKvbDescriptor:
    case Case::InvalidKvbDescriptor: fields = "descriptorPath: " + quoted(m_path); break;
    case Case::DescriptorSaveFailure: fields = "kvbBundlePath: " + quoted(m_path); break;
    case Case::KvbArchivingError: fields = "kvbBundlePath: " + quoted(m_path) + ", error: " + (m_error ? m_error->description() : ""); break;
    case Case::MissingOrInvalidUserName:
        fields = "expected: " + quoted(m_expected) + ", found: " + (m_found ? quoted(*m_found) : std::string("nil"));
        break;
    case Case::Unexpected: fields = "e: " + (m_error ? m_error->description() : ""); break;
    }
    return std::string(caseName(m_case)) + "(" + fields + ")";
}

// The code is the numeric value of the case, so reordering the enum changes it. Paths, names and
// the nested error are not passed on.
Error QVMigrationError::platformError() const
{
    return Error(kQVMigrationErrorDomain, static_cast<long>(m_case));
}

Error migrationErrorWithKevraFolderURL(const URL& folder)
{
    return Error(QVQD5MigrationManagerErrorDomain, -1, { { QVKevraFolderURLKey, std::any(folder) } });
}

Error migrationErrorWithDescription(const std::string& description)
{
    return Error(QVQD5MigrationManagerErrorDomain, -1, { { platform::base::kLocalizedDescriptionKey, description } });
}

// Yields nothing when the key is absent, when its value is not held as `std::any`, or when that
// holds another type. The pointer form of `any_cast` returns null on a mismatch instead of
// throwing.
std::optional<URL> kevraFolderURL(const Error& error)
{
    const auto* value = error.value(QVKevraFolderURLKey);
    if (!value)
        return std::nullopt;
    const auto* any = std::get_if<std::any>(value);
    if (!any)
        return std::nullopt;
    if (const auto* url = std::any_cast<URL>(any))
        return *url;
    return std::nullopt;
}
