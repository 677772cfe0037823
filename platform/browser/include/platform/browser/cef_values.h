/*
 * Models JSON-like data as a tree of reference-counted nodes, with raw bytes as an extra kind. A
 * CefValue holds one item of some kind, and lists and dictionaries store references to such
 * values, so nesting comes from a value that holds another container. The typed getters and
 * setters of the containers spare callers from handling the CefValue in between. None of these
 * classes has a lock member, so a container that threads share needs its users to order their
 * access.
 */
#pragma once

#include <platform/browser/cef_base.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace platform::browser {

// The enumerators stand in the same order as the alternatives of CefValue::Storage: VTYPE_INT is
// 3, and int is alternative 3 counting from 0. A new kind should go in at the same position in
// both lists to keep them in step.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};

// CefValue refers to dictionaries and lists before either class is defined, while both of them
// store CefValue references, so this cycle needs declarations up front.
class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// Bytes handed between the page and the application; immutable once made.
class CefBinaryValue final : public CefRefCounting {
public:
    static CefRefPtr<CefBinaryValue> Create(const void* data, std::size_t size);

    bool IsValid() const { return true; }
    std::size_t GetSize() const { return m_bytes.size(); }
    // Copies up to `size` bytes from `offset` into `buffer`; returns how many were copied.
    std::size_t GetData(void* buffer, std::size_t size, std::size_t offset) const;
    CefRefPtr<CefBinaryValue> Copy() const;

private:
    // Takes the vector by value and moves it in, so the object owns its bytes and does not depend
    // on the buffer passed to Create.
    explicit CefBinaryValue(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) { }
    std::vector<unsigned char> m_bytes;
};

// One value of any kind. A new value has no kind (VTYPE_INVALID) until one is set.
class CefValue final : public CefRefCounting {
public:
    static CefRefPtr<CefValue> Create();

    // Says nothing about the kind held: a fresh value returns true here although its type is
    // VTYPE_INVALID. Use GetType to find out whether something was set.
    bool IsValid() const { return true; }
    cef_value_type_t GetType() const;
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    CefString GetString() const;
    CefRefPtr<CefBinaryValue> GetBinary() const;
    CefRefPtr<CefDictionaryValue> GetDictionary() const;
    CefRefPtr<CefListValue> GetList() const;

    bool SetNull();
    bool SetBool(bool value);
    bool SetInt(int value);
    bool SetDouble(double value);
    bool SetString(const CefString& value);
    bool SetBinary(CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(CefRefPtr<CefDictionaryValue> value);
    bool SetList(CefRefPtr<CefListValue> value);

private:
    CefValue() = default;
    // Has no body here because CefDictionaryValue and CefListValue are still incomplete at this
    // point, and releasing the references in the storage may need their full definitions.
    ~CefValue() override;
    using Storage = std::variant<std::monostate, std::nullptr_t, bool, int, double, CefString, CefRefPtr<CefBinaryValue>,
        CefRefPtr<CefDictionaryValue>, CefRefPtr<CefListValue>>;
    // Starts as std::monostate, the first alternative, which keeps "nothing set" apart from an
    // explicit null held as nullptr_t. The last three alternatives are references, so copying the
    // variant shares the binary, dictionary or list instead of duplicating it.
    Storage m_storage;
};

// An ordered list of values. Growing it with SetSize fills the new slots with null values.
class CefListValue final : public CefRefCounting {
public:
    static CefRefPtr<CefListValue> Create();

    bool IsValid() const { return true; }
    std::size_t GetSize() const { return m_values.size(); }
    bool SetSize(std::size_t size);
    bool Clear();
    bool Remove(std::size_t index);

    // An index past the end has the invalid type and yields empty values.
    cef_value_type_t GetType(std::size_t index) const;
    CefRefPtr<CefValue> GetValue(std::size_t index) const;
    bool GetBool(std::size_t index) const;
    int GetInt(std::size_t index) const;
    double GetDouble(std::size_t index) const;
    CefString GetString(std::size_t index) const;
    CefRefPtr<CefBinaryValue> GetBinary(std::size_t index) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(std::size_t index) const;
    CefRefPtr<CefListValue> GetList(std::size_t index) const;

    // Setting past the end grows the list.
    bool SetValue(std::size_t index, CefRefPtr<CefValue> value);
    // Stores an explicit null in the slot and keeps the slot, whereas Remove is the call for
    // taking an entry out.
    bool SetNull(std::size_t index);
    bool SetBool(std::size_t index, bool value);
    bool SetInt(std::size_t index, int value);
    bool SetDouble(std::size_t index, double value);
    bool SetString(std::size_t index, const CefString& value);
    bool SetBinary(std::size_t index, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(std::size_t index, CefRefPtr<CefDictionaryValue> value);
    bool SetList(std::size_t index, CefRefPtr<CefListValue> value);

private:
    CefListValue() = default;
    // The reference points into the vector, so it must not be kept across a call that grows or
    // shortens the list, which can move or destroy the slots.
    CefRefPtr<CefValue>& slot(std::size_t index);
    // The index is the position in this vector, so setting index 4 of a list of 2 needs a size of
    // at least 5.
    std::vector<CefRefPtr<CefValue>> m_values;
};

// Values under text keys, kept in key order.
class CefDictionaryValue final : public CefRefCounting {
public:
    static CefRefPtr<CefDictionaryValue> Create();

    bool IsValid() const { return true; }
    std::size_t GetSize() const { return m_values.size(); }
    bool Clear();
    // Tests presence only: a key that holds a null value still counts, which tells it apart from a
    // key that was never set.
    bool HasKey(const CefString& key) const { return m_values.count(key) > 0; }
    bool GetKeys(std::vector<CefString>& keys) const;
    bool Remove(const CefString& key);

    cef_value_type_t GetType(const CefString& key) const;
    CefRefPtr<CefValue> GetValue(const CefString& key) const;
    bool GetBool(const CefString& key) const;
    int GetInt(const CefString& key) const;
    double GetDouble(const CefString& key) const;
    CefString GetString(const CefString& key) const;
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
    CefRefPtr<CefListValue> GetList(const CefString& key) const;

    bool SetValue(const CefString& key, CefRefPtr<CefValue> value);
    bool SetNull(const CefString& key);
    bool SetBool(const CefString& key, bool value);
    bool SetInt(const CefString& key, int value);
    bool SetDouble(const CefString& key, double value);
    bool SetString(const CefString& key, const CefString& value);
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

private:
    CefDictionaryValue() = default;
    // Not const, so the const getters cannot go through it. Unlike a list slot, a reference into
    // the map stays good while other keys are added or removed, and ends when its own entry is
    // erased.
    CefRefPtr<CefValue>& slot(const CefString& key);
    std::map<CefString, CefRefPtr<CefValue>> m_values;
};

} // namespace platform::browser

using platform::browser::cef_value_type_t;
using platform::browser::CefBinaryValue;
using platform::browser::CefDictionaryValue;
using platform::browser::CefListValue;
using platform::browser::CefValue;
using platform::browser::VTYPE_BINARY;
using platform::browser::VTYPE_BOOL;
using platform::browser::VTYPE_DICTIONARY;
using platform::browser::VTYPE_DOUBLE;
using platform::browser::VTYPE_INT;
using platform::browser::VTYPE_INVALID;
using platform::browser::VTYPE_LIST;
using platform::browser::VTYPE_NULL;
using platform::browser::VTYPE_STRING;
