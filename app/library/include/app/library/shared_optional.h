#pragma once

#include <app/foundation/values/model.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// An optional field held behind one pointer, for the records a library keeps by the ten
// thousand: an empty one costs the pointer alone and copies share a full one, which never
// changes once set (a new value replaces the pointer); a set text of no or one character (an
// owner's name of a listed kevra, a schema version) costs no node either. A URL takes some 60
// bytes even empty, a text 40. Reads as the optional value it holds.
template <typename T>
class QVSharedOptional final {
public:
    QVSharedOptional() = default;
    QVSharedOptional(std::optional<T> value) : m_node(!value ? nullptr : isShortText(*value) ? shortText(*value) : new Node { std::move(value) }) {}
    QVSharedOptional(const QVSharedOptional& other) noexcept : m_node(other.m_node) { retain(); }
    QVSharedOptional(QVSharedOptional&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    QVSharedOptional& operator=(const QVSharedOptional& other) noexcept
    {
        QVSharedOptional(other).swap(*this);
        return *this;
    }
    QVSharedOptional& operator=(QVSharedOptional&& other) noexcept
    {
        QVSharedOptional(std::move(other)).swap(*this);
        return *this;
    }
    ~QVSharedOptional() { release(); }

    const std::optional<T>& value() const { return m_node ? m_node->value : none(); }
    explicit operator bool() const { return value().has_value(); }
    bool has_value() const { return value().has_value(); }
    const T& operator*() const { return *value(); }
    const T* operator->() const { return &*value(); }

    friend bool operator==(const QVSharedOptional& a, const QVSharedOptional& b) { return a.m_node == b.m_node || a.value() == b.value(); }
    friend bool operator==(const QVSharedOptional& a, const T& b) { return a.value() == b; }

    void swap(QVSharedOptional& other) noexcept { std::swap(m_node, other.m_node); }

private:
    struct Node {
        std::optional<T> value;
        std::atomic<long> references { 1 };
    };

    void retain() noexcept
    {
        if (m_node && !isShortTextNode(m_node))
            m_node->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept
    {
        if (m_node && !isShortTextNode(m_node) && m_node->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_node;
    }

    // A set text of no or one character is one node for all of that text, never counted nor
    // freed: a listed kevra's owner names are empty, its schema version one digit.
    static constexpr std::size_t kShortTexts = 257; // the empty text, then each byte
    static bool isShortText(const T& value)
    {
        if constexpr (std::is_same_v<T, std::string>)
            return value.size() <= 1;
        else
            return false;
    }
    static Node* shortTextNodes()
    {
        if constexpr (std::is_same_v<T, std::string>) {
            static Node* const nodes = [] {
                auto* made = new Node[kShortTexts];
                made[0].value.emplace();
                for (std::size_t c = 1; c < kShortTexts; ++c)
                    made[c].value.emplace(1, static_cast<char>(static_cast<unsigned char>(c - 1)));
                return made;
            }();
            return nodes;
        } else {
            return nullptr;
        }
    }
    static Node* shortText(const T& value)
    {
        if constexpr (std::is_same_v<T, std::string>)
            return shortTextNodes() + (value.empty() ? 0 : 1 + static_cast<unsigned char>(value[0]));
        else
            return nullptr;
    }
    static bool isShortTextNode(const Node* node)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            const Node* nodes = shortTextNodes();
            return std::less_equal<const Node*> {}(nodes, node) && std::less<const Node*> {}(node, nodes + kShortTexts);
        } else {
            return false;
        }
    }

    // Never freed: records may still be read while the program exits.
    static const std::optional<T>& none()
    {
        static const auto* empty = new std::optional<T>();
        return *empty;
    }

    Node* m_node = nullptr;
};

// Both forms as the optional value's own.
template <typename T>
struct QVModelValue<QVSharedOptional<T>> {
    using Held = QVModelValue<std::optional<T>>;
    static PropertyValue toProperty(const QVSharedOptional<T>& v) { return Held::toProperty(v.value()); }
    static std::optional<QVSharedOptional<T>> fromProperty(const PropertyValue& p) { return shared(Held::fromProperty(p)); }
    static Json::Value toJSON(const QVSharedOptional<T>& v) { return Held::toJSON(v.value()); }
    static std::optional<QVSharedOptional<T>> fromJSON(const Json::Value& j) { return shared(Held::fromJSON(j)); }
    static bool hasValue(const QVSharedOptional<T>& v) { return Held::hasValue(v.value()); }
    static bool isTrue(const QVSharedOptional<T>& v) { return Held::isTrue(v.value()); }
    static std::size_t hash(const QVSharedOptional<T>& v) { return Held::hash(v.value()); }

    static std::optional<QVSharedOptional<T>> shared(std::optional<std::optional<T>> v)
    {
        return v ? std::optional<QVSharedOptional<T>>(QVSharedOptional<T>(std::move(*v))) : std::nullopt;
    }
};
