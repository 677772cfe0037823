#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kevra::viewer {

// The online ids of the service's shared symbol movies. Such movies are kept once in the
// shared folder instead of beside every document that shows them.
class SwfSymbols final {
public:
    static const SwfSymbols& GetInstance();

    // Reads the id as a decimal number the way a stream does (leading blanks skipped, up to
    // the first non-digit; no number reads as 0) and looks it up.
    bool HasId(const std::string& id) const;

    const std::vector<uint32_t>& GetIds() const { return m_ids; }

private:
    SwfSymbols();
    std::vector<uint32_t> m_ids; // ascending
};

} // namespace kevra::viewer
