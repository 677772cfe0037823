#pragma once

#include <platform/scaleform/kit.h>

#include <map>
#include <memory>
#include <string>

// A kit for tests: movies are registered by path with the header and display list the
// test wants, and the test moves their loading frames on.
namespace platform::scaleform {

class ScriptedKit final : public FileOpener {
public:
    // The definition the path opens as; the loading frame starts at 0.
    std::shared_ptr<MovieDef> AddMovie(const std::string& path, const MovieDef::Header& header);
    // A header of width × height pixels with frame count and rate.
    static MovieDef::Header MakeHeader(float width, float height, int frames, float rate);

    std::shared_ptr<MovieDef> OpenMovie(const std::string& path) override;
    int GetOpenCount(const std::string& path) const;

private:
    std::map<std::string, std::shared_ptr<MovieDef>> m_movies;
    std::map<std::string, int> m_opens;
};

} // namespace platform::scaleform
