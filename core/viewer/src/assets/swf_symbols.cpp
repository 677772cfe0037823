/*
 * Answers whether an id belongs to a fixed set of symbol movies. The constructor merges both
 * tables once into a sorted list without duplicates, which HasId then searches by halving.
 */
#include <kevra/viewer/assets/swf_symbols.h>

#include <algorithm>
#include <sstream>

namespace kevra::viewer {

namespace {
constexpr uint32_t BUILT_IN_IDS[] = {
#include "swf_symbol_ids.inc"
};

// Symbol movies the service added after the table was made.
constexpr uint32_t ADDED_IDS[] = { 930822991u, 947102593u };
} // namespace

const SwfSymbols& SwfSymbols::GetInstance()
{
    static const SwfSymbols instance;
    return instance;
}

SwfSymbols::SwfSymbols()
{
    m_ids.assign(std::begin(BUILT_IN_IDS), std::end(BUILT_IN_IDS));
    m_ids.insert(m_ids.end(), std::begin(ADDED_IDS), std::end(ADDED_IDS));
    std::sort(m_ids.begin(), m_ids.end());
    m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
}

bool SwfSymbols::HasId(const std::string& id) const
{
    std::istringstream in(id);
    uint32_t value = 0;
    in >> value;
    // Text with no leading number, or one too large for 32 bits, is looked up as 0.
    if (in.fail())
        value = 0;
    auto found = std::lower_bound(m_ids.begin(), m_ids.end(), value);
    return found != m_ids.end() && *found == value;
}

} // namespace kevra::viewer
