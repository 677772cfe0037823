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

namespace interop {
inline constexpr const char* kFileBrowse = R"(^file_browse/$)";
inline constexpr const char* kFileLoad = R"(^file_load/$)";
inline constexpr const char* kFileBrowseAndSave = R"(^file_browse_and_save/$)";
inline constexpr const char* kInsertionAllowed = R"(^insertion_allowed/$)";
inline constexpr const char* kClipboardStage = R"(^clipboard_stage/$)";
inline constexpr const char* kClipboardRefs = R"(^clipboard_refs/$)";
inline constexpr const char* kOpenURL = R"(^open_url_in_browser/$)";
inline constexpr const char* kLoadingCompleted = R"(^editor_loading_completed/$)";
inline constexpr const char* kJSEvent = R"(^js_event/$)";
inline constexpr const char* kSaveNeeded = R"(^kevra_save_needed/$)";
inline constexpr const char* kSavingBeforeClosing = R"(^saving_kevra_before_closing/$)";
inline constexpr const char* kSimpleShare = R"(^simple_share/$)";
inline constexpr const char* kSimpleShareCollab = R"(^simple_share/collab/$)";
inline constexpr const char* kPresent = R"(^present/$)";
inline constexpr const char* kSaveACopy = R"(^save_a_copy/$)";
inline constexpr const char* kDiscardMyChanges = R"(^discard_my_changes/$)";
inline constexpr const char* kKeepMyVersion = R"(^keep_my_version/$)";
inline constexpr const char* kCollabConnectionOnline = R"(^collab_connection_online/$)";
inline constexpr const char* kCollabConnectionOffline = R"(^collab_connection_offline/$)";
inline constexpr const char* kCollabAssetAdded = R"(^collab_asset_added/$)";
inline constexpr const char* kCollabSaveNeeded = R"(^collab_save_needed/$)";
inline constexpr const char* kCollabMultiUserModeActivated = R"(^collab_multi_user_mode_activated/$)";
inline constexpr const char* kCollabNewUserEntered = R"(^collab_new_user_entered/$)";
inline constexpr const char* kCollabUserLeft = R"(^collab_user_left/$)";
inline constexpr const char* kCollabLastUserLeft = R"(^collab_last_user_left/$)";
} // namespace interop

namespace coedit {
inline constexpr const char* kProfilePicture = R"(^(?P<url>.*))";
} // namespace coedit

namespace media {
inline constexpr const char* kImageSearchToken = R"(^media/token/search/image/$)";
inline constexpr const char* kImageRecommendationToken = R"(^media/token/imagerecommendation/$)";
inline constexpr const char* kURLConversion = R"(^media/conversion/urlconv/$)";
inline constexpr const char* kJob = R"(^api/v1/job/$)";
inline constexpr const char* kConversionInit = R"(^conversion/init/$)";
inline constexpr const char* kJobSuccess = R"(^api/v1/job/success/$)";
inline constexpr const char* kUpload = R"(^upload/(?P<upload_id>.*)/$)";
// Start and finish before status, whose greedy group matches their paths too.
inline constexpr const char* kConversionStart = R"(^conversion/(?P<upload_id>.*)/start/$)";
inline constexpr const char* kConversionFinish = R"(^conversion/(?P<upload_id>.*)/finish/$)";
inline constexpr const char* kConversionStatus = R"(^conversion/(?P<upload_id>.*)/$)";
inline constexpr const char* kUploadProxy = R"(^upload-proxy/)";
} // namespace media

namespace meeting {
inline constexpr const char* kMeetingToken = R"(^api/v1/token/(?P<storageID>[0-9A-Z\-_]+)/meeting.*$)";
inline constexpr const char* kCollabPolicy = R"(^api/meeting/collab-policy.*)";
} // namespace meeting

namespace theme {
inline constexpr const char* kCreateToken = R"(^theme/token/create/$)";
inline constexpr const char* kCreateProxy = R"(^theme/token/createproxy/$)";
inline constexpr const char* kListToken = R"(^theme/token/list/$)";
inline constexpr const char* kDeleteToken = R"(^theme/token/delete/(?P<thumbnailID>.*)/$)";
// Followed by the remote address as the group "url", its host anchored; the hosts are settings.
inline constexpr const char* kThemeDeletePrefix = R"(^theme/theme_thumbnail/delete/)";
inline constexpr const char* kThemeThumbnailPrefix = R"(^theme/theme_thumbnail/)";
} // namespace theme

namespace objectlibrary {
inline constexpr const char* kListToken = R"(^objectlibraryservice/token/list/$)";
inline constexpr const char* kCreateToken = R"(^objectlibraryservice/token/create/$)";
inline constexpr const char* kDeleteToken = R"(^objectlibraryservice/token/delete/(?P<objectID>.*)/$)";
inline constexpr const char* kFrameRecommendationToken = R"(^framerecommendation/token/$)";
inline constexpr const char* kSnippetSearchToken = R"(^search/snippet/token/$)";
// Followed by the remote address as the group "url", its host anchored; the hosts are settings.
inline constexpr const char* kObjectDeletePrefix = R"(^objectlibraryservice/object/delete/)";
inline constexpr const char* kObjectXMLPrefix = R"(^object-library/object_xml/)";
inline constexpr const char* kObjectThumbnailPrefix = R"(^object-library/object_thumbnail/)";
} // namespace objectlibrary

namespace youtube {
// What follows the anchored hosts (settings) in the still routes; the whole path is "url".
inline constexpr const char* kStillPath = R"(/vi/[^/]+/[^/]+\.jpg)";
inline constexpr const char* kProxyStillPath = R"(/.*/0\.jpg)";
} // namespace youtube

namespace aviary {
inline constexpr const char* kMedia = R"(^(.*))";
} // namespace aviary

namespace asset {
// The lists answer the package's copy whatever language or version the URL names.
inline constexpr const char* kSymbolCategories = R"(^assets/symbols/categories/(?P<url>.*kevratemplates/templateadmin-symbol/categories.*\.json))";
inline constexpr const char* kSymbolList = R"(^assets/symbols/list/(?P<url>.*kevratemplates/templateadmin-symbol/list.*\.json))";
inline constexpr const char* kTemplateCategories = R"(^assets/templates/categories/(?P<url>.*kevratemplates/templateadmin/categories.*\.json))";
inline constexpr const char* kTemplateList = R"(^assets/templates/list/(?P<url>.*kevratemplates/templateadmin/list.*\.json))";
// Followed by the remote address as the group "url", its host anchored; the hosts are settings.
inline constexpr const char* kSymbolPrefix = R"(^kevratemplates/templateadmin-symbol/)";
inline constexpr const char* kTemplatePrefix = R"(^kevratemplates/templateadmin/)";
inline constexpr const char* kFonts = R"(^fonts/(?P<url>.*\.swf))";
inline constexpr const char* kDiagramList = R"(^assets/(?P<path>diagrams/list-sidebar\.json))";
inline constexpr const char* kDiagramImage = R"(^assets/(?P<path>diagrams/.*\.(?:jpg|png)))";
inline constexpr const char* kDiagramXML = R"(^assets/(?P<path>diagrams/.*\.xml))";
inline constexpr const char* kLayoutList = R"(^assets/(?P<path>layouts/list-sidebar\.json))";
inline constexpr const char* kLayoutImage = R"(^assets/(?P<path>layouts/.*\.png))";
inline constexpr const char* kLayoutXML = R"(^assets/(?P<path>layouts/.*\.xml))";
} // namespace asset

namespace smartrouter {
inline constexpr const char* kPresentation = R"(^api/v[1234]/presentation/(.*))";
inline constexpr const char* kVersionToken = R"(^api/token/storage/(?P<storageID>[0-9A-Z\-_]+)/version/$)";
inline constexpr const char* kWritePreviewToken = R"(^api/token/storage/(?P<storageID>[0-9A-Z\-_]+)/write/preview/$)";
inline constexpr const char* kStorageToken = R"(^api/token/storage/(?P<storageID>[0-9A-Z\-_]+)/(?P<token_type>read|write|all)/$)";
inline constexpr const char* kLogToken = R"(^api/token/log/$)";
inline constexpr const char* kStructuredLogToken = R"(^api/token/log/json/$)";
inline constexpr const char* kAllTokens = R"(^api/v1/token/(?P<storageID>[0-9A-Z\-_]+)/$)";
inline constexpr const char* kMeetingToken = R"(^api/v1/token/(?P<storageID>[0-9A-Z\-_]+)/meeting/token/$)";
inline constexpr const char* kObjectLibraryCreateToken = R"(^api/token/objectlibraryservice/create/$)";
inline constexpr const char* kObjectLibraryListToken = R"(^api/token/objectlibraryservice/list/$)";
inline constexpr const char* kObjectLibraryDeleteToken = R"(^api/token/objectlibraryservice/(.*)/delete/$)";
inline constexpr const char* kFrameRecommendationToken = R"(^api/token/framerecommendation/$)";
inline constexpr const char* kSnippetSearchToken = R"(^api/token/search/snippet/$)";
inline constexpr const char* kThemeCreateToken = R"(^api/token/themeservice/create/$)";
inline constexpr const char* kThemeListToken = R"(^api/token/themeservice/list/$)";
inline constexpr const char* kURLConversion = R"(^backend/conversion/urlconv/(?P<storageID>[0-9A-Z\-_]+)/$)";
inline constexpr const char* kImageSearchToken = R"(^api/token/search/image/$)";
inline constexpr const char* kImageRecommendationToken = R"(^api/token/imagerecommendation/$)";
inline constexpr const char* kThemeDeleteToken = R"(^api/token/themeservice/(.*)/delete/$)";
inline constexpr const char* kUploadToken = R"(^backend/upload/token/(?P<storageID>[0-9A-Z\-_]+)/$)";
inline constexpr const char* kDesktopUploadToken = R"(^backend/upload/token/desktop/$)";
inline constexpr const char* kUserMe = R"(^api/v1/user/me/$)";
inline constexpr const char* kUserSettings = R"(^api/usersettings/(.*))";
inline constexpr const char* kStyles = R"(^api/styles/v2/$)";
inline constexpr const char* kStyle = R"(^api/style/v2/$)";
inline constexpr const char* kBackendAction = R"(^kevra/backend/action/$)";
inline constexpr const char* kPresentationsEdit = R"(^api/presentations/edit/$)";
inline constexpr const char* kFonts = R"(^fonts/(.*\.swf))";
inline constexpr const char* kPopularKevra = R"(^api/v1/popularkevra/$)";
inline constexpr const char* kLoaderVersion = R"(^api/v1/version/loader/$)";
inline constexpr const char* kEditorVersion = R"(^api/v1/version/editor/$)";
inline constexpr const char* kErrorLog = R"(^api/errorlog/$)";
inline constexpr const char* kLandingPage = R"(^[0-9A-Z\-_]+/$)";
inline constexpr const char* kImageRecommendation = R"(^imgrec/$)";
inline constexpr const char* kImageSearch = R"(^api/v1/coreeditorservice/query-bing/$)";
// The test token's address, sent here by the resource map.
inline constexpr const char* kABTestInit = R"(^abtest_service/init/$)";
} // namespace smartrouter

namespace baserouter {
inline constexpr const char* kPhotoEditorImage = R"(^(.*imgjsonpserver\.aspx.*))";
inline constexpr const char* kSymbolCategories = R"(^(.*kevratemplates/templateadmin-symbol/categories.*\.json))";
inline constexpr const char* kSymbolList = R"(^(.*kevratemplates/templateadmin-symbol/list.*\.json))";
inline constexpr const char* kTemplateCategories = R"(^(.*kevratemplates/templateadmin/categories.*\.json))";
inline constexpr const char* kTemplateList = R"(^(.*kevratemplates/templateadmin/list.*\.json))";
inline constexpr const char* kSymbolFile = R"(^(.*kevratemplates/templateadmin-symbol/.*))";
inline constexpr const char* kTemplateFile = R"(^(.*kevratemplates/templateadmin/.*))";
inline constexpr const char* kDiagramList = R"(^.*kevratemplates/templateadmin-drawing/list-sidebar.json)";
inline constexpr const char* kDiagramImage = R"(^.*kevratemplates/templateadmin-drawing/.*/(.*\.(?:jpg|png)))";
inline constexpr const char* kDiagramXML = R"(^.*kevratemplates/templateadmin-drawing/(.*\.xml))";
inline constexpr const char* kLayoutList = R"(^.*kevratemplates/layout-thumbnails/list-sidebar.json)";
inline constexpr const char* kLayoutImage = R"(^.*kevratemplates/layout-thumbnails/(.*\.png))";
inline constexpr const char* kLayoutXML = R"(^.*kevratemplates/layout-thumbnails/(.*\.xml))";
// Host routes: "(?:[^/]*\.)?" and the escaped host (a setting) come before these texts, so a
// host that merely contains the name does not match.
inline constexpr const char* kAnyPath = R"(.*)";
inline constexpr const char* kVimeoVideoXML = R"(api/v2/video/.*\.xml)";
inline constexpr const char* kVimeoPlayerAPI = R"(/moogaloop_api\.swf.*)";
inline constexpr const char* kThemeUser = R"(theme/user/)";
inline constexpr const char* kThemeCreate = R"(theme/create/)";
inline constexpr const char* kThemeDelete = R"(theme/.*/delete/)";
inline constexpr const char* kThemeAsset = R"(/theme_asset-.*)";
inline constexpr const char* kThemeThumbnail = R"(/theme_thumbnail-.*)";
inline constexpr const char* kObjectUser = R"(object/user/)";
inline constexpr const char* kObjectCreate = R"(object/create/)";
inline constexpr const char* kObjectDelete = R"(object/.*/delete/)";
inline constexpr const char* kObjectThumbnail = R"(/object_thumbnail-.*)";
inline constexpr const char* kObjectXML = R"(/object_xml-.*)";
inline constexpr const char* kProfilePicture = R"(.*picture.*)";
inline constexpr const char* kMeetingImage = R"(assets/meeting/img/.*)";
} // namespace baserouter

} // namespace qv_routes
