#pragma once

#include <eventry/export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

namespace eventry {

// Whether the signed-in user owns the kevra.
class EVENTRY_EXPORT KevraOwnership final {
public:
    enum Case : std::uint8_t { owned = 0, shared = 1 };

    constexpr KevraOwnership(Case value)
        : m_case(value)
    {
    }

    // None for a raw value outside the cases.
    static constexpr std::optional<KevraOwnership> fromRawValue(std::uint64_t rawValue)
    {
        if (rawValue > shared)
            return std::nullopt;
        return KevraOwnership(static_cast<Case>(rawValue));
    }
    constexpr std::uint64_t rawValue() const { return m_case; }
    constexpr Case caseValue() const { return m_case; }

    friend constexpr bool operator==(KevraOwnership, KevraOwnership) = default;

private:
    Case m_case;
};

// Who may see the kevra. The cases public and private are written public_ and private_.
class EVENTRY_EXPORT KevraPrivacy final {
public:
    enum Case : std::uint8_t { public_ = 0, private_ = 1, hidden = 2 };

    constexpr KevraPrivacy(Case value)
        : m_case(value)
    {
    }

    static constexpr std::optional<KevraPrivacy> fromRawValue(std::uint64_t rawValue)
    {
        if (rawValue > hidden)
            return std::nullopt;
        return KevraPrivacy(static_cast<Case>(rawValue));
    }
    constexpr std::uint64_t rawValue() const { return m_case; }
    constexpr Case caseValue() const { return m_case; }

    friend constexpr bool operator==(KevraPrivacy, KevraPrivacy) = default;

private:
    Case m_case;
};

// Whether the kevra is synced with the service or kept on this computer only.
class EVENTRY_EXPORT KevraType final {
public:
    enum Case : std::uint8_t { synced = 0, local = 1 };

    constexpr KevraType(Case value)
        : m_case(value)
    {
    }

    static constexpr std::optional<KevraType> fromRawValue(std::uint64_t rawValue)
    {
        if (rawValue > local)
            return std::nullopt;
        return KevraType(static_cast<Case>(rawValue));
    }
    constexpr std::uint64_t rawValue() const { return m_case; }
    constexpr Case caseValue() const { return m_case; }

    friend constexpr bool operator==(KevraType, KevraType) = default;

private:
    Case m_case;
};

// What the signed-in user may do with the kevra: a plain bit set over its raw value, which
// keeps every bit it is given.
class EVENTRY_EXPORT KevraUserRights final {
public:
    static const KevraUserRights canView;
    static const KevraUserRights canEdit;

    constexpr KevraUserRights() = default;
    constexpr explicit KevraUserRights(std::uint64_t rawValue)
        : m_rawValue(rawValue)
    {
    }
    // The union of the members.
    constexpr KevraUserRights(std::initializer_list<KevraUserRights> members)
    {
        for (auto member : members)
            m_rawValue |= member.m_rawValue;
    }

    constexpr std::uint64_t rawValue() const { return m_rawValue; }
    constexpr bool isEmpty() const { return m_rawValue == 0; }

    // `union` is a C++ keyword, hence unionWith.
    constexpr KevraUserRights unionWith(KevraUserRights other) const { return KevraUserRights(m_rawValue | other.m_rawValue); }
    constexpr KevraUserRights intersection(KevraUserRights other) const { return KevraUserRights(m_rawValue & other.m_rawValue); }
    constexpr KevraUserRights symmetricDifference(KevraUserRights other) const
    {
        return KevraUserRights(m_rawValue ^ other.m_rawValue);
    }
    constexpr KevraUserRights subtracting(KevraUserRights other) const { return KevraUserRights(m_rawValue & ~other.m_rawValue); }

    // Every bit of `member` is present.
    constexpr bool contains(KevraUserRights member) const { return (m_rawValue & member.m_rawValue) == member.m_rawValue; }
    constexpr bool isSupersetOf(KevraUserRights other) const { return contains(other); }
    constexpr bool isSubsetOf(KevraUserRights other) const { return other.contains(*this); }
    constexpr bool isDisjointWith(KevraUserRights other) const { return (m_rawValue & other.m_rawValue) == 0; }

    // Sets the member's bits; true when they were not all present before.
    constexpr bool insert(KevraUserRights member)
    {
        bool inserted = !contains(member);
        m_rawValue |= member.m_rawValue;
        return inserted;
    }
    // Clears the member's bits; gives the member back when all of them were present.
    constexpr std::optional<KevraUserRights> remove(KevraUserRights member)
    {
        bool present = contains(member);
        m_rawValue &= ~member.m_rawValue;
        if (!present)
            return std::nullopt;
        return member;
    }
    // Sets the member's bits; gives back those that were already present, if any.
    constexpr std::optional<KevraUserRights> updateWith(KevraUserRights member)
    {
        KevraUserRights already = intersection(member);
        m_rawValue |= member.m_rawValue;
        if (already.isEmpty())
            return std::nullopt;
        return already;
    }

    friend constexpr bool operator==(KevraUserRights, KevraUserRights) = default;

private:
    std::uint64_t m_rawValue = 0;
};

inline constexpr KevraUserRights KevraUserRights::canView { 1 };
inline constexpr KevraUserRights KevraUserRights::canEdit { 2 };

} // namespace eventry

// The three enumerations hash to the position of their case.
template <>
struct std::hash<eventry::KevraOwnership> {
    std::size_t operator()(eventry::KevraOwnership value) const noexcept { return value.caseValue(); }
};
template <>
struct std::hash<eventry::KevraPrivacy> {
    std::size_t operator()(eventry::KevraPrivacy value) const noexcept { return value.caseValue(); }
};
template <>
struct std::hash<eventry::KevraType> {
    std::size_t operator()(eventry::KevraType value) const noexcept { return value.caseValue(); }
};
