#include <platform/browser/cef_values.h>

#include <algorithm>
#include <cstring>

namespace platform::browser {

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, std::size_t size)
{
    auto bytes = static_cast<const unsigned char*>(data);
    return new CefBinaryValue(size ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>());
}

std::size_t CefBinaryValue::GetData(void* buffer, std::size_t size, std::size_t offset) const
{
    if (!buffer || offset >= m_bytes.size())
        return 0;
    auto count = std::min(size, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, count);
    return count;
}

CefRefPtr<CefBinaryValue> CefBinaryValue::Copy() const
{
    return new CefBinaryValue(m_bytes);
}

// --- value

CefRefPtr<CefValue> CefValue::Create()
{
    return new CefValue();
}

CefValue::~CefValue() = default;

cef_value_type_t CefValue::GetType() const
{
    // The variant's alternatives are declared in the order of the type numbers.
    return static_cast<cef_value_type_t>(m_storage.index());
}

namespace {
template <typename T, typename Storage>
T alternative(const Storage& storage)
{
    auto value = std::get_if<T>(&storage);
    return value ? *value : T {};
}
} // namespace

bool CefValue::GetBool() const { return alternative<bool>(m_storage); }
int CefValue::GetInt() const { return alternative<int>(m_storage); }
double CefValue::GetDouble() const { return alternative<double>(m_storage); }
CefString CefValue::GetString() const { return alternative<CefString>(m_storage); }
CefRefPtr<CefBinaryValue> CefValue::GetBinary() const { return alternative<CefRefPtr<CefBinaryValue>>(m_storage); }
CefRefPtr<CefDictionaryValue> CefValue::GetDictionary() const { return alternative<CefRefPtr<CefDictionaryValue>>(m_storage); }
CefRefPtr<CefListValue> CefValue::GetList() const { return alternative<CefRefPtr<CefListValue>>(m_storage); }

bool CefValue::SetNull()
{
    m_storage = nullptr;
    return true;
}
bool CefValue::SetBool(bool value)
{
    m_storage = value;
    return true;
}
bool CefValue::SetInt(int value)
{
    m_storage = value;
    return true;
}
bool CefValue::SetDouble(double value)
{
    m_storage = value;
    return true;
}
bool CefValue::SetString(const CefString& value)
{
    m_storage = value;
    return true;
}
bool CefValue::SetBinary(CefRefPtr<CefBinaryValue> value)
{
    if (!value)
        return false;
    m_storage = std::move(value);
    return true;
}
bool CefValue::SetDictionary(CefRefPtr<CefDictionaryValue> value)
{
    if (!value)
        return false;
    m_storage = std::move(value);
    return true;
}
bool CefValue::SetList(CefRefPtr<CefListValue> value)
{
    if (!value)
        return false;
    m_storage = std::move(value);
    return true;
}

// --- list

CefRefPtr<CefListValue> CefListValue::Create()
{
    return new CefListValue();
}

bool CefListValue::SetSize(std::size_t size)
{
    auto old = m_values.size();
    m_values.resize(size);
    for (auto i = old; i < size; ++i) {
        m_values[i] = CefValue::Create();
        m_values[i]->SetNull();
    }
    return true;
}

bool CefListValue::Clear()
{
    m_values.clear();
    return true;
}

bool CefListValue::Remove(std::size_t index)
{
    if (index >= m_values.size())
        return false;
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

CefRefPtr<CefValue>& CefListValue::slot(std::size_t index)
{
    if (index >= m_values.size())
        SetSize(index + 1);
    if (!m_values[index])
        m_values[index] = CefValue::Create();
    return m_values[index];
}

cef_value_type_t CefListValue::GetType(std::size_t index) const
{
    return index < m_values.size() && m_values[index] ? m_values[index]->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefListValue::GetValue(std::size_t index) const
{
    return index < m_values.size() ? m_values[index] : nullptr;
}

bool CefListValue::GetBool(std::size_t index) const { auto v = GetValue(index); return v && v->GetBool(); }
int CefListValue::GetInt(std::size_t index) const { auto v = GetValue(index); return v ? v->GetInt() : 0; }
double CefListValue::GetDouble(std::size_t index) const { auto v = GetValue(index); return v ? v->GetDouble() : 0.0; }
CefString CefListValue::GetString(std::size_t index) const { auto v = GetValue(index); return v ? v->GetString() : CefString(); }
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(std::size_t index) const { auto v = GetValue(index); return v ? v->GetBinary() : nullptr; }
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(std::size_t index) const { auto v = GetValue(index); return v ? v->GetDictionary() : nullptr; }
CefRefPtr<CefListValue> CefListValue::GetList(std::size_t index) const { auto v = GetValue(index); return v ? v->GetList() : nullptr; }

bool CefListValue::SetValue(std::size_t index, CefRefPtr<CefValue> value)
{
    if (!value)
        return false;
    slot(index) = std::move(value);
    return true;
}
bool CefListValue::SetNull(std::size_t index) { return slot(index)->SetNull(); }
bool CefListValue::SetBool(std::size_t index, bool value) { return slot(index)->SetBool(value); }
bool CefListValue::SetInt(std::size_t index, int value) { return slot(index)->SetInt(value); }
bool CefListValue::SetDouble(std::size_t index, double value) { return slot(index)->SetDouble(value); }
bool CefListValue::SetString(std::size_t index, const CefString& value) { return slot(index)->SetString(value); }
bool CefListValue::SetBinary(std::size_t index, CefRefPtr<CefBinaryValue> value) { return value && slot(index)->SetBinary(value); }
bool CefListValue::SetDictionary(std::size_t index, CefRefPtr<CefDictionaryValue> value) { return value && slot(index)->SetDictionary(value); }
bool CefListValue::SetList(std::size_t index, CefRefPtr<CefListValue> value) { return value && slot(index)->SetList(value); }

// --- dictionary

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create()
{
    return new CefDictionaryValue();
}

bool CefDictionaryValue::Clear()
{
    m_values.clear();
    return true;
}

bool CefDictionaryValue::GetKeys(std::vector<CefString>& keys) const
{
    keys.clear();
    for (auto& entry : m_values)
        keys.push_back(entry.first);
    return true;
}

bool CefDictionaryValue::Remove(const CefString& key)
{
    return m_values.erase(key) > 0;
}

CefRefPtr<CefValue>& CefDictionaryValue::slot(const CefString& key)
{
    auto& value = m_values[key];
    if (!value)
        value = CefValue::Create();
    return value;
}

cef_value_type_t CefDictionaryValue::GetType(const CefString& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? it->second->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefDictionaryValue::GetValue(const CefString& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? it->second : nullptr;
}

bool CefDictionaryValue::GetBool(const CefString& key) const { auto v = GetValue(key); return v && v->GetBool(); }
int CefDictionaryValue::GetInt(const CefString& key) const { auto v = GetValue(key); return v ? v->GetInt() : 0; }
double CefDictionaryValue::GetDouble(const CefString& key) const { auto v = GetValue(key); return v ? v->GetDouble() : 0.0; }
CefString CefDictionaryValue::GetString(const CefString& key) const { auto v = GetValue(key); return v ? v->GetString() : CefString(); }
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const { auto v = GetValue(key); return v ? v->GetBinary() : nullptr; }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const { auto v = GetValue(key); return v ? v->GetDictionary() : nullptr; }
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const { auto v = GetValue(key); return v ? v->GetList() : nullptr; }

bool CefDictionaryValue::SetValue(const CefString& key, CefRefPtr<CefValue> value)
{
    if (!value)
        return false;
    slot(key) = std::move(value);
    return true;
}
bool CefDictionaryValue::SetNull(const CefString& key) { return slot(key)->SetNull(); }
bool CefDictionaryValue::SetBool(const CefString& key, bool value) { return slot(key)->SetBool(value); }
bool CefDictionaryValue::SetInt(const CefString& key, int value) { return slot(key)->SetInt(value); }
bool CefDictionaryValue::SetDouble(const CefString& key, double value) { return slot(key)->SetDouble(value); }
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) { return slot(key)->SetString(value); }
bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) { return value && slot(key)->SetBinary(value); }
bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) { return value && slot(key)->SetDictionary(value); }
bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) { return value && slot(key)->SetList(value); }

} // namespace platform::browser
