#pragma once

#include <platform/browser/cef_base.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::browser {

enum cef_postdataelement_type_t {
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES = 1,
    PDE_TYPE_FILE = 2,
};

// One part of a request body: bytes, or the path of a file to send.
class CefPostDataElement final : public CefRefCounting {
public:
    static CefRefPtr<CefPostDataElement> Create();

    bool IsReadOnly() const;
    void SetToEmpty();
    void SetToFile(const CefString& fileName);
    void SetToBytes(std::size_t size, const void* bytes);

    cef_postdataelement_type_t GetType() const;
    CefString GetFile() const;
    std::size_t GetBytesCount() const;
    // Copies up to `size` bytes into `bytes`; returns how many were copied.
    std::size_t GetBytes(std::size_t size, void* bytes) const;

    void setReadOnly();

private:
    CefPostDataElement() = default;
    mutable std::mutex m_lock;
    cef_postdataelement_type_t m_type = PDE_TYPE_EMPTY;
    std::vector<unsigned char> m_bytes;
    CefString m_file;
    bool m_readOnly = false;
};

class CefPostData final : public CefRefCounting {
public:
    using ElementVector = std::vector<CefRefPtr<CefPostDataElement>>;

    static CefRefPtr<CefPostData> Create();

    bool IsReadOnly() const;
    std::size_t GetElementCount() const;
    void GetElements(ElementVector& elements) const;
    bool AddElement(CefRefPtr<CefPostDataElement> element);
    bool RemoveElement(CefRefPtr<CefPostDataElement> element);
    void RemoveElements();

    void setReadOnly();

private:
    CefPostData() = default;
    mutable std::mutex m_lock;
    ElementVector m_elements;
    bool m_readOnly = false;
};

// A request of the page. Requests the browser hands to a client are read-only: their
// setters do nothing.
class CefRequest final : public CefRefCounting {
public:
    using HeaderMap = CefStringMultimap;

    static CefRefPtr<CefRequest> Create();

    bool IsReadOnly() const;
    CefString GetURL() const;
    void SetURL(const CefString& url);
    CefString GetMethod() const;
    void SetMethod(const CefString& method);
    CefRefPtr<CefPostData> GetPostData() const;
    void SetPostData(CefRefPtr<CefPostData> postData);
    void GetHeaderMap(HeaderMap& headers) const;
    void SetHeaderMap(const HeaderMap& headers);
    CefString GetHeaderByName(const CefString& name) const;
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData, const HeaderMap& headers);
    // The kind of resource, as the browser names it ("Document", "XHR", "Fetch", "Image" …).
    CefString GetResourceType() const;
    void SetResourceType(const CefString& type);

    // Makes this request and its body read-only.
    void setReadOnly();

private:
    CefRequest() = default;
    mutable std::mutex m_lock;
    CefString m_url;
    CefString m_method = "GET";
    CefRefPtr<CefPostData> m_postData;
    HeaderMap m_headers;
    CefString m_resourceType;
    bool m_readOnly = false;
};

} // namespace platform::browser

using platform::browser::cef_postdataelement_type_t;
using platform::browser::CefPostData;
using platform::browser::CefPostDataElement;
using platform::browser::CefRequest;
using platform::browser::PDE_TYPE_BYTES;
using platform::browser::PDE_TYPE_EMPTY;
using platform::browser::PDE_TYPE_FILE;
