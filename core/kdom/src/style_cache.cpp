#include <core/kdom/default_styles.h>
#include <core/kdom/style_cache.h>

#include <platform/base/assert.h>

#include <algorithm>

namespace tinykdom2 {

namespace {

// Key texts join names with spaces; a space or backslash inside a name is escaped so that two
// different lists of names never give the same text.
bool needsEscape(std::string_view name)
{
    return name.find_first_of(" \\") != std::string_view::npos;
}

void appendEscaped(std::string& out, std::string_view name)
{
    for (char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == ' ')
            out += "\\s";
        else
            out += c;
    }
}

} // namespace

std::size_t StyleCache::ElementClassKeyHash::operator()(const std::pair<std::int32_t, std::int32_t>& key) const
{
    auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.first));
    auto b = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.second));
    std::uint64_t h = a + 0x9E3779B9u;
    return static_cast<std::size_t>(h ^ ((h << 6) + (h >> 2) + b + 0x9E3779B9u));
}

StyleCache::StyleCache() = default;

std::unique_ptr<StyleCache> StyleCache::CreateWithDefaults()
{
    auto cache = std::make_unique<StyleCache>();
    DefaultStyles::Get().AddTo(*cache);
    return cache;
}

std::unique_ptr<StyleCache> StyleCache::CreateWithDocumentStyle(const DocumentStyle& style)
{
    auto cache = CreateWithDefaults();
    for (const StyleDeclaration& declaration : style.GetStyleDeclarations())
        cache->Add(declaration.GetStyleSelector(), &declaration.GetStyleBlock());
    return cache;
}

std::int32_t StyleCache::ToStrKey(std::string_view text)
{
    if (auto found = m_strings.find(text); found != m_strings.end())
        return found->second;
    std::int32_t number = m_nextString++;
    m_strings.emplace(std::string(text), number);
    return number;
}

void StyleCache::Reserve(std::size_t elements)
{
    m_strings.reserve(m_strings.size() + elements);
    m_idEntries.reserve(m_idEntries.size() + elements);
}

StyleCache::RuleList& StyleCache::GetBlockVector(const SimpleSelector& selector)
{
    switch (selector.kind) {
    case SimpleSelector::Kind::Id:
        return m_idRules[ToStrKey(selector.id)];
    case SimpleSelector::Kind::Class:
        return m_elementClassRules[{ -1, ToStrKey(selector.className) }];
    case SimpleSelector::Kind::Element:
        return m_elementClassRules[{ ToStrKey(selector.element), -1 }];
    case SimpleSelector::Kind::ElementClass: {
        std::int32_t element = ToStrKey(selector.element);
        return m_elementClassRules[{ element, ToStrKey(selector.className) }];
    }
    case SimpleSelector::Kind::All:
    default:
        return m_allRules;
    }
}

void StyleCache::Add(const SimpleSelector& selector, const StyleBlock* block)
{
    std::int32_t rank = m_ruleCount++;
    GetBlockVector(selector).emplace_back(rank, block);
}

StyleCache::CachedStyleBlock* StyleCache::CreateStyleKey(std::string_view id, std::string_view element, const std::vector<Token>& classes)
{
    std::int32_t elementNumber = ToStrKey(element);
    // Without classes the key text is the element's own name unless that needs escaping: one
    // lookup instead of building the text and looking it up again.
    std::int32_t elementKey = elementNumber;
    if (!classes.empty() || needsEscape(element)) {
        std::vector<std::string_view> sorted;
        sorted.reserve(classes.size());
        for (const Token& token : classes)
            sorted.emplace_back(token.value);
        std::sort(sorted.begin(), sorted.end());

        std::string elementText;
        appendEscaped(elementText, element);
        for (std::string_view name : sorted) {
            elementText += ' ';
            appendEscaped(elementText, name);
        }
        elementKey = ToStrKey(elementText);
    }
    auto [parent, newParent] = m_elementEntries.try_emplace(elementKey);
    if (newParent) {
        parent->second.element = elementNumber;
        parent->second.classes.reserve(classes.size());
        for (const Token& token : classes)
            parent->second.classes.push_back(ToStrKey(token.value));
    }

    // Keyed by the two numbers rather than by a joined text: one string less to intern per element.
    std::int32_t idNumber = ToStrKey(id);
    auto [entry, newEntry] = m_idEntries.try_emplace({ idNumber, elementKey });
    if (newEntry) {
        entry->second.id = idNumber;
        entry->second.parent = &parent->second;
    }
    return &entry->second;
}

void StyleCache::ClearCachedStyles()
{
    // In place: a block handed out by GetStyleBlock stays a live object, only emptied.
    for (auto& [key, entry] : m_idEntries)
        entry.rendered = StyleBlock();
    for (auto& [key, entry] : m_elementEntries)
        entry.rendered = StyleBlock();
}

StyleCache::RankedBlock StyleCache::FindRankedBlock(const RuleList& rules, StyleStep step)
{
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (step(rule->second, nullptr))
            return *rule;
    }
    return { -1, nullptr };
}

StyleCache::RankedBlock StyleCache::BestOverClasses(std::int32_t element, const std::vector<std::int32_t>& classes, StyleStep step) const
{
    RankedBlock best { -1, nullptr };
    for (std::int32_t className : classes) {
        auto rules = m_elementClassRules.find({ element, className });
        if (rules == m_elementClassRules.end())
            continue;
        RankedBlock candidate = FindRankedBlock(rules->second, step);
        if (candidate.first > best.first)
            best = candidate;
    }
    return best;
}

void StyleCache::RenderStyle(CachedStyleBlock* entry, StyleStep step)
{
    KEVRA_ASSERT(step, "a style property needs its render step");
    KEVRA_ASSERT(entry, "a style key made by this cache");
    if (m_ruleCount > m_renderedAt) {
        ClearCachedStyles();
        m_renderedAt = m_ruleCount;
    }
    Cascade(entry, step);
}

// Level by level, the first level that holds the property wins; within a level the highest rank.
bool StyleCache::Cascade(CachedStyleBlock* entry, StyleStep step)
{
    StyleBlock* target = &entry->rendered;
    if (step(target, target))
        return true;
    if (entry->id != -1) {
        if (auto rules = m_idRules.find(entry->id); rules != m_idRules.end() && step(FindRankedBlock(rules->second, step).second, target))
            return true;
    }
    if (entry->element != -1 && !entry->classes.empty() && step(BestOverClasses(entry->element, entry->classes, step).second, target))
        return true;
    if (!entry->classes.empty() && step(BestOverClasses(-1, entry->classes, step).second, target))
        return true;
    if (entry->element != -1) {
        auto rules = m_elementClassRules.find({ entry->element, -1 });
        if (rules != m_elementClassRules.end() && step(FindRankedBlock(rules->second, step).second, target))
            return true;
    }
    if (entry->parent) {
        Cascade(entry->parent, step);
        if (step(&entry->parent->rendered, target))
            return true;
    }
    if (!m_allRules.empty())
        return step(FindRankedBlock(m_allRules, step).second, target);
    return false;
}

// ---- default rule lists ----------------------------------------------------------------------

StyleBlock* BasicDefaultStyles::CreateStyleBlock(const SimpleSelector& selector)
{
    m_nodes.push_back(Node { selector, std::make_unique<StyleBlock>() });
    return m_nodes.back().block.get();
}

void BasicDefaultStyles::AddTo(StyleCache& cache) const
{
    for (const Node& node : m_nodes)
        cache.Add(node.selector, node.block.get());
}

// ---- resolving keys --------------------------------------------------------------------------

StyleKeyResolver::StyleKeyResolver(const StyleCache& cache)
{
    for (const auto& [text, number] : cache.GetStringTable())
        m_texts.emplace(number, text);
}

const std::string* StyleKeyResolver::Text(std::int32_t number) const
{
    auto found = m_texts.find(number);
    return found == m_texts.end() ? nullptr : &found->second;
}

StyleInfo StyleKeyResolver::GetStyleInfo(const BasicCalculatedStyleBlock& block) const
{
    const StyleCache::CachedStyleBlock* entry = block.GetEntry();
    KEVRA_ASSERT(entry && entry->parent, "a key made by StyleCache::CreateStyleKey");
    StyleInfo info;
    if (const std::string* id = Text(entry->id))
        info.id = *id;
    if (const std::string* element = Text(entry->parent->element))
        info.element = *element;
    for (std::int32_t number : entry->parent->classes) {
        if (const std::string* name = Text(number))
            info.classes.push_back(*name);
    }
    return info;
}

} // namespace tinykdom2
