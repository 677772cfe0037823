#pragma once

#include <core/kdom/model.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tinykdom2 {

// One property's render step: whether the source block holds the property and, when it does
// and a target is given, the copy of it into the target. Either block may be null.
using StyleStep = bool (*)(const StyleBlock* source, StyleBlock* target);

// The style rules of one document, ranked in the order they were added, and the memo of what
// they give each styled element. One thread at a time; the rule blocks must outlive the cache.
class StyleCache final {
public:
    // What one element (id level) or one element name with its classes (element level) was given.
    struct CachedStyleBlock {
        // The properties resolved so far: the entry's own block, or for an id-level entry whose
        // id no rule names its element-level entry's, which holds what the cascade would give it
        // anyway. One styled object in a large document is one small entry, not a whole block.
        StyleBlock* rendered = nullptr;
        std::unique_ptr<StyleBlock> own;    // cleared in place, never freed while the cache lives
        CachedStyleBlock* parent = nullptr; // the element-level entry of an id-level one
        std::int32_t id = -1; // the id's string number once a rule has named it, else -1
        std::int32_t element = -1;
        std::vector<std::int32_t> classes;
        std::string idText; // of an id-level entry
    };

    using RankedBlock = std::pair<std::int32_t, const StyleBlock*>;
    using RuleList = std::vector<RankedBlock>; // increasing rank

    struct ElementClassKeyHash {
        std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& key) const;
    };
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using StringTable = std::unordered_map<std::string, std::int32_t, StringHash, std::equal_to<>>;

    static std::unique_ptr<StyleCache> CreateWithDefaults();
    // The default sheet first, then the document's declarations in document order.
    static std::unique_ptr<StyleCache> CreateWithDocumentStyle(const DocumentStyle& style);

    StyleCache();
    StyleCache(const StyleCache&) = delete;
    StyleCache& operator=(const StyleCache&) = delete;

    void Add(const SimpleSelector& selector, const StyleBlock* block); // the block is not copied
    std::int32_t ToStrKey(std::string_view text);
    // Room for that many more styled elements, each with an id of its own, so that a document's
    // build does not rehash the tables as it goes.
    void Reserve(std::size_t elements);

    // The id-level entry of an element; the same for the same classes in any order. Entries keep
    // their addresses for the life of the cache.
    CachedStyleBlock* CreateStyleKey(std::string_view id, std::string_view element, const std::vector<Token>& classes);
    void RenderStyle(CachedStyleBlock* entry, StyleStep step);
    // The entry's memo. It is the element-level entry's until a rule names the entry's id; from
    // the next render on the entry has a block of its own.
    const StyleBlock* GetStyleBlock(const CachedStyleBlock* entry) const { return entry->rendered; }
    void ClearCachedStyles();
    static RankedBlock FindRankedBlock(const RuleList& rules, StyleStep step);

    const StringTable& GetStringTable() const { return m_strings; }

private:
    friend class StyleKeyResolver;

    // The id-level entries, one per styled element of a document: kept in large blocks that
    // never move, found through an open-addressed table of (hash, entry), so that neither the
    // build nor the release handles one small allocation per element.
    class IdEntries final {
    public:
        IdEntries();
        ~IdEntries();
        IdEntries(const IdEntries&) = delete;
        IdEntries& operator=(const IdEntries&) = delete;
        // The entry and whether it is new; a new one holds the id text and the parent only.
        std::pair<CachedStyleBlock*, bool> FindOrAdd(std::string_view id, CachedStyleBlock* parent);
        void Reserve(std::size_t more);
        template <class Visit>
        void ForEach(Visit&& visit) const
        {
            for (const Block& block : m_blocks) {
                for (std::size_t i = 0; i < block.used; ++i)
                    visit(block.entries[i]);
            }
        }

    private:
        struct Slot {
            std::size_t hash = 0;
            CachedStyleBlock* entry = nullptr;
        };
        // Room for size entries, the first used of them built: room asked for ahead and not
        // taken costs no writes.
        struct Block {
            CachedStyleBlock* entries = nullptr;
            std::size_t size = 0;
            std::size_t used = 0;
        };
        CachedStyleBlock* Append();
        void AddBlock(std::size_t size);
        void Rehash(std::size_t slots);

        std::vector<Block> m_blocks;
        std::size_t m_total = 0; // entries in all blocks
        std::vector<Slot> m_slots; // a power of two of them, at most three quarters used
        std::size_t m_count = 0;
    };

    // Rules enter through Add only, which ranks them and so tells the memo to start again.
    RuleList& GetBlockVector(const SimpleSelector& selector);
    bool NamedByIdRule(std::int32_t id) const;
    // The number of an id-level entry's id once some rule names it.
    void NumberId(CachedStyleBlock& entry) const;
    static void GiveOwnBlock(CachedStyleBlock& entry);
    CachedStyleBlock* ElementEntry(std::string_view element, const std::vector<Token>& classes);

    bool Cascade(CachedStyleBlock* entry, StyleStep step);
    RankedBlock BestOverClasses(std::int32_t element, const std::vector<std::int32_t>& classes, StyleStep step) const;

    std::int32_t m_renderedAt = 0;
    std::int32_t m_ruleCount = 0;
    std::int32_t m_nextString = 1;
    StringTable m_strings;
    RuleList m_allRules;
    std::unordered_map<std::int32_t, RuleList> m_idRules;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, RuleList, ElementClassKeyHash> m_elementClassRules;
    IdEntries m_idEntries;
    std::unordered_map<std::int32_t, CachedStyleBlock> m_elementEntries;
    // The element-level entries of the last few element names keyed without classes: a scene's
    // objects come in a handful of types, and an entry, once made, is never dropped.
    struct ElementMemo {
        std::string name;
        CachedStyleBlock* entry = nullptr;
    };
    ElementMemo m_elementMemo[4];
    unsigned m_elementMemoNext = 0;
};

// A handle on one element's entry in a cache: copy it freely while the cache lives.
class BasicCalculatedStyleBlock {
public:
    BasicCalculatedStyleBlock(StyleCache* cache, StyleCache::CachedStyleBlock* entry) : m_cache(cache), m_entry(entry) {}

    void Apply(StyleStep step) const { m_cache->RenderStyle(m_entry, step); }
    const StyleBlock* GetStyleBlock() const { return m_cache->GetStyleBlock(m_entry); }
    StyleCache* GetCache() const { return m_cache; }
    StyleCache::CachedStyleBlock* GetEntry() const { return m_entry; }

private:
    StyleCache* m_cache;
    StyleCache::CachedStyleBlock* m_entry;
};

// An ordered list of rules that owns its blocks; the default sheet is one.
class BasicDefaultStyles {
public:
    struct Node {
        SimpleSelector selector;
        std::unique_ptr<StyleBlock> block;
    };

    // Appends a rule with an empty block and gives the block to fill; it lives as long as the list.
    StyleBlock* CreateStyleBlock(const SimpleSelector& selector);
    void AddTo(StyleCache& cache) const;
    const std::vector<Node>& GetNodes() const { return m_nodes; }

private:
    std::vector<Node> m_nodes;
};

struct StyleInfo {
    std::string id;
    std::string element;
    std::vector<std::string> classes;
};

// Turns the keys of one cache back into their texts.
class StyleKeyResolver final {
public:
    explicit StyleKeyResolver(const StyleCache& cache);
    StyleInfo GetStyleInfo(const BasicCalculatedStyleBlock& block) const;

private:
    const std::string* Text(std::int32_t number) const;
    std::unordered_map<std::int32_t, std::string> m_texts;
    std::unordered_map<const StyleCache::CachedStyleBlock*, std::string> m_ids;
};

} // namespace tinykdom2
