#include <platform/browser/cef_request.h>
#include <platform/browser/cef_response.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform::browser {

namespace {
CefString headerByName(const CefStringMultimap& headers, const CefString& name)
{
    for (auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}
} // namespace

// --- element

CefRefPtr<CefPostDataElement> CefPostDataElement::Create()
{
    return new CefPostDataElement();
}

bool CefPostDataElement::IsReadOnly() const
{
    std::lock_guard guard(m_lock);
    return m_readOnly;
}

void CefPostDataElement::SetToEmpty()
{
    std::lock_guard guard(m_lock);
    if (m_readOnly)
        return;
    m_type = PDE_TYPE_EMPTY;
    m_bytes.clear();
    m_file.clear();
}

void CefPostDataElement::SetToFile(const CefString& fileName)
{
    std::lock_guard guard(m_lock);
    if (m_readOnly)
        return;
    m_type = PDE_TYPE_FILE;
    m_bytes.clear();
    m_file = fileName;
}

void CefPostDataElement::SetToBytes(std::size_t size, const void* bytes)
{
    std::lock_guard guard(m_lock);
    if (m_readOnly)
        return;
    auto data = static_cast<const unsigned char*>(bytes);
    m_type = PDE_TYPE_BYTES;
    m_bytes.assign(data, data + (data ? size : 0));
    m_file.clear();
}

cef_postdataelement_type_t CefPostDataElement::GetType() const
{
    std::lock_guard guard(m_lock);
    return m_type;
}

CefString CefPostDataElement::GetFile() const
{
    std::lock_guard guard(m_lock);
    return m_file;
}

std::size_t CefPostDataElement::GetBytesCount() const
{
    std::lock_guard guard(m_lock);
    return m_bytes.size();
}

std::size_t CefPostDataElement::GetBytes(std::size_t size, void* bytes) const
{
    std::lock_guard guard(m_lock);
    if (!bytes)
        return 0;
    auto count = std::min(size, m_bytes.size());
    if (count)
        std::memcpy(bytes, m_bytes.data(), count);
    return count;
}

void CefPostDataElement::setReadOnly()
{
    std::lock_guard guard(m_lock);
    m_readOnly = true;
}

// --- post data

CefRefPtr<CefPostData> CefPostData::Create()
{
    return new CefPostData();
}

bool CefPostData::IsReadOnly() const
{
    std::lock_guard guard(m_lock);
    return m_readOnly;
}

std::size_t CefPostData::GetElementCount() const
{
    std::lock_guard guard(m_lock);
    return m_elements.size();
}

void CefPostData::GetElements(ElementVector& elements) const
{
    std::lock_guard guard(m_lock);
    elements = m_elements;
}

bool CefPostData::AddElement(CefRefPtr<CefPostDataElement> element)
{
    std::lock_guard guard(m_lock);
    if (m_readOnly || !element)
        return false;
    m_elements.push_back(std::move(element));
    return true;
}

bool CefPostData::RemoveElement(CefRefPtr<CefPostDataElement> element)
{
    std::lock_guard guard(m_lock);
    if (m_readOnly)
        return false;
    auto it = std::find(m_elements.begin(), m_elements.end(), element);
    if (it == m_elements.end())
        return false;
    m_elements.erase(it);
    return true;
}

void CefPostData::RemoveElements()
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_elements.clear();
}

void CefPostData::setReadOnly()
{
    ElementVector elements;
    {
        std::lock_guard guard(m_lock);
        m_readOnly = true;
        elements = m_elements;
    }
    for (auto& element : elements)
        element->setReadOnly();
}

// --- request

CefRefPtr<CefRequest> CefRequest::Create()
{
    return new CefRequest();
}

bool CefRequest::IsReadOnly() const
{
    std::lock_guard guard(m_lock);
    return m_readOnly;
}

CefString CefRequest::GetURL() const
{
    std::lock_guard guard(m_lock);
    return m_url;
}

void CefRequest::SetURL(const CefString& url)
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_url = url;
}

CefString CefRequest::GetMethod() const
{
    std::lock_guard guard(m_lock);
    return m_method;
}

void CefRequest::SetMethod(const CefString& method)
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_method = method;
}

CefRefPtr<CefPostData> CefRequest::GetPostData() const
{
    std::lock_guard guard(m_lock);
    return m_postData;
}

void CefRequest::SetPostData(CefRefPtr<CefPostData> postData)
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_postData = std::move(postData);
}

void CefRequest::GetHeaderMap(HeaderMap& headers) const
{
    std::lock_guard guard(m_lock);
    headers = m_headers;
}

void CefRequest::SetHeaderMap(const HeaderMap& headers)
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_headers = headers;
}

CefString CefRequest::GetHeaderByName(const CefString& name) const
{
    std::lock_guard guard(m_lock);
    return headerByName(m_headers, name);
}

void CefRequest::Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData, const HeaderMap& headers)
{
    std::lock_guard guard(m_lock);
    if (m_readOnly)
        return;
    m_url = url;
    m_method = method;
    m_postData = std::move(postData);
    m_headers = headers;
}

CefString CefRequest::GetResourceType() const
{
    std::lock_guard guard(m_lock);
    return m_resourceType;
}

void CefRequest::SetResourceType(const CefString& type)
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly)
        m_resourceType = type;
}

void CefRequest::setReadOnly()
{
    CefRefPtr<CefPostData> postData;
    {
        std::lock_guard guard(m_lock);
        m_readOnly = true;
        postData = m_postData;
    }
    if (postData)
        postData->setReadOnly();
}

// --- response

CefRefPtr<CefResponse> CefResponse::Create()
{
    return new CefResponse();
}

CefString CefResponse::GetHeaderByName(const CefString& name) const
{
    return headerByName(m_headers, name);
}

} // namespace platform::browser
