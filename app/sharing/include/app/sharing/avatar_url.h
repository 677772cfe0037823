#pragma once

#include <platform/foundation/url.h>

#include <optional>
#include <string>

// Avatar addresses come from the service and from contacts; only web addresses are kept, so a
// crafted one ("file:///…", "data:…") never makes the thumbnail manager read a local file.
// A scheme-relative "//host/path" and a plain "http:" address are both fetched over https.
std::optional<platform::foundation::URL> qv_webAvatarURL(const std::string& text);

// The "avatarCDNHost" setting (the service's static-asset host) with the blank avatar's path.
const platform::foundation::URL& qv_defaultAvatarURL();

inline constexpr const char* kQVAvatarCDNHostKey = "avatarCDNHost";
inline constexpr const char* kQVAvatarCDNHostDefault = "static.kevra.com";
