#pragma once

#include <platform/base/error.h>
#include <platform/base/expected.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kevra::transfer {

// One file of a package's payload: its name in the archive and where its bytes lie.
struct PayloadFile {
    std::string name;
    std::filesystem::path source;
    std::uint64_t size = 0;
    unsigned mode = 0644;
    time_t mtime = 0;
};

// The bytes the player archive's entries hold, read from its headers; fails when the
// archive does not open or is damaged.
Expected<std::uint64_t> playerArchiveContentSize(const std::filesystem::path& playerArchive);

// Why a payload write stopped.
enum class PayloadFailure {
    cancelled, // the progress block asked to stop
    read,      // a file's bytes could not be read
    write,     // the player archive or the new archive failed
};

struct PayloadError {
    PayloadFailure failure;
    Error error;
};

// Called with the payload bytes stored so far after every chunk; setting the flag stops.
using PayloadProgress = std::function<void(std::uint64_t bytesStored, bool* stop)>;

// Writes one stored 7z at the descriptor's current position: every entry of the player
// archive in its order, then the files in theirs. Each byte is read once from where it lies
// and written once into the archive, so nothing is staged beside it.
std::optional<PayloadError> writeStoredPayload(int fd, const std::filesystem::path& playerArchive, const std::vector<PayloadFile>& files,
    const PayloadProgress& progress);

} // namespace kevra::transfer
