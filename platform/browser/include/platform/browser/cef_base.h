#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::browser {

// The counted base of every object the browser layer and its clients hand each other.
// Counts change on the main queue, the IO sequence and the browser's reader thread, so
// implementations count atomically.
class CefBaseRefCounted {
public:
    virtual void AddRef() const = 0;
    // True when this call dropped the last reference and deleted the object.
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;
    virtual bool HasAtLeastOneRef() const = 0;

protected:
    virtual ~CefBaseRefCounted() = default;
};

// The atomic count, for classes that do not count themselves: derive from it beside the
// Cef interfaces (they share CefBaseRefCounted as a virtual base).
class CefRefCounting : public virtual CefBaseRefCounted {
public:
    void AddRef() const override { m_count.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const override
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const override { return m_count.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const override { return m_count.load(std::memory_order_acquire) > 0; }

protected:
    CefRefCounting() = default;
    CefRefCounting(const CefRefCounting&) = delete;
    CefRefCounting& operator=(const CefRefCounting&) = delete;

private:
    mutable std::atomic<int> m_count { 0 };
};

// A counted reference: adds one on construction from a pointer, drops it on destruction.
template <typename T>
class CefRefPtr final {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) { }
    CefRefPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_object) { }
    CefRefPtr(CefRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get())
    {
    }
    ~CefRefPtr()
    {
        if (m_object)
            m_object->Release();
    }

    CefRefPtr& operator=(CefRefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    template <typename U>
    bool operator==(const CefRefPtr<U>& other) const { return m_object == other.get(); }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    T* m_object = nullptr;
};

// Text as the browser API passes it: UTF-8 throughout.
class CefString final {
public:
    CefString() = default;
    CefString(const char* text) : m_text(text ? text : "") { }
    CefString(std::string text) : m_text(std::move(text)) { }
    CefString(std::string_view text) : m_text(text) { }

    std::string ToString() const { return m_text; }
    const std::string& utf8() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }
    bool empty() const { return m_text.empty(); }
    std::size_t length() const { return m_text.size(); }
    void clear() { m_text.clear(); }
    operator const std::string&() const { return m_text; }

    bool operator==(const CefString& other) const = default;
    auto operator<=>(const CefString& other) const = default;
    bool operator==(const char* other) const { return m_text == (other ? other : ""); }

private:
    std::string m_text;
};

using CefStringMultimap = std::multimap<CefString, CefString>;

struct CefRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CefRect&) const = default;
};

// A native view, compared by identity: the ui layer's view object, or a token of the
// browser layer's own where no view is attached.
using CefWindowHandle = std::shared_ptr<void>;
// The view's own event behind a key event (opaque to the browser layer; may be null).
using CefEventHandle = const void*;

} // namespace platform::browser

using platform::browser::CefBaseRefCounted;
using platform::browser::CefEventHandle;
using platform::browser::CefRect;
using platform::browser::CefRefCounting;
using platform::browser::CefRefPtr;
using platform::browser::CefString;
using platform::browser::CefStringMultimap;
using platform::browser::CefWindowHandle;
