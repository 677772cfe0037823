#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kevra {

namespace detail {

// The position of T in the list, or -1.
template <typename T, typename... Ts>
inline constexpr int kVariantIndexOf = [] {
    constexpr bool same[] = { std::is_same_v<T, Ts>..., false };
    for (int i = 0; i < static_cast<int>(sizeof...(Ts)); ++i) {
        if (same[i])
            return i;
    }
    return -1;
}();

// A value of From initialises Ti without narrowing (a pointer never becomes a bool, an
// int never a bool or a double).
template <typename From, typename Ti>
concept VariantConvertible = requires(From&& from) { std::type_identity_t<Ti[]> { std::forward<From>(from) }; };

template <typename T>
concept VariantPrintable = requires(std::ostream& out, const T& value) { out << value; };

template <std::size_t I, typename Ti>
struct VariantCandidate {
    template <typename From>
        requires VariantConvertible<From, Ti>
    static std::integral_constant<std::size_t, I> Select(Ti);
};

template <typename Sequence, typename... Ts>
struct VariantCandidates;
template <std::size_t... Is, typename... Ts>
struct VariantCandidates<std::index_sequence<Is...>, Ts...> : VariantCandidate<Is, Ts>... {
    using VariantCandidate<Is, Ts>::Select...;
};

// Which alternative a value of From builds, chosen as overload resolution would choose
// among constructors taking each alternative; ill-formed when none or several fit.
template <typename From, typename... Ts>
using VariantSelected
    = decltype(VariantCandidates<std::index_sequence_for<Ts...>, Ts...>::template Select<From>(std::declval<From>()));

} // namespace detail

// A tagged union over a fixed list of alternatives. The index is the position of the held
// alternative in the list, -1 when the variant is empty; copying, moving, destruction,
// equality and printing act on the held alternative.
template <typename... Ts>
class Variant final {
    static_assert(sizeof...(Ts) > 0, "a variant has alternatives");

public:
    static constexpr int kNumAlternatives = static_cast<int>(sizeof...(Ts));
    template <std::size_t I>
    using Alternative = std::tuple_element_t<I, std::tuple<Ts...>>;
    template <typename T>
    static constexpr int IndexOf = detail::kVariantIndexOf<T, Ts...>;

    Variant() = default;

    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Variant>)
        && requires { typename detail::VariantSelected<T, Ts...>; }
    Variant(T&& value) // NOLINT: converts like the alternative it holds
    {
        using Chosen = Alternative<detail::VariantSelected<T, Ts...>::value>;
        Emplace<Chosen>(std::forward<T>(value));
    }

    Variant(const Variant& other) { CopyFrom(other); }
    Variant(Variant&& other) noexcept { MoveFrom(std::move(other)); }
    ~Variant() { Reset(); }

    Variant& operator=(const Variant& other)
    {
        if (this != &other) {
            Reset();
            CopyFrom(other);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            Reset();
            MoveFrom(std::move(other));
        }
        return *this;
    }
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Variant>)
        && requires { typename detail::VariantSelected<T, Ts...>; }
    Variant& operator=(T&& value)
    {
        using Chosen = Alternative<detail::VariantSelected<T, Ts...>::value>;
        Emplace<Chosen>(std::forward<T>(value));
        return *this;
    }

    int GetIndex() const { return m_index; }
    bool IsEmpty() const { return m_index < 0; }
    template <typename T>
    bool Is() const
    {
        static_assert(IndexOf<T> >= 0, "not an alternative of this variant");
        return m_index == IndexOf<T>;
    }

    // The held value as T, or null when the variant holds another alternative or none.
    template <typename T>
    T* GetIf()
    {
        return Is<T>() ? std::launder(reinterpret_cast<T*>(m_storage)) : nullptr;
    }
    template <typename T>
    const T* GetIf() const
    {
        return Is<T>() ? std::launder(reinterpret_cast<const T*>(m_storage)) : nullptr;
    }

    template <typename T, typename... Args>
    T& Emplace(Args&&... args)
    {
        static_assert(IndexOf<T> >= 0, "not an alternative of this variant");
        Reset();
        T* value = ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
        m_index = IndexOf<T>;
        return *value;
    }

    void Reset()
    {
        Dispatch([](auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            value.~T();
        });
        m_index = -1;
    }

    // Calls f with the held value; nothing happens for an empty variant.
    template <typename F>
    void Visit(F&& f) const
    {
        const_cast<Variant*>(this)->Dispatch([&](auto& value) { f(std::as_const(value)); });
    }
    template <typename F>
    void Visit(F&& f)
    {
        Dispatch(f);
    }

    bool operator==(const Variant& other) const
    {
        if (m_index != other.m_index)
            return false;
        bool equal = true; // two empty variants are equal
        Visit([&](const auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            equal = value == *other.template GetIf<T>();
        });
        return equal;
    }

    // The held value's own text form; nothing for an empty variant.
    friend std::ostream& operator<<(std::ostream& out, const Variant& variant)
        requires(detail::VariantPrintable<Ts> && ...)
    {
        variant.Visit([&](const auto& value) { out << value; });
        return out;
    }

private:
    template <typename F>
    void Dispatch(F&& f)
    {
        DispatchOver(std::forward<F>(f), std::index_sequence_for<Ts...> {});
    }
    template <typename F, std::size_t... Is>
    void DispatchOver(F&& f, std::index_sequence<Is...>)
    {
        ((m_index == static_cast<int>(Is) ? (f(*std::launder(reinterpret_cast<Alternative<Is>*>(m_storage))), true) : false)
            || ...);
    }

    void CopyFrom(const Variant& other)
    {
        other.Visit([&](const auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            Emplace<T>(value);
        });
    }
    void MoveFrom(Variant&& other)
    {
        other.Dispatch([&](auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            Emplace<T>(std::move(value));
        });
    }

    alignas(Ts...) unsigned char m_storage[std::max({ sizeof(Ts)... })];
    int32_t m_index = -1;
};

} // namespace kevra
