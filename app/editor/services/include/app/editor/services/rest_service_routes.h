#pragma once

// The route patterns of the editor services, exactly as the editor's requests need them.
// Each service builds its table from these in this order; nothing else spells a route.
namespace qv_routes {

namespace storage {
inline constexpr const char* kPresentation = R"(^presentation/(?P<storageID>[0-9A-Z\-_]+)/$)";
inline constexpr const char* kVersion = R"(^presentation/(?P<storageID>[0-9A-Z\-_]+)/version/$)";
inline constexpr const char* kPreview = R"(^presentation/(?P<storageID>[0-9A-Z\-_]+)/preview/$)";
} // namespace storage

namespace presentation {
inline constexpr const char* kPresentationMeta = R"(^api/v[23]/presentation/(?P<storageID>[0-9A-Z\-_]+)/$)";
inline constexpr const char* kStorageToken
    = R"(^api/v[23]/presentation/token/storage/(?P<storageID>[0-9A-Z\-_]+)/(?P<token_type>read|write|all)/$)";
inline constexpr const char* kWritePreviewToken = R"(^api/v3/presentation/token/storage/(?P<storageID>[0-9A-Z\-_]+)/write/preview/$)";
inline constexpr const char* kPresentationMetaEdit = R"(^api/presentations/edit/$)";
} // namespace presentation

} // namespace qv_routes
