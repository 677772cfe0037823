#pragma once

#include <platform/browser/cef_base.h>

namespace platform::browser {

// Lets pages of `source_origin` read answers from `target_protocol`://`target_domain`
// (and its subdomains when allowed): the browser layer answers their CORS preflights
// and adds the CORS headers to every answer a client gives in process for them.
// Only https targets are accepted, since a page reading plain-http answers could be fed
// by anyone on the network; false for an http target or a malformed entry. Adding an
// entry twice keeps one.
bool CefAddCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
    const CefString& target_domain, bool allow_target_subdomains);

} // namespace platform::browser

using platform::browser::CefAddCrossOriginWhitelistEntry;
