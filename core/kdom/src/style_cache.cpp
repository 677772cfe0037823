/*
 * Resolves style properties for an id, an element name and classes against ranked selector rules,
 * and remembers the results. Rules are filed by selector; CreateStyleKey turns names into an
 * id-level entry whose parent is an element-level entry, and RenderStyle fills in one property of
 * such an entry at a time through a step function. Rules and entries share the name numbers of
 * m_strings, so they are matched by integer. Adding a rule empties the remembered values at the
 * next render. The cache does not own the rules' blocks, so these must outlive it.
 */
#include <core/kdom/default_styles.h>
#include <core/kdom/style_cache.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>

namespace tinykdom2 {

namespace {

// Key texts join names with spaces; a space or backslash inside a name is escaped so that two
// different lists of names never give the same text.
bool needsEscape(std::string_view name)
{
    return name.find_first_of(" \\") != std::string_view::npos;
}

// A space becomes \s and a backslash is doubled, so a bare space in a key text is a separator: the
// single class "a b" gives "a\sb", while the classes "a" and "b" give "a b".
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

// The -1 that stands for an absent element or class is widened with its sign before mixing. The
// arithmetic is unsigned, so overflow wraps and is well defined.
std::size_t StyleCache::ElementClassKeyHash::operator()(const std::pair<std::int32_t, std::int32_t>& key) const
{
    auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.first));
    auto b = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.second));
    std::uint64_t h = a + 0x9E3779B9u;
    return static_cast<std::size_t>(h ^ ((h << 6) + (h >> 2) + b + 0x9E3779B9u));
}

// ---- id-level entries ------------------------------------------------------------------------

namespace {

// The parent's address is mixed in because the same id under two element-level entries needs two
// entries. The value may therefore differ from run to run and must not be stored.
std::size_t IdEntryHash(std::string_view id, const void* parent)
{
    std::size_t h = std::hash<std::string_view> {}(id);
    auto p = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(parent));
    return h ^ (p + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2));
}

} // namespace

StyleCache::IdEntries::IdEntries() = default;

// Entries were constructed one by one in raw storage, so just the first "used" of a block are
// destroyed, and then the allocation is returned with the size it was made with.
StyleCache::IdEntries::~IdEntries()
{
    std::allocator<CachedStyleBlock> allocator;
    for (Block& block : m_blocks) {
        std::destroy_n(block.entries, block.used);
        allocator.deallocate(block.entries, block.size);
    }
}

void StyleCache::IdEntries::AddBlock(std::size_t size)
{
    // Growing the vector first means push_back cannot throw after the storage has been allocated,
    // which would leak it.
    m_blocks.reserve(m_blocks.size() + 1);
    m_blocks.push_back(Block { std::allocator<CachedStyleBlock>().allocate(size), size, 0 });
    m_total += size;
}

// Entries do not move: a full block is followed by a new one instead of being enlarged, so slots,
// memos and callers can hold plain pointers. Without Reserve the block sizes run 64, 64, 128, 256,
// since a new block is as large as all earlier ones together, with a minimum of 64.
StyleCache::CachedStyleBlock* StyleCache::IdEntries::Append()
{
    if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().size)
        AddBlock(std::max<std::size_t>(64, m_total));
    Block& block = m_blocks.back();
    CachedStyleBlock* entry = new (block.entries + block.used) CachedStyleBlock();
    // Counted after the constructor has returned, so the destructor does not touch an entry whose
    // construction threw.
    ++block.used;
    return entry;
}

// The slot count must be a power of two, because the mask stands in for a modulo. Stored hashes
// are reused and the keys are known to be distinct, so nothing is hashed or compared again.
void StyleCache::IdEntries::Rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot {});
    std::size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (!slot.entry)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].entry)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

// Makes room for that many further entries without a rehash or a new block on the way. Slots are
// filled to three quarters at most: reserving 20 in an empty table goes from 16 slots, which hold
// 12, to 32, which hold 24.
void StyleCache::IdEntries::Reserve(std::size_t more)
{
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while ((m_count + more) * 4 > slots * 3)
        slots *= 2;
    if (slots != m_slots.size())
        Rehash(slots);
    // Append writes to the last block alone, so free room in earlier blocks does not count.
    std::size_t room = m_blocks.empty() ? 0 : m_blocks.back().size - m_blocks.back().used;
    if (room < more)
        AddBlock(more);
}

std::pair<StyleCache::CachedStyleBlock*, bool> StyleCache::IdEntries::FindOrAdd(std::string_view id, CachedStyleBlock* parent)
{
    // Growing before the probe keeps at least a quarter of the slots empty. The loop below depends
    // on that: for an id that is not in the table, an empty slot is its only end.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    std::size_t hash = IdEntryHash(id, parent);
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (!slot.entry) {
            CachedStyleBlock* entry = Append();
            entry->idText = id;
            entry->parent = parent;
            slot = Slot { hash, entry };
            ++m_count;
            return { entry, true };
        }
        if (slot.hash == hash && slot.entry->parent == parent && slot.entry->idText == id)
            return { slot.entry, false };
    }
}

// ---- the cache -------------------------------------------------------------------------------

StyleCache::StyleCache() = default;

// The defaults are added first and get the lowest ranks, so a rule added later with the same
// selector wins over them.
std::unique_ptr<StyleCache> StyleCache::CreateWithDefaults()
{
    auto cache = std::make_unique<StyleCache>();
    DefaultStyles::Get().AddTo(*cache);
    return cache;
}

std::unique_ptr<StyleCache> StyleCache::CreateWithDocumentStyle(const DocumentStyle& style)
{
    auto cache = CreateWithDefaults();
    // The cache keeps the addresses of the declarations' blocks, so these must stay in place for
    // as long as the cache is used.
    for (const StyleDeclaration& declaration : style.GetStyleDeclarations())
        cache->Add(declaration.GetStyleSelector(), &declaration.GetStyleBlock());
    return cache;
}

// The first sight of a text gives it the next number, and later calls return the same one. The
// number -1 must stay unused, since it means "no name" in rule keys and entries.
std::int32_t StyleCache::ToStrKey(std::string_view text)
{
    if (auto found = m_strings.find(text); found != m_strings.end())
        return found->second;
    std::int32_t number = m_nextString++;
    m_strings.emplace(std::string(text), number);
    return number;
}

void StyleCache::Reserve(std::size_t elements) { m_idEntries.Reserve(elements); }

// Interns the selector's names and creates the list if there is none yet. -1 fills the part a
// selector leaves open, so three kinds share one map: a class selector for "title" is filed under
// -1 and the number of "title".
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

// The rank counts over all lists together, so of two rules on the same level the one added later
// wins. The raised count also tells RenderStyle that remembered values are out of date.
void StyleCache::Add(const SimpleSelector& selector, const StyleBlock* block)
{
    std::int32_t rank = m_ruleCount++;
    GetBlockVector(selector).emplace_back(rank, block);
}

bool StyleCache::NamedByIdRule(std::int32_t id) const
{
    auto rules = m_idRules.find(id);
    return rules != m_idRules.end() && !rules->second.empty();
}

// Looks the text up without interning it, so an id that is not in the table keeps -1. A number
// once found stays right, because ToStrKey gives a text one number for good.
void StyleCache::NumberId(CachedStyleBlock& entry) const
{
    if (entry.id != -1)
        return;
    if (auto found = m_strings.find(entry.idText); found != m_strings.end())
        entry.id = found->second;
}

// "rendered" is the block an entry answers from. It is the entry's own block here, and the
// parent's for an id-level entry that no id rule names.
void StyleCache::GiveOwnBlock(CachedStyleBlock& entry)
{
    entry.own = std::make_unique<StyleBlock>();
    entry.rendered = entry.own.get();
}

StyleCache::CachedStyleBlock* StyleCache::CreateStyleKey(std::string_view id, std::string_view element, const std::vector<Token>& classes)
{
    CachedStyleBlock* parent = nullptr;
    // The memo compares the element name alone, so it can answer just for keys without classes.
    if (classes.empty()) {
        for (const ElementMemo& memo : m_elementMemo) {
            if (memo.entry && memo.name == element) {
                parent = memo.entry;
                break;
            }
        }
    }
    if (!parent)
        parent = ElementEntry(element, classes);

    // Keyed by the id's text and the element-level entry: an id that no rule names is not
    // interned, since nothing looks it up by number.
    auto [entry, newEntry] = m_idEntries.FindOrAdd(id, parent);
    if (newEntry) {
        // Without any id rule there is no number to find; the next render after one is added
        // numbers the entry (ClearCachedStyles).
        if (!m_idRules.empty())
            NumberId(*entry);
        // Without an id rule the entry's cascade ends in its element-level entry's, property by
        // property, so it answers from that block instead of copying it.
        if (NamedByIdRule(entry->id))
            GiveOwnBlock(*entry);
        else
            entry->rendered = parent->rendered;
    }
    return entry;
}

StyleCache::CachedStyleBlock* StyleCache::ElementEntry(std::string_view element, const std::vector<Token>& classes)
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
        // Sorting makes the order of the classes irrelevant: zText with "b", "a" and with "a", "b"
        // both give "zText a b". A class given twice stays in the text twice and so makes a
        // different key.
        std::sort(sorted.begin(), sorted.end());

        std::string elementText;
        appendEscaped(elementText, element);
        for (std::string_view name : sorted) {
            elementText += ' ';
            appendEscaped(elementText, name);
        }
        elementKey = ToStrKey(elementText);
    }
    // Id-level entries and the memo keep pointers to these entries, so the map must leave its
    // elements in place as it grows.
    auto [parent, newParent] = m_elementEntries.try_emplace(elementKey);
    if (newParent) {
        GiveOwnBlock(parent->second);
        parent->second.element = elementNumber;
        parent->second.classes.reserve(classes.size());
        // Kept in the caller's order. Ranks are unique, so BestOverClasses finds the same winner
        // in any order.
        for (const Token& token : classes)
            parent->second.classes.push_back(ToStrKey(token.value));
    }
    if (classes.empty()) {
        // The memo is a ring: slots are overwritten in turn, so the one written longest ago gives
        // way.
        ElementMemo& memo = m_elementMemo[m_elementMemoNext++ % std::size(m_elementMemo)];
        memo.name = element;
        memo.entry = &parent->second;
    }
    return &parent->second;
}

void StyleCache::ClearCachedStyles()
{
    // In place: a block handed out by GetStyleBlock stays a live object, only emptied.
    m_idEntries.ForEach([this](CachedStyleBlock& entry) {
        if (entry.own) {
            *entry.own = StyleBlock();
            return;
        }
        // This entry answers from its parent's block, which is emptied below, so what remains is
        // to see whether a rule now names its id.
        NumberId(entry);
        if (NamedByIdRule(entry.id))
            GiveOwnBlock(entry); // an id rule came since: the entry's values may now differ
    });
    for (auto& [key, entry] : m_elementEntries)
        *entry.own = StyleBlock();
}

// The list is in order of adding, so walking it backwards meets the highest rank first. The null
// target makes the step just ask whether a block holds the property. Callers then pass the winner
// on with a real target, or null if there was none, so a step must cope with null on either side.
StyleCache::RankedBlock StyleCache::FindRankedBlock(const RuleList& rules, StyleStep step)
{
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (step(rule->second, nullptr))
            return *rule;
    }
    return { -1, nullptr };
}

// An element of -1 selects the rules that name a class alone. A class without a matching rule
// yields rank -1 and cannot replace the best so far: if class "a" offers rank 3 and class "b" rank
// 7, the block of "b" wins.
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
    // Rules are added and not removed, so a higher count is enough to show that remembered values
    // are stale. Clearing waits until here, so a hundred rules added in a row cost one clearing.
    // After it the entry is empty, and the quick test below would find nothing.
    if (m_ruleCount > m_renderedAt) {
        ClearCachedStyles();
        m_renderedAt = m_ruleCount;
    } else if (step(entry->rendered, entry->rendered)) {
        return; // resolved before: what Cascade's first step on the block it answers from gives
    }
    Cascade(entry, step);
}

// Level by level, the first level that holds the property wins; within a level the highest rank.
bool StyleCache::Cascade(CachedStyleBlock* entry, StyleStep step)
{
    // Such an entry has no id rule, so resolving the parent is enough: the result shows through
    // the shared block.
    if (!entry->own)
        return Cascade(entry->parent, step);
    StyleBlock* target = entry->own.get();
    if (step(target, target))
        return true;
    // The levels run from id through element with class, class and element to the parent and the
    // all-rules. Rank decides inside one level but not between levels: an element-with-class rule
    // of rank 2 beats a class rule of rank 9.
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
    // The parent resolves the property in its own block first and the value is then taken from
    // there, so other ids on the same element and classes find it ready.
    if (entry->parent) {
        Cascade(entry->parent, step);
        if (step(entry->parent->rendered, target))
            return true;
    }
    if (!m_allRules.empty())
        return step(FindRankedBlock(m_allRules, step).second, target);
    return false;
}

// ---- default rule lists ----------------------------------------------------------------------

StyleBlock* BasicDefaultStyles::CreateStyleBlock(const SimpleSelector& selector)
{
    // Each block has its own allocation, so the pointer returned here and those that AddTo hands
    // out stay valid while m_nodes grows.
    m_nodes.push_back(Node { selector, std::make_unique<StyleBlock>() });
    return m_nodes.back().block.get();
}

// Creation order becomes rank order. The cache takes no ownership, so this object must outlive it.
void BasicDefaultStyles::AddTo(StyleCache& cache) const
{
    for (const Node& node : m_nodes)
        cache.Add(node.selector, node.block.get());
}

// ---- resolving keys --------------------------------------------------------------------------

StyleKeyResolver::StyleKeyResolver(const StyleCache& cache)
{
    // Reverses the cache's tables as they are now, number to text and entry to id. Names or keys
    // added to the cache later are not found through this resolver.
    for (const auto& [text, number] : cache.GetStringTable())
        m_texts.emplace(number, text);
    cache.m_idEntries.ForEach([this](const StyleCache::CachedStyleBlock& entry) { m_ids.emplace(&entry, entry.idText); });
}

const std::string* StyleKeyResolver::Text(std::int32_t number) const
{
    auto found = m_texts.find(number);
    return found == m_texts.end() ? nullptr : &found->second;
}

// The element and the classes are read from the parent, since the id-level entry contributes just
// the id. The classes come in the order of the call that first made the element-level entry, which
// may differ from the order given for this key.
StyleInfo StyleKeyResolver::GetStyleInfo(const BasicCalculatedStyleBlock& block) const
{
    const StyleCache::CachedStyleBlock* entry = block.GetEntry();
    KEVRA_ASSERT(entry && entry->parent, "a key made by StyleCache::CreateStyleKey");
    StyleInfo info;
    if (auto id = m_ids.find(entry); id != m_ids.end())
        info.id = id->second;
    if (const std::string* element = Text(entry->parent->element))
        info.element = *element;
    for (std::int32_t number : entry->parent->classes) {
        if (const std::string* name = Text(number))
            info.classes.push_back(*name);
    }
    return info;
}

} // namespace tinykdom2
