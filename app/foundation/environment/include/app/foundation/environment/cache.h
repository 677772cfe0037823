#pragma once

#include <platform/foundation/property_value.h>

#include <cstdint>
#include <memory>
#include <string>

using QVCacheObject = std::shared_ptr<const platform::foundation::Data>;

// The key/object interface of the memory, disk and two-level caches. Objects are byte
// buffers, shared rather than copied. Every operation may be called on any thread.
class QVCacheProtocol {
public:
    virtual ~QVCacheProtocol() = default;
    virtual QVCacheObject objectForKey(const std::string& key) = 0;
    virtual void setObjectForKey(QVCacheObject object, const std::string& key) = 0;
    virtual void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost) = 0;
    virtual void removeObjectForKey(const std::string& key) = 0;
    virtual bool hasObjectForKey(const std::string& key) = 0;
    // True when the cache knows it holds the key without reading a file or waiting for another
    // thread's work, so that the main thread may ask; false when only `hasObjectForKey` can tell.
    virtual bool hasKnownObjectForKey(const std::string&) { return false; }
};

// The 16-byte MD5 digest of the buffer, and lower-case hexadecimal ("%02x" per byte).
platform::foundation::Data qv_md5(const platform::foundation::Data& bytes);
std::string qv_lowercaseHexString(const platform::foundation::Data& bytes);
