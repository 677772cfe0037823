#pragma once

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <optional>
#include <string>

using platform::foundation::URL;

// The media repository of one kevra as the foundation services use it: files keyed by the
// media's URL, without extensions. The presentation library provides it.
class QVMediaStorageUtilsProtocol {
public:
    virtual ~QVMediaStorageUtilsProtocol() = default;
    virtual bool mediaExistsForURL(const URL& url) = 0;
    // Where the entry for the URL lives, whether or not it exists; none when the URL names
    // no entry the repository can keep.
    virtual std::optional<URL> fileURLForMediaWithURL(const URL& url) = 0;
    // False when nothing was stored.
    virtual bool persistMediaContentsForURL(const platform::foundation::Data& contents, const URL& url) = 0;
};

// The kinds of media a kevra's document refers to; the presentation library's document
// entities carry them, the thumbnails read them.
enum QVKevraDOMMediaEntityType : unsigned {
    QVKevraDOMMediaEntityTypeSound = 0,
    QVKevraDOMMediaEntityTypeImage = 1,
    QVKevraDOMMediaEntityTypeVideo = 2,
    QVKevraDOMMediaEntityTypeLogo = 3,
    QVKevraDOMMediaEntityTypeYouTube = 4,
    QVKevraDOMMediaEntityTypeVimeo = 5,
    QVKevraDOMMediaEntityTypeConvertedPage = 6,
    QVKevraDOMMediaEntityTypeSWF = 7,
};

// What the foundation services read of one media entity of a kevra's document.
class QVMediaEntityProtocol {
public:
    virtual ~QVMediaEntityProtocol() = default;
    virtual unsigned type() const = 0;
    // True for videos kept by another host (YouTube, Vimeo).
    virtual bool isExternalResource() const = 0;
    virtual std::optional<std::string> resourceURLString() const = 0;
    virtual std::optional<std::string> localName() const = 0;
    virtual std::optional<std::string> resourceID() const = 0;
};
