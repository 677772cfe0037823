#pragma once

#include <platform/foundation/bundle.h>

#include <testing/support/temp_dir.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A bundle of the application's converter script beside a parser script of the test's own,
// for the answers the real scripts never give.
class KDOMScriptBundle final {
public:
    explicit KDOMScriptBundle(const std::string& parserScript, bool withConverter = true)
    {
        if (withConverter)
            std::filesystem::copy_file(std::filesystem::path(KEVRA_SOURCE_DIR) / "resources/kdom-converter-app.js", m_dir / "kdom-converter-app.js");
        if (!parserScript.empty())
            std::ofstream(m_dir / "kdom-parser.js") << parserScript;
        m_bundle = platform::foundation::Bundle::create(m_dir.path());
    }
    std::shared_ptr<platform::foundation::Bundle> bundle() const { return m_bundle; }
    // Replaces the converter script with the given text.
    void setConverterScript(const std::string& script)
    {
        std::ofstream(m_dir / "kdom-converter-app.js", std::ios::trunc) << script;
    }

private:
    testing::support::TempDir m_dir;
    std::shared_ptr<platform::foundation::Bundle> m_bundle;
};
