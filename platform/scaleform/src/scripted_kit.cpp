/*
 * Serves movies from memory in place of files and counts how often each path is asked for.
 * Definitions are registered with AddMovie, and OpenMovie hands out that same shared object each
 * time, so later changes to it show in whatever is created from it.
 */
#include <platform/scaleform/scripted_kit.h>

namespace platform::scaleform {

std::shared_ptr<MovieDef> ScriptedKit::AddMovie(const std::string& path, const MovieDef::Header& header)
{
    auto def = std::make_shared<MovieDef>(path, header);
    m_movies[path] = def;
    return def;
}

MovieDef::Header ScriptedKit::MakeHeader(float width, float height, int frames, float rate)
{
    MovieDef::Header header;
    header.version = 10;
    header.frameRect = { 0, 0, width * 20.0f, height * 20.0f };
    header.frameCount = frames;
    header.frameRate = rate;
    return header;
}

std::shared_ptr<MovieDef> ScriptedKit::OpenMovie(const std::string& path)
{
    // Counted before the lookup, so requests for unknown paths are recorded too.
    ++m_opens[path];
    auto it = m_movies.find(path);
    return it == m_movies.end() ? nullptr : it->second;
}

int ScriptedKit::GetOpenCount(const std::string& path) const
{
    auto it = m_opens.find(path);
    return it == m_opens.end() ? 0 : it->second;
}

} // namespace platform::scaleform
