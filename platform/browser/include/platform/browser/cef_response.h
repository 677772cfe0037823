/*
 * Carries the head of an in-process answer: a resource handler receives the object in
 * GetResponseHeaders and fills it through the setters, and the getters hand the stored parts back
 * unchanged. Unlike CefRequest it has no read-only state and no lock member, so threads sharing
 * one response must order their own access.
 */
#pragma once

#include <platform/browser/cef_base.h>

namespace platform::browser {

// The head of an answer a resource handler gives: status, MIME type and header fields.
class CefResponse final : public CefRefCounting {
public:
    using HeaderMap = CefStringMultimap;

    static CefRefPtr<CefResponse> Create();

    bool IsReadOnly() const { return false; }
    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }
    CefString GetStatusText() const { return m_statusText; }
    void SetStatusText(const CefString& text) { m_statusText = text; }
    CefString GetMimeType() const { return m_mimeType; }
    void SetMimeType(const CefString& mimeType) { m_mimeType = mimeType; }
    CefString GetCharset() const { return m_charset; }
    void SetCharset(const CefString& charset) { m_charset = charset; }
    CefString GetHeaderByName(const CefString& name) const;
    void GetHeaderMap(HeaderMap& headers) const { headers = m_headers; }
    // Replaces the whole map; to add one field, read the map with GetHeaderMap, insert the field
    // and set the map again.
    void SetHeaderMap(const HeaderMap& headers) { m_headers = headers; }

private:
    CefResponse() = default;
    int m_status = 0;
    CefString m_statusText;
    CefString m_mimeType;
    CefString m_charset;
    HeaderMap m_headers;
};

} // namespace platform::browser

using platform::browser::CefResponse;
