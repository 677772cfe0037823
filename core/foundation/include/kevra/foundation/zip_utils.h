#pragma once

#include <kevra/foundation/path.h>

#include <vector>

namespace kevra {

class FileSystem;

// Flat zip archives of stored entries, and their extraction. Paths resolve through the
// process's file system unless one is given.
class ZipUtils final {
public:
    // One stored entry per file, named by the file's name alone, in the list's order.
    // False, with no archive left behind, when any file is missing or cannot be added
    // (a name with ':' or '\', or a name already in the archive).
    static bool FlatZip(const std::vector<Path>& files, const Path& archive);
    // True when at least one file was extracted and no step failed. Entries that would land
    // outside `directory` (a ".." component, an absolute name, a symbolic link, or a path
    // through a symbolic link already in `directory`) are refused.
    static bool Unzip(const Path& archive, const Path& directory);

    // The same through a given file system instead of the process's.
    static bool FlatZip(FileSystem& fs, const std::vector<Path>& files, const Path& archive);
    static bool Unzip(FileSystem& fs, const Path& archive, const Path& directory);
};

} // namespace kevra
