#pragma once

#include <platform/reactive/signal.h>

#include <filesystem>
#include <string>
#include <vector>

// Makes the font files a document names present, downloading the missing ones: what jobs
// outside the editor (an import) need of the font manager.
class QVFontAvailabilityProtocol {
public:
    virtual ~QVFontAvailabilityProtocol() = default;
    // The local files of the fonts; with `ignoringErrors` a font that cannot be had is left out.
    virtual platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& fileNames,
        bool ignoringErrors) = 0;
};
