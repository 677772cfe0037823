/*
 * Stores text as code points with one style reference per character, plus a separate style that
 * applies while there are no characters. The references point into one process-wide cache that
 * keeps a single counted copy of equal styles. Constructors, Insert, Delete and Replace hold the
 * text and the reference list at the same length, so a position in one is valid in the other.
 * Edits clamp their ranges first, so a start or count past the end is cut down rather than
 * rejected. Copying a string adds counts in the cache, and destroying it gives them back.
 */
#include <kevra/text/styled_string.h>

#include <kevra/text/unicode_strings.h>

#include <utility>

namespace kevra {

// --- cache ---

StyledString::CharacterStyleCache::CharacterStyleCache()
{
    m_entries.max_load_factor(1.0f);
}

StyledString::CharacterStyleCache& StyledString::CharacterStyleCache::GetInstance()
{
    static CharacterStyleCache cache;
    return cache;
}

// Adds one count per call, whether the style was found or newly stored, and each count needs one
// matching Release. Callers keep the address of the returned key, so an entry has to stay in place
// until its last count is gone.
const CharacterStyleContainer& StyledString::CharacterStyleCache::Get(const CharacterStyleContainer& style)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(style);
    if (found != m_entries.end()) {
        ++found->second;
        return found->first;
    }
    // The unset fields get the fallback values: equal containers may hold anything there,
    // and the first one interned must not decide what every later reader sees.
    CharacterStyleContainer stored = CharacterStyleContainer::DEFAULT_FALLBACK;
    stored.Reset();
    stored = style.GetWithFallback(stored);
    stored.GetHash();
    return m_entries.emplace(std::move(stored), 1).first->first;
}

const CharacterStyleContainer& StyledString::CharacterStyleCache::Get(
    uint32_t color, const FontFaceId& face, float size, bool underline, bool url)
{
    return Get(CharacterStyleContainer(color, face, size, underline, url));
}

// The argument may be the stored key itself, as when a CharacterStyleRef passes *m_style, so it
// must not be read after the erase. With three counts, the third call removes the entry. A style
// that isn't in the cache is ignored.
void StyledString::CharacterStyleCache::Release(const CharacterStyleContainer& style)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(style);
    if (found == m_entries.end())
        return;
    if (--found->second == 0)
        m_entries.erase(found);
}

std::size_t StyledString::CharacterStyleCache::GetSize()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// --- references ---

StyledString::CharacterStyleRef::CharacterStyleRef(const CharacterStyleContainer& style)
    : m_style(&CharacterStyleCache::GetInstance().Get(style))
{
}

StyledString::CharacterStyleRef::CharacterStyleRef(const CharacterStyleRef& other)
    : m_style(&CharacterStyleCache::GetInstance().Get(*other.m_style))
{
}

// Takes over the other ref's count, so the cache isn't locked and the total stays the same. The
// source is left null: it can be destroyed or assigned to, but not copied from, since copying
// dereferences the pointer.
StyledString::CharacterStyleRef::CharacterStyleRef(CharacterStyleRef&& other) noexcept
    : m_style(std::exchange(other.m_style, nullptr))
{
}

StyledString::CharacterStyleRef& StyledString::CharacterStyleRef::operator=(const CharacterStyleRef& other)
{
    if (this == &other)
        return *this;
    // Acquired before the old style is released, so that this ref still holds its old style if Get
    // throws.
    const CharacterStyleContainer* acquired = &CharacterStyleCache::GetInstance().Get(*other.m_style);
    if (m_style)
        CharacterStyleCache::GetInstance().Release(*m_style);
    m_style = acquired;
    return *this;
}

StyledString::CharacterStyleRef& StyledString::CharacterStyleRef::operator=(CharacterStyleRef&& other) noexcept
{
    if (this == &other)
        return *this;
    if (m_style)
        CharacterStyleCache::GetInstance().Release(*m_style);
    m_style = std::exchange(other.m_style, nullptr);
    return *this;
}

StyledString::CharacterStyleRef::~CharacterStyleRef()
{
    if (m_style)
        CharacterStyleCache::GetInstance().Release(*m_style);
}

std::size_t StyledString::CharacterStyleRef::GetCacheSize()
{
    return CharacterStyleCache::GetInstance().GetSize();
}

// --- construction ---

StyledString::StyledString() : m_emptyStyle(CharacterStyleContainer::EMPTY) {}

StyledString::StyledString(const CharacterStyleContainer& emptyStyle) : m_emptyStyle(emptyStyle) {}

// With five characters the cache count rises by six, one for the local ref and five for its
// copies, and falls back to five when the local goes. An empty text touches no cache entry and
// just remembers the style.
StyledString::StyledString(const std::u32string& text, const CharacterStyleContainer& style)
    : m_text(text)
    , m_emptyStyle(text.empty() ? style : CharacterStyleContainer::EMPTY)
{
    if (!text.empty()) {
        CharacterStyleRef ref(style);
        m_styles.assign(text.size(), ref);
    }
}

// For empty text the first style becomes the empty style, read before the list is moved from, and
// the rest are dropped.
StyledString::StyledString(const std::u32string& text, std::vector<CharacterStyleRef> styles)
    : m_text(text)
    , m_emptyStyle(text.empty() && !styles.empty() ? styles.front().Get() : CharacterStyleContainer::EMPTY)
{
    if (text.empty())
        return;
    m_styles = std::move(styles);
    if (m_styles.size() > m_text.size())
        m_styles.erase(m_styles.begin() + std::ptrdiff_t(m_text.size()), m_styles.end());
    // A list that is too short is padded with its last style: five characters with two styles give
    // positions 2 to 4 the second one.
    if (m_styles.size() < m_text.size()) {
        CharacterStyleRef fill = m_styles.empty() ? CharacterStyleRef(CharacterStyleContainer::EMPTY) : m_styles.back();
        m_styles.resize(m_text.size(), fill);
    }
}

namespace {

std::vector<StyledString::CharacterStyleRef> Intern(const std::vector<CharacterStyleContainer>& styles, std::size_t count)
{
    std::vector<StyledString::CharacterStyleRef> refs;
    refs.reserve(count);
    for (std::size_t i = 0; i < styles.size() && i < count; ++i)
        refs.emplace_back(styles[i]);
    return refs;
}

} // namespace

StyledString::StyledString(const std::u32string& text, const std::vector<CharacterStyleContainer>& styles)
    : StyledString(text, Intern(styles, text.size()))
{
    // For empty text Intern was given a count of 0 and produced no references, so the delegated
    // constructor never saw these styles.
    if (text.empty() && !styles.empty())
        m_emptyStyle = styles.front();
}

StyledString::StyledString(const std::string& utf8, const CharacterStyleContainer& style)
    : StyledString(UnicodeStrings::Utf8Decode(utf8), style)
{
}

StyledString::StyledString(const std::string& utf8, const std::vector<CharacterStyleContainer>& styles)
    : StyledString(UnicodeStrings::Utf8Decode(utf8), styles)
{
}

StyledString::StyledString(const StyledString& other) = default;

StyledString& StyledString::operator=(const StyledString& other)
{
    if (this == &other)
        return *this;
    m_text = other.m_text;
    m_styles = other.m_styles;
    m_emptyStyle = other.m_emptyStyle;
    return *this;
}

StyledString::~StyledString() = default;

// --- queries ---

std::string StyledString::GetString() const
{
    return UnicodeStrings::Utf8Encode(m_text);
}

std::vector<CharacterStyleContainer> StyledString::GetStyles() const
{
    std::vector<CharacterStyleContainer> styles;
    styles.reserve(m_styles.size());
    for (const auto& ref : m_styles)
        styles.push_back(ref.Get());
    return styles;
}

// Returns one reference even for an empty range, so that a string built from the result knows its
// empty style. The range isn't clamped here: i + n must not exceed the length, which Substr
// ensures.
std::vector<StyledString::CharacterStyleRef> StyledString::GetStyleRefs(std::size_t i, std::size_t n) const
{
    std::vector<CharacterStyleRef> refs;
    if (m_text.empty()) {
        refs.emplace_back(m_emptyStyle);
    } else if (n > 0) {
        refs.assign(m_styles.begin() + std::ptrdiff_t(i), m_styles.begin() + std::ptrdiff_t(i + n));
    } else {
        refs.emplace_back(GetStyleAt(i));
    }
    return refs;
}

// Merges neighbours of equal style into runs: styles A, A, B give lengths 2 and 1. Empty text
// yields one run of length 0 carrying the empty style.
std::vector<CharacterStyleRange> StyledString::GetCharacterStyleRanges() const
{
    std::vector<CharacterStyleRange> ranges;
    if (m_text.empty()) {
        ranges.push_back({ 0, m_emptyStyle });
        return ranges;
    }
    for (const auto& ref : m_styles) {
        if (ranges.empty() || ranges.back().style != ref.Get())
            ranges.push_back({ 0, ref.Get() });
        ++ranges.back().length;
    }
    return ranges;
}

StyledString StyledString::Substr(std::size_t start, std::size_t count) const
{
    ClampRange(start, count);
    return StyledString(m_text.substr(start, count), GetStyleRefs(start, count));
}

std::size_t StyledString::ClampOffset(std::size_t& offset) const
{
    if (offset > m_text.size())
        offset = m_text.size();
    return m_text.size();
}

// Compares with the remaining length instead of adding start and count, so a huge count can't
// overflow. With 10 characters, start 8 and count 5 become 8 and 2, and the result is 2, the
// characters left after start.
std::size_t StyledString::ClampRange(std::size_t& start, std::size_t& count) const
{
    if (start > m_text.size())
        start = m_text.size();
    if (count > m_text.size() - start)
        count = m_text.size() - start;
    return m_text.size() - start;
}

// This string supplies the separator's characters, not its style. Joining "ab", "" and "c" with a
// line break gives the first break the style of the "b" and the second the empty style of the
// string before it.
StyledString StyledString::Join(const std::vector<StyledString>& strings) const
{
    StyledString result;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        if (k > 0) {
            // The separator continues the style of the text before it.
            const StyledString& previous = strings[k - 1];
            const CharacterStyleContainer& style = previous.GetLength() == 0
                ? previous.GetEmptyCharacterStyle()
                : previous.GetStyleAt(previous.GetLength() - 1);
            result.Insert(result.GetLength(), StyledString(m_text, style));
        }
        result.Insert(result.GetLength(), strings[k]);
    }
    return result;
}

// --- edits ---

void StyledString::Insert(std::size_t offset, const StyledString& other)
{
    // Inserting a vector's own range into itself is undefined, so a self-insert works from a copy.
    if (&other == this) {
        StyledString copy(other);
        Insert(offset, copy);
        return;
    }
    if (m_text.empty() && other.m_text.empty()) {
        m_emptyStyle = other.m_emptyStyle;
        return;
    }
    if (other.m_text.empty())
        return;
    ClampOffset(offset);
    m_text.insert(offset, other.m_text);
    m_styles.insert(m_styles.begin() + std::ptrdiff_t(offset), other.m_styles.begin(), other.m_styles.end());
}

void StyledString::Delete(std::size_t start, std::size_t count)
{
    ClampRange(start, count);
    // Taken before the erase, while the character still exists, so text typed after deleting
    // everything can continue its style. Deleting both characters of "ab" leaves the style of the
    // "a".
    if (!m_text.empty())
        m_emptyStyle = GetStyleAt(start);
    if (count == 0)
        return;
    m_text.erase(start, count);
    m_styles.erase(m_styles.begin() + std::ptrdiff_t(start), m_styles.begin() + std::ptrdiff_t(start + count));
}

void StyledString::Replace(std::size_t start, std::size_t count, const StyledString& other)
{
    if (&other == this) {
        StyledString copy(other);
        Replace(start, count, copy);
        return;
    }
    // Clamped here as well as in Delete, because Insert needs the corrected start too.
    ClampRange(start, count);
    if (count > 0)
        Delete(start, count);
    if (!other.m_text.empty())
        Insert(start, other);
}

bool StyledString::ApplyStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style, bool replace)
{
    if (replace)
        return ApplyStyle(start, count, [&style](CharacterStyleContainer& current) { current = style; });
    // Fields set in the new style win, and unset ones keep the character's current value.
    return ApplyStyle(start, count, [&style](CharacterStyleContainer& current) { current = style.GetWithFallback(current); });
}

// Returns whether a style really changed. A count that is 0 after clamping edits the empty style,
// even when the string has text.
bool StyledString::ApplyStyle(std::size_t start, std::size_t count, const std::function<void(CharacterStyleContainer&)>& edit)
{
    ClampRange(start, count);
    bool changed = false;
    if (count == 0) {
        CharacterStyleContainer edited = m_emptyStyle;
        edit(edited);
        if (edited != m_emptyStyle) {
            m_emptyStyle = edited;
            changed = true;
        }
        return changed;
    }
    for (std::size_t i = start; i < start + count; ++i) {
        // Edits a copy, since the cached object is shared by other characters and serves as a map
        // key. The cache is visited again just for characters whose style differs afterwards.
        CharacterStyleContainer edited = m_styles[i].Get();
        edit(edited);
        if (edited != m_styles[i].Get()) {
            m_styles[i] = CharacterStyleRef(edited);
            changed = true;
        }
    }
    return changed;
}

bool StyledString::operator==(const StyledString& other) const
{
    return m_text == other.m_text && m_styles == other.m_styles && m_emptyStyle == other.m_emptyStyle;
}

std::size_t StyledString::GetCharacterStyleCacheSize()
{
    return CharacterStyleCache::GetInstance().GetSize();
}

} // namespace kevra
