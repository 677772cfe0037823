#pragma once

#include <app/library/folder.h>

#include <optional>
#include <string>

// The name and UUID a folder line carries: those of the folder's server description. A
// folder without either gives no line.
struct QVFolderLineValues {
    std::string name;
    std::string uuid;

    static std::optional<QVFolderLineValues> of(const QVFolder& folder)
    {
        const auto& remote = folder.remoteFolder();
        if (!remote || !remote->name() || !remote->uuid())
            return std::nullopt;
        return QVFolderLineValues { *remote->name(), *remote->uuid() };
    }
};
