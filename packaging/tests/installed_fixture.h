#pragma once

// What the installed-Kevra tests share: the prefix the fixture test installed into, the
// desktop's view of it (XDG folders), the commands run against it and a kvb bundle to open.
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace installed {

namespace fs = std::filesystem;

inline const fs::path kPrefix = KEVRA_INSTALLED_PREFIX;
inline const std::string kAppID = "com.kevra.Kevra";
inline const std::string kKvbType = "application/x-kevra-kvb";

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int status = -1;
    std::string output; // standard output and error, in order
};

// `words` run through the shell with only `environment` ("NAME=value" each) and a PATH that
// finds the installed launcher first.
inline Ran run(const std::vector<std::string>& words, const std::vector<std::string>& environment)
{
    std::string command = "env -i " + quoted("PATH=" + (kPrefix / "bin").string() + ":/usr/local/bin:/usr/bin:/bin");
    for (const auto& variable : environment)
        command += " " + quoted(variable);
    for (const auto& word : words)
        command += " " + quoted(word);
    command += " 2>&1";
    Ran ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.output.append(buffer, got);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// A user's desktop session that sees the installed prefix: its data folders first, the
// system's after, a home of the test's own; xdg-utils asks GLib's tools, as on GNOME, Xfce,
// MATE, Cinnamon or LXDE (with no desktop named it falls back to file(1), which knows no
// type but the system's).
inline std::vector<std::string> desktopSession(const fs::path& home)
{
    return { "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_DIRS=" + (kPrefix / "share").string() + ":/usr/share",
        "XDG_CURRENT_DESKTOP=GNOME", "LANG=C.UTF-8" };
}

// A kvb bundle as the program saves one: a zip of stored entries under "kevra/", the
// descriptor first.
inline bool writeKvb(const fs::path& file, const std::string& descriptor = R"({"title":"Saved","localID":"a1"})")
{
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    static const std::string xml = "<kevra/>", preview = "PNG";
    bool ok = true;
    for (const auto& [name, text] : { std::pair { "kevra/descriptor.json", &descriptor }, std::pair { "kevra/content.xml", &xml },
             std::pair { "kevra/preview.png", &preview } }) {
        zip_source_t* source = zip_source_buffer(archive, text->data(), text->size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) : -1;
        ok = ok && index >= 0 && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
    }
    return zip_close(archive) == 0 && ok;
}

} // namespace installed
