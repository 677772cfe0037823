/*
 * Turns analytics facts into keyed text fields. Stateless classes inherit static factories from
 * QVLogFieldClass: fixed words, ids and numbers go to fieldWithValue as they are, while names,
 * update versions and error texts first pass a blank check that can substitute a fallback. The
 * clock, bundle version and locale fields put off their reading until an entry is rendered.
 * Bindable and account fields are long-lived shared objects whose atomic state a feeder replaces
 * while other threads render. A bindable field must be marked with bind() before its logField() is
 * taken; an account field has no such mark and starts as "none".
 */
#pragma once

#include <app/foundation/diagnostics/log_entry.h>
#include <app/foundation/values/date_provider.h>
#include <app/foundation/values/user_account.h>

#include <platform/base/error.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The vocabulary of the field-list analytics entries: one class per key, each value a text.

// Written wherever a field must carry a value that is absent.
inline constexpr const char* kQVLogFieldNoneValue = "none";
// Written for a version that nobody reported.
inline constexpr const char* kQVLogFieldUnknownValue = "unknown";

// The class operations every field class shares; `Field::kKey` names its key.
template <typename Field>
class QVLogFieldClass {
public:
    // The derived class passes itself in as Field and is still incomplete while this base is
    // instantiated. Reading Field::kKey inside function bodies works because they are instantiated
    // on use, when the key is known; a static_assert on kKey at class scope here would not
    // compile.
    static std::string classKey() { return Field::kKey; }
    // Carries the key and no value. The computed fields further down declare their own field(),
    // which hides this one, so the same call on those classes yields a field that renders a value.
    static QVLogFieldBase field() { return QVLogFieldBase(Field::kKey); }
    // A blank value is a wiring error.
    static QVLogFieldBase fieldWithValue(std::string value) { return QVLogFieldBase(Field::kKey, platform::foundation::PropertyValue(std::move(value))); }

protected:
    // Text from outside the analytics code (a name, a version): a blank one becomes `fallback`
    // with one diagnostic record, never a refused field.
    static QVLogFieldBase fieldWithOutsideValue(const std::string& value, const char* fallback = kQVLogFieldNoneValue);
};

// Shared by the field classes above: the blank check and its record.
QVLogFieldBase qv_logFieldWithOutsideValue(const char* key, const std::string& value, const char* fallback);

// Defined below the declaration of qv_logFieldWithOutsideValue on purpose. The call's arguments
// are pointers and a std::string, so argument-dependent lookup would search std and not the global
// namespace; the helper has to be declared before this point to be found.
template <typename Field>
QVLogFieldBase QVLogFieldClass<Field>::fieldWithOutsideValue(const std::string& value, const char* fallback)
{
    // The key is the one thing that differs between field classes here, so the check itself lives
    // in a plain function and is not compiled again for each of them.
    return qv_logFieldWithOutsideValue(Field::kKey, value, fallback);
}

// Decimal text of numbers and flags, as the entries write them.
std::string qv_logFieldText(std::uint64_t value);
// The three overloads differ by argument type alone. A plain int or a bool converts to each of
// them equally well and makes the call ambiguous, so the field factories below take exact 64-bit
// or double parameters and pass them on unchanged.
std::string qv_logFieldText(std::int64_t value);
// General decimal form, at most 16 significant digits: 2 → "2", 0.5 → "0.5".
std::string qv_logFieldText(double value);

// A use expands to a static factory called `name` that gives `text` to the inherited
// fieldWithValue. It therefore belongs inside a class derived from QVLogFieldClass, needs a text
// that is not blank, and takes no semicolon. The macro is undefined after the enumerated classes
// so that it does not leak into the files that include this header.
#define QV_LOG_FIELD_VALUE(name, text) \
    static QVLogFieldBase name() { return fieldWithValue(text); }

// --- enumerated fields

class QVStatusLogField final : public QVLogFieldClass<QVStatusLogField> {
public:
    // The base template finds the key by this exact member name, so a field class without kKey
    // fails to compile as soon as one of its factories is used. A static constexpr member is
    // implicitly inline, which lets many source files include the header.
    static constexpr const char* kKey = "status";
    // The text is what reaches the entry, the method name is not. Renaming a method leaves the
    // entries alone, while editing a text changes what readers of the log have to match.
    QV_LOG_FIELD_VALUE(startedValue, "started")
    QV_LOG_FIELD_VALUE(successfulValue, "successful")
    QV_LOG_FIELD_VALUE(failedValue, "failed")
    QV_LOG_FIELD_VALUE(completedValue, "completed")
    QV_LOG_FIELD_VALUE(cancelledValue, "cancelled")
    QV_LOG_FIELD_VALUE(retryValue, "retry")
};

// One key serves several unrelated sets: kinds of notification, severities of a failure and
// reasons for a sync. The text makes sense together with the action and object of the same entry.
class QVTypeLogField final : public QVLogFieldClass<QVTypeLogField> {
public:
    static constexpr const char* kKey = "type";
    QV_LOG_FIELD_VALUE(autoupdateNotificationValue, "autoupdate_notification")
    QV_LOG_FIELD_VALUE(criticalValue, "critical")
    QV_LOG_FIELD_VALUE(timeoutValue, "timeout")
    QV_LOG_FIELD_VALUE(updateNotificationValue, "update_notification")
    QV_LOG_FIELD_VALUE(manualValue, "manual")
    QV_LOG_FIELD_VALUE(autosyncValue, "autosync")
    QV_LOG_FIELD_VALUE(resolveConflictValue, "resolve_conflict")
};

// The key starts with an underscore, as that of QVActionLogField does, while the other keys here
// do not. Callers should take it from classKey() or kKey instead of retyping it.
class QVCategoryLogField final : public QVLogFieldClass<QVCategoryLogField> {
public:
    static constexpr const char* kKey = "_category";
    // The method names of the first two values spell "Stuctured" and their texts "structured", so
    // a search for one spelling misses the other.
    QV_LOG_FIELD_VALUE(desktopClientStucturedValue, "desktop_client_structured")
    QV_LOG_FIELD_VALUE(desktopBrioStucturedValue, "desktop_brio_structured")
    QV_LOG_FIELD_VALUE(iosStructuredLogsValue, "ios_structured_logs")
    QV_LOG_FIELD_VALUE(nativeValue, "native")
};

// "mac" also occurs under "portable_platforms", and other texts recur under other keys too, so an
// entry has to be matched by key and text together.
class QVPlatformLogField final : public QVLogFieldClass<QVPlatformLogField> {
public:
    static constexpr const char* kKey = "platform";
    QV_LOG_FIELD_VALUE(macValue, "mac")
    QV_LOG_FIELD_VALUE(iosValue, "ios")
};

// Privacy is a single choice of three, where "hidden" stands beside "private" and "public" as a
// value of its own and not as an extra flag.
class QVKevraPrivacyLogField final : public QVLogFieldClass<QVKevraPrivacyLogField> {
public:
    static constexpr const char* kKey = "kevra_privacy";
    QV_LOG_FIELD_VALUE(privateValue, "private")
    QV_LOG_FIELD_VALUE(publicValue, "public")
    QV_LOG_FIELD_VALUE(hiddenValue, "hidden")
};

// Ownership and rights travel under separate keys, so a document logged as "shared" can carry
// either "can_edit" or "can_view" from QVUserRightsLogField.
class QVKevraOwnershipLogField final : public QVLogFieldClass<QVKevraOwnershipLogField> {
public:
    static constexpr const char* kKey = "kevra_ownership";
    QV_LOG_FIELD_VALUE(ownedValue, "owned")
    QV_LOG_FIELD_VALUE(sharedValue, "shared")
};

// QVLogDescriptor's document fields use this key in both of their extended forms: among privacy,
// rights and ownership when online, and as "local" on its own when offline. A missing privacy
// field next to "local" is therefore normal.
class QVKevraTypeLogField final : public QVLogFieldClass<QVKevraTypeLogField> {
public:
    static constexpr const char* kKey = "kevra_type";
    QV_LOG_FIELD_VALUE(localValue, "local")
    QV_LOG_FIELD_VALUE(syncedValue, "synced")
};

// Has two levels, unlike the four of QVCollaboratorRoleLogField; a commenter or an owner has no
// text of its own under this key.
class QVUserRightsLogField final : public QVLogFieldClass<QVUserRightsLogField> {
public:
    static constexpr const char* kKey = "user_rights";
    QV_LOG_FIELD_VALUE(canEditValue, "can_edit")
    QV_LOG_FIELD_VALUE(canViewValue, "can_view")
};

// Distinguishes four roles under its own key. The texts here are bare nouns, so "viewer" must not
// be confused with the same text under "object".
class QVCollaboratorRoleLogField final : public QVLogFieldClass<QVCollaboratorRoleLogField> {
public:
    static constexpr const char* kKey = "collaborator_role";
    QV_LOG_FIELD_VALUE(ownerValue, "owner")
    QV_LOG_FIELD_VALUE(editorValue, "editor")
    QV_LOG_FIELD_VALUE(commenterValue, "commenter")
    QV_LOG_FIELD_VALUE(viewerValue, "viewer")
};

// QVLogDescriptor::currentView() returns this field as an optional, so an entry may come without a
// view. "local" and "synced" are also texts of QVKevraTypeLogField, but there they describe the
// document and here the place the user is looking at.
class QVViewLogField final : public QVLogFieldClass<QVViewLogField> {
public:
    static constexpr const char* kKey = "view";
    QV_LOG_FIELD_VALUE(localValue, "local")
    QV_LOG_FIELD_VALUE(syncedValue, "synced")
    QV_LOG_FIELD_VALUE(searchValue, "search")
};

// The texts mix cases: "kevraAuth" starts in lower case, "FacebookAuth" and "LinkedInAuth" in
// upper case, and "machine" has no suffix. A case-sensitive comparison needs them exactly as
// written.
class QVAuthTypeLogField final : public QVLogFieldClass<QVAuthTypeLogField> {
public:
    static constexpr const char* kKey = "auth_type";
    QV_LOG_FIELD_VALUE(kevraAuthValue, "kevraAuth")
    QV_LOG_FIELD_VALUE(facebookAuthValue, "FacebookAuth")
    QV_LOG_FIELD_VALUE(linkedInAuthValue, "LinkedInAuth")
    QV_LOG_FIELD_VALUE(machineAuthValue, "machine")
};

// A field holds one text and not a list, so choosing both platforms needs the value "both" instead
// of two fields with the same key.
class QVPortablePlatformsLogField final : public QVLogFieldClass<QVPortablePlatformsLogField> {
public:
    static constexpr const char* kKey = "portable_platforms";
    QV_LOG_FIELD_VALUE(macValue, "mac")
    QV_LOG_FIELD_VALUE(windowsValue, "windows")
    QV_LOG_FIELD_VALUE(bothValue, "both")
};

// The key has no underscore although the class name has two words. Several keys below are run
// together the same way, so a key cannot be derived from its class name.
class QVJobTypeLogField final : public QVLogFieldClass<QVJobTypeLogField> {
public:
    static constexpr const char* kKey = "jobtype";
    QV_LOG_FIELD_VALUE(downloadValue, "download")
    QV_LOG_FIELD_VALUE(uploadValue, "upload")
};

// "download" here names where something was deployed from; under "jobtype" it names the direction
// of a job and under "_action" the step itself.
class QVDeploySourceLogField final : public QVLogFieldClass<QVDeploySourceLogField> {
public:
    static constexpr const char* kKey = "deploysource";
    QV_LOG_FIELD_VALUE(bundleValue, "bundle")
    QV_LOG_FIELD_VALUE(downloadValue, "download")
};

// Separates the two destinations of an upload. Unlike "jobtype", which tells an upload from a
// download, it says nothing about direction.
class QVUploadTypeLogField final : public QVLogFieldClass<QVUploadTypeLogField> {
public:
    static constexpr const char* kKey = "upload_type";
    QV_LOG_FIELD_VALUE(storageValue, "storage")
    QV_LOG_FIELD_VALUE(coeditValue, "coedit")
};

// Both noneValue() and a blank filter name end up as "none". They differ in the trace they leave:
// the blank name adds a diagnostic record, so a caller that knows there is no filter should pick
// noneValue().
class QVSelectedFilterLogField final : public QVLogFieldClass<QVSelectedFilterLogField> {
public:
    static constexpr const char* kKey = "selectedfilter";
    QV_LOG_FIELD_VALUE(noneValue, "none")
    static QVLogFieldBase logFieldWithFilterName(const std::string& name) { return fieldWithOutsideValue(name); }
};

// Zero is not treated as absent: contact id 0 is written as "0". A caller without a contact has to
// choose noneValue() itself.
class QVContactIDLogField final : public QVLogFieldClass<QVContactIDLogField> {
public:
    static constexpr const char* kKey = "contact_id";
    QV_LOG_FIELD_VALUE(noneValue, "none")
    static QVLogFieldBase logFieldWithContactID(std::uint64_t contactID) { return fieldWithValue(qv_logFieldText(contactID)); }
};

// Names what happened, and is meant to be read with the object and trigger of the same entry. Some
// texts stray from their methods: installOnQuitValue() writes "install_quit". One method,
// openForKevraRemote(), lacks the usual Value suffix, so a search by suffix passes over it.
class QVActionLogField final : public QVLogFieldClass<QVActionLogField> {
public:
    static constexpr const char* kKey = "_action";
    QV_LOG_FIELD_VALUE(addToFolderValue, "add_to_folder")
    QV_LOG_FIELD_VALUE(addValue, "add")
    QV_LOG_FIELD_VALUE(analyticsClickValue, "analytics_click")
    QV_LOG_FIELD_VALUE(analyticsFailValue, "analytics_fail")
    QV_LOG_FIELD_VALUE(authValue, "auth")
    QV_LOG_FIELD_VALUE(availableValue, "available")
    QV_LOG_FIELD_VALUE(backToListValue, "back_to_list")
    QV_LOG_FIELD_VALUE(backValue, "back")
    QV_LOG_FIELD_VALUE(cancelConflictOptionsValue, "cancel_conflict_options")
    QV_LOG_FIELD_VALUE(cancelValue, "cancel")
    QV_LOG_FIELD_VALUE(changeValue, "change")
    QV_LOG_FIELD_VALUE(checkValue, "check")
    QV_LOG_FIELD_VALUE(clearValue, "clear")
    QV_LOG_FIELD_VALUE(closeValue, "close")
    QV_LOG_FIELD_VALUE(confirmValue, "confirm")
    QV_LOG_FIELD_VALUE(copyValue, "copy")
    QV_LOG_FIELD_VALUE(createValue, "create")
    QV_LOG_FIELD_VALUE(deleteValue, "delete")
    QV_LOG_FIELD_VALUE(deployValue, "deploy")
    QV_LOG_FIELD_VALUE(destroyValue, "destroy")
    QV_LOG_FIELD_VALUE(disableValue, "disable")
    QV_LOG_FIELD_VALUE(discardValue, "discard")
    QV_LOG_FIELD_VALUE(displayValue, "display")
    QV_LOG_FIELD_VALUE(doneValue, "done")
    QV_LOG_FIELD_VALUE(dontInstallValue, "dont_install")
    QV_LOG_FIELD_VALUE(downloadValue, "download")
    QV_LOG_FIELD_VALUE(dragValue, "drag")
    QV_LOG_FIELD_VALUE(enableValue, "enable")
    QV_LOG_FIELD_VALUE(executeValue, "execute")
    QV_LOG_FIELD_VALUE(exportValue, "export")
    QV_LOG_FIELD_VALUE(extractValue, "extract")
    QV_LOG_FIELD_VALUE(fillValue, "fill")
    QV_LOG_FIELD_VALUE(finishValue, "finish")
    QV_LOG_FIELD_VALUE(forceExportValue, "force_export")
    QV_LOG_FIELD_VALUE(getValue, "get")
    QV_LOG_FIELD_VALUE(importValue, "import")
    QV_LOG_FIELD_VALUE(initValue, "init")
    QV_LOG_FIELD_VALUE(installOnQuitValue, "install_quit")
    QV_LOG_FIELD_VALUE(installValue, "install")
    QV_LOG_FIELD_VALUE(linkCreateValue, "link_create")
    QV_LOG_FIELD_VALUE(linkGenerateValue, "link_generate")
    QV_LOG_FIELD_VALUE(linkRenameValue, "link_rename")
    QV_LOG_FIELD_VALUE(linkRevokeValue, "link_revoke")
    QV_LOG_FIELD_VALUE(loadValue, "load")
    QV_LOG_FIELD_VALUE(loginDisplayValue, "login_display")
    QV_LOG_FIELD_VALUE(loginValue, "login")
    QV_LOG_FIELD_VALUE(logoutValue, "logout")
    QV_LOG_FIELD_VALUE(makeACopyValue, "make_a_copy")
    QV_LOG_FIELD_VALUE(migrateValue, "migrate")
    QV_LOG_FIELD_VALUE(nextScreenValue, "next_screen")
    QV_LOG_FIELD_VALUE(nextStepValue, "next_step")
    QV_LOG_FIELD_VALUE(openConflictOptionsValue, "open_conflict_options")
    QV_LOG_FIELD_VALUE(openForEditValue, "open_for_edit")
    QV_LOG_FIELD_VALUE(openForPresentValue, "open_for_present")
    QV_LOG_FIELD_VALUE(openForKevraRemote, "open_for_kevra_remote")
    QV_LOG_FIELD_VALUE(openKevraAnalyticsValue, "open_kevra_analytics")
    QV_LOG_FIELD_VALUE(openTopBarValue, "open_top_bar")
    QV_LOG_FIELD_VALUE(openValue, "open")
    QV_LOG_FIELD_VALUE(pageDisplayValue, "page_display")
    QV_LOG_FIELD_VALUE(parseValue, "parse")
    QV_LOG_FIELD_VALUE(pressValue, "press")
    QV_LOG_FIELD_VALUE(previousStepValue, "previous_step")
    QV_LOG_FIELD_VALUE(prioritizeValue, "prioritize")
    QV_LOG_FIELD_VALUE(pullToRefreshValue, "pull_to_refresh")
    QV_LOG_FIELD_VALUE(refreshValue, "refresh")
    QV_LOG_FIELD_VALUE(remindLaterValue, "remind_later")
    QV_LOG_FIELD_VALUE(removeFromFolderValue, "remove_from_folder")
    QV_LOG_FIELD_VALUE(renameValue, "rename")
    QV_LOG_FIELD_VALUE(restartValue, "restart")
    QV_LOG_FIELD_VALUE(rotateValue, "rotate")
    QV_LOG_FIELD_VALUE(saveValue, "save")
    QV_LOG_FIELD_VALUE(saveBeforeClosingEditorValue, "save_before_closing_editor")
    QV_LOG_FIELD_VALUE(scaleValue, "scale")
    QV_LOG_FIELD_VALUE(scrollDownValue, "scroll_down")
    QV_LOG_FIELD_VALUE(scrollUpValue, "scroll_up")
    QV_LOG_FIELD_VALUE(selectBothValue, "select_both")
    QV_LOG_FIELD_VALUE(selectImportAsNewValue, "select_import_as_new")
    QV_LOG_FIELD_VALUE(selectLocalValue, "select_local")
    QV_LOG_FIELD_VALUE(selectOnlineValue, "select_online")
    QV_LOG_FIELD_VALUE(selectOpenExistingValue, "select_open_existing")
    QV_LOG_FIELD_VALUE(selectValue, "select")
    QV_LOG_FIELD_VALUE(sendValue, "send")
    QV_LOG_FIELD_VALUE(shareValue, "share")
    QV_LOG_FIELD_VALUE(shareViaLinkValue, "share_via_link")
    QV_LOG_FIELD_VALUE(showValue, "show")
    QV_LOG_FIELD_VALUE(skipValue, "skip")
    QV_LOG_FIELD_VALUE(skipVersionValue, "skip_version")
    QV_LOG_FIELD_VALUE(startDeepLinkValue, "start_deep_link")
    QV_LOG_FIELD_VALUE(startFirstValue, "start_first")
    QV_LOG_FIELD_VALUE(startValue, "start")
    QV_LOG_FIELD_VALUE(syncValue, "sync")
    QV_LOG_FIELD_VALUE(tapValue, "tap")
    QV_LOG_FIELD_VALUE(updateValue, "update")
    QV_LOG_FIELD_VALUE(uploadToCoeditServerValue, "upload_to_coedit_server")
    QV_LOG_FIELD_VALUE(uploadValue, "upload")
    QV_LOG_FIELD_VALUE(videoStartValue, "video_start")
    QV_LOG_FIELD_VALUE(videoStopValue, "video_stop")
    QV_LOG_FIELD_VALUE(zoomValue, "zoom")
    QV_LOG_FIELD_VALUE(reportValue, "report")
};

// Names what an action was done to. Texts follow no single spelling: "kevra_list" has an
// underscore between the words and "kevralist_local" has not. Some differ from the method
// altogether, as viewAnalyticsValue() writes "your_analytics_page" and createAnalyticsValue()
// "create_link_analytics". Look the text up here before matching entries against it.
class QVObjectLogField final : public QVLogFieldClass<QVObjectLogField> {
public:
    static constexpr const char* kKey = "object";
    QV_LOG_FIELD_VALUE(activityValue, "activity")
    QV_LOG_FIELD_VALUE(addCollaboratorPopupValue, "add_collaborator_popup")
    QV_LOG_FIELD_VALUE(applicationValue, "application")
    QV_LOG_FIELD_VALUE(autoupdateNotificationValue, "autoupdate_notification")
    QV_LOG_FIELD_VALUE(autoupdateValue, "autoupdate")
    QV_LOG_FIELD_VALUE(backValue, "back")
    QV_LOG_FIELD_VALUE(canvasValue, "canvas")
    QV_LOG_FIELD_VALUE(confirmRevokeDialogValue, "confirm_revoke_dialog")
    QV_LOG_FIELD_VALUE(cookiesValue, "cookies")
    QV_LOG_FIELD_VALUE(createAnalyticsValue, "create_link_analytics")
    QV_LOG_FIELD_VALUE(deleteDialogValue, "delete_dialog")
    QV_LOG_FIELD_VALUE(editorValue, "editor")
    QV_LOG_FIELD_VALUE(exploreKevraListValue, "explore_kevra_list")
    QV_LOG_FIELD_VALUE(exploreKevrasValue, "explore_kevras")
    QV_LOG_FIELD_VALUE(filterSelectorValue, "filterselector")
    QV_LOG_FIELD_VALUE(folderTitleChangeValue, "foldertitlechange")
    QV_LOG_FIELD_VALUE(fontListValue, "fontlist")
    QV_LOG_FIELD_VALUE(fontValue, "font")
    QV_LOG_FIELD_VALUE(installValue, "install")
    QV_LOG_FIELD_VALUE(languageValue, "language")
    QV_LOG_FIELD_VALUE(loginButtonValue, "login_button")
    QV_LOG_FIELD_VALUE(loginDialogValue, "login_dialog")
    QV_LOG_FIELD_VALUE(loginEmailValue, "login_email")
    QV_LOG_FIELD_VALUE(loginFacebookValue, "login_facebook")
    QV_LOG_FIELD_VALUE(loginPasswordValue, "login_password")
    QV_LOG_FIELD_VALUE(loginScreenValue, "login_screen")
    QV_LOG_FIELD_VALUE(mediaAvailabilityValue, "media_availability")
    QV_LOG_FIELD_VALUE(mediaFilesValue, "media_files")
    QV_LOG_FIELD_VALUE(mediaThumbnailsValue, "media_thumbnails")
    QV_LOG_FIELD_VALUE(migrationErrorValue, "migration_error")
    QV_LOG_FIELD_VALUE(noUpdateValue, "no_update")
    QV_LOG_FIELD_VALUE(offlineSyncConflictDialogValue, "offline_sync_conflict_dialog")
    QV_LOG_FIELD_VALUE(onlineHashValue, "online_hash")
    QV_LOG_FIELD_VALUE(onlineMediaAvailabilityValue, "online_media_availability")
    QV_LOG_FIELD_VALUE(onboardingCloseButtonValue, "onboarding_close_button")
    QV_LOG_FIELD_VALUE(optionsConflictValue, "options_conflict")
    QV_LOG_FIELD_VALUE(vo5KevrasValue, "vo5_kevras")
    QV_LOG_FIELD_VALUE(kvbConflictDialogValue, "kvb_conflict_dialog")
    QV_LOG_FIELD_VALUE(kvbFilePathValue, "kvb_file_path")
    QV_LOG_FIELD_VALUE(kvbValue, "kvb")
    QV_LOG_FIELD_VALUE(portableFilePathValue, "portable_file_path")
    QV_LOG_FIELD_VALUE(portablePlatformsValue, "portable_platforms")
    QV_LOG_FIELD_VALUE(portableKevraValue, "portable_kevra")
    QV_LOG_FIELD_VALUE(preferencesMenuValue, "preferencesmenu")
    QV_LOG_FIELD_VALUE(previewValue, "preview")
    QV_LOG_FIELD_VALUE(kevraCollaboratorRoleValue, "kevra_collaborator_role")
    QV_LOG_FIELD_VALUE(kevraCollaboratorValue, "kevra_collaborator")
    QV_LOG_FIELD_VALUE(kevraListLocalValue, "kevralist_local")
    QV_LOG_FIELD_VALUE(kevraListValue, "kevra_list")
    QV_LOG_FIELD_VALUE(kevraPreviewsValue, "kevrapreviews")
    QV_LOG_FIELD_VALUE(kevraPrivacyValue, "kevra_privacy")
    QV_LOG_FIELD_VALUE(kevraReusableFlagValue, "kevra_reusable_flag")
    QV_LOG_FIELD_VALUE(kevraTitleChangeValue, "kevratitlechange")
    QV_LOG_FIELD_VALUE(kevraValue, "kevra")
    QV_LOG_FIELD_VALUE(privacyLinkValue, "privacylink")
    QV_LOG_FIELD_VALUE(remindLaterValue, "remind_later")
    QV_LOG_FIELD_VALUE(remoteFolderValue, "remote_folder")
    QV_LOG_FIELD_VALUE(remoteKevraValue, "remote_kevra")
    QV_LOG_FIELD_VALUE(renderingValue, "rendering")
    QV_LOG_FIELD_VALUE(rightClickMenuValue, "rightclickmenu")
    QV_LOG_FIELD_VALUE(searchResultsValue, "searchresults")
    QV_LOG_FIELD_VALUE(searchValue, "search")
    QV_LOG_FIELD_VALUE(shareLinkValue, "share_link")
    QV_LOG_FIELD_VALUE(shareViaLinkValue, "share_via_link")
    QV_LOG_FIELD_VALUE(sidebarExploreValue, "sidebar_explore")
    QV_LOG_FIELD_VALUE(sidebarKevraListValue, "sidebar_kevra_list")
    QV_LOG_FIELD_VALUE(sidebarValue, "sidebar")
    QV_LOG_FIELD_VALUE(signUpNowLinkValue, "signupnowlink")
    QV_LOG_FIELD_VALUE(stylesValue, "styles")
    QV_LOG_FIELD_VALUE(syncJobValue, "syncjob")
    QV_LOG_FIELD_VALUE(templateMenuValue, "templatemenu")
    QV_LOG_FIELD_VALUE(templateModalValue, "templatemodal")
    QV_LOG_FIELD_VALUE(templateUpdateValue, "templateupdate")
    QV_LOG_FIELD_VALUE(thumbnailDropdownValue, "thumbnail_dropdown")
    QV_LOG_FIELD_VALUE(updateNotificationValue, "update_notification")
    QV_LOG_FIELD_VALUE(updateValue, "update")
    QV_LOG_FIELD_VALUE(userValue, "user")
    QV_LOG_FIELD_VALUE(videoPlayerValue, "video_player")
    QV_LOG_FIELD_VALUE(viewAnalyticsValue, "your_analytics_page")
    QV_LOG_FIELD_VALUE(viewerValue, "viewer")
    QV_LOG_FIELD_VALUE(warningValue, "warning")
    QV_LOG_FIELD_VALUE(welcomeScreenValue, "welcome_screen")
    QV_LOG_FIELD_VALUE(xmlValue, "xml")
    QV_LOG_FIELD_VALUE(editorLoadingAssetsValue, "editor_loading_assets_loaded")
    QV_LOG_FIELD_VALUE(editorLoadingErrorValue, "editor_loading_error")
    QV_LOG_FIELD_VALUE(editorLoadingReadyValue, "editor_loading_ready")
};

// Names how an action was set off, by a gesture, a control or the program itself. Spelling varies
// here too: dragndropValue() writes "dragdrop", and searchFieldXValue() writes "searchfieldX" with
// a capital X at the end.
class QVTriggerLogField final : public QVLogFieldClass<QVTriggerLogField> {
public:
    static constexpr const char* kKey = "trigger";
    QV_LOG_FIELD_VALUE(buttonValue, "button")
    QV_LOG_FIELD_VALUE(clickValue, "click")
    QV_LOG_FIELD_VALUE(clickCloseButtonValue, "click_close_button")
    QV_LOG_FIELD_VALUE(clickOutsideValue, "click_outside")
    QV_LOG_FIELD_VALUE(deviceButtonValue, "device_button")
    QV_LOG_FIELD_VALUE(doubleTapValue, "double_tap")
    QV_LOG_FIELD_VALUE(dragndropValue, "dragdrop")
    QV_LOG_FIELD_VALUE(dropdownValue, "dropdown")
    QV_LOG_FIELD_VALUE(keyboardValue, "keyboard")
    QV_LOG_FIELD_VALUE(languageSettingsValue, "languagesettings")
    QV_LOG_FIELD_VALUE(loginDialogValue, "login_dialog")
    QV_LOG_FIELD_VALUE(machineValue, "machine")
    QV_LOG_FIELD_VALUE(mainMenuValue, "mainmenu")
    QV_LOG_FIELD_VALUE(brioSyncManagerValue, "briosyncmanager")
    QV_LOG_FIELD_VALUE(pullValue, "pull")
    QV_LOG_FIELD_VALUE(rightClickMenuValue, "rightclickmenu")
    QV_LOG_FIELD_VALUE(searchFieldXValue, "searchfieldX")
    QV_LOG_FIELD_VALUE(seekBarValue, "seekbar")
    QV_LOG_FIELD_VALUE(silentValue, "silent")
    QV_LOG_FIELD_VALUE(syncManagerValue, "syncmanager")
    QV_LOG_FIELD_VALUE(tapValue, "tap")
    QV_LOG_FIELD_VALUE(thumbnailValue, "thumbnail")
    QV_LOG_FIELD_VALUE(thumbnailDropdownValue, "thumbnail_dropdown")
    QV_LOG_FIELD_VALUE(touchValue, "touch")
    QV_LOG_FIELD_VALUE(updateNotificationValue, "update_notification")
    QV_LOG_FIELD_VALUE(updaterValue, "updater")
    QV_LOG_FIELD_VALUE(toolbarButtonValue, "toolbar_button")
};

#undef QV_LOG_FIELD_VALUE

// --- fields with a free value
class QVErrorCodeLogField final : public QVLogFieldClass<QVErrorCodeLogField> {
public:
    // The key says code, but the value is a text of any length. Grouping entries by this key can
    // split one kind of error into many values when its details differ.
    static constexpr const char* kKey = "errorcode";
    // The error's whole description: domain, code and details.
    static QVLogFieldBase logFieldWithError(const platform::base::Error& error) { return fieldWithOutsideValue(error.description()); }
    // Serves failures that come as text and not as an Error. An empty text is still logged, as
    // "none", so the entry keeps the error key and shows that a failure happened without a
    // message.
    static QVLogFieldBase logFieldWithErrorString(const std::string& text) { return fieldWithOutsideValue(text); }
};

// File names come from outside the analytics code, hence the blank check: an empty name gives
// filename "none" plus a diagnostic record.
class QVFileNameLogField final : public QVLogFieldClass<QVFileNameLogField> {
public:
    static constexpr const char* kKey = "filename";
    static QVLogFieldBase logFieldWithFileName(const std::string& text) { return fieldWithOutsideValue(text); }
};

// A font without a name is replaced by "none" instead of being refused, so the entry about it is
// still made.
class QVFontNameLogField final : public QVLogFieldClass<QVFontNameLogField> {
public:
    static constexpr const char* kKey = "fontname";
    static QVLogFieldBase logFieldWithFontName(const std::string& text) { return fieldWithOutsideValue(text); }
};

// Holds the title of a folder, which can be empty, and so takes the lenient path. The two folder
// identifier fields below take the strict one.
class QVFolderNameLogField final : public QVLogFieldClass<QVFolderNameLogField> {
public:
    static constexpr const char* kKey = "folder_name";
    static QVLogFieldBase logFieldWithFolderName(const std::string& text) { return fieldWithOutsideValue(text); }
};

// An identifier is expected to exist before it is logged. It goes straight to fieldWithValue,
// where a blank one counts as a wiring error, so callers that may lack an id have to check first.
class QVFolderUUIDLogField final : public QVLogFieldClass<QVFolderUUIDLogField> {
public:
    static constexpr const char* kKey = "folder_uuid";
    static QVLogFieldBase logFieldWithFolderUUID(const std::string& text) { return fieldWithValue(text); }
};

// Separate from "folder_uuid" although both factories take plain text. The compiler cannot tell
// the two ids apart, so passing one to the other's class shows up in the log alone.
class QVKevraFolderIDLogField final : public QVLogFieldClass<QVKevraFolderIDLogField> {
public:
    static constexpr const char* kKey = "kevra_folder_id";
    static QVLogFieldBase logFieldWithFolderID(const std::string& text) { return fieldWithValue(text); }
};

class QVKevraOIDLogField final : public QVLogFieldClass<QVKevraOIDLogField> {
public:
    static constexpr const char* kKey = "kevra_oid";
    static QVLogFieldBase logFieldWithOID(const std::string& text) { return fieldWithValue(text); }
};

// Comes last among the document fields that QVLogDescriptor builds. The same local id is also what
// its download funnels are keyed by.
class QVKevraLocalIDLogField final : public QVLogFieldClass<QVKevraLocalIDLogField> {
public:
    static constexpr const char* kKey = "kevra_local_id";
    static QVLogFieldBase logFieldWithLocalID(const std::string& text) { return fieldWithValue(text); }
};

// Strict like the other ids: the caller supplies a device id that is not blank.
class QVDeviceIDLogField final : public QVLogFieldClass<QVDeviceIDLogField> {
public:
    static constexpr const char* kKey = "device_id";
    static QVLogFieldBase logFieldWithDeviceID(const std::string& text) { return fieldWithValue(text); }
};

// Unlike the two application version fields further down, a blank version is not turned into
// "unknown" here; the caller has to supply one.
class QVOSVersionLogField final : public QVLogFieldClass<QVOSVersionLogField> {
public:
    static constexpr const char* kKey = "os_version";
    static QVLogFieldBase logFieldWithOSVersion(const std::string& text) { return fieldWithValue(text); }
};

// Ties together the steps of one download funnel. A step without an open funnel does not arrive
// blank: QVLogDescriptor::processIDForStep() passes kUnknownProcessID, which satisfies the strict
// check.
class QVProcessIDLogField final : public QVLogFieldClass<QVProcessIDLogField> {
public:
    static constexpr const char* kKey = "process_id";
    static QVLogFieldBase logFieldWithProcessID(const std::string& text) { return fieldWithValue(text); }
};

// Has a factory of the same name and parameter as QVProcessIDLogField, so using the wrong class
// compiles and just swaps the keys. QVLogDescriptor returns a previous id as an optional, so test
// it before making this field.
class QVOldProcessIDLogField final : public QVLogFieldClass<QVOldProcessIDLogField> {
public:
    static constexpr const char* kKey = "old_process_id";
    static QVLogFieldBase logFieldWithProcessID(const std::string& text) { return fieldWithValue(text); }
};

// A missing version falls back to "unknown" and not to the default "none". For example, an empty
// text gives previous_desktop_version "unknown" and one diagnostic record.
class QVPreviousDesktopVersionLogField final : public QVLogFieldClass<QVPreviousDesktopVersionLogField> {
public:
    static constexpr const char* kKey = "previous_desktop_version";
    static QVLogFieldBase logFieldWithVersion(const std::string& text) { return fieldWithOutsideValue(text, kQVLogFieldUnknownValue); }
};

// Shares the "unknown" fallback, so that the version before an update and the one after it read
// alike when nobody reported them.
class QVUpdateToLogField final : public QVLogFieldClass<QVUpdateToLogField> {
public:
    static constexpr const char* kKey = "update_to";
    static QVLogFieldBase logFieldWithVersion(const std::string& text) { return fieldWithOutsideValue(text, kQVLogFieldUnknownValue); }
};

// A rename to an empty name is written as "none", which looks the same as a rename to the word
// "none"; the diagnostic record is what tells them apart.
class QVNewNameLogField final : public QVLogFieldClass<QVNewNameLogField> {
public:
    static constexpr const char* kKey = "new_name";
    static QVLogFieldBase logFieldWithName(const std::string& text) { return fieldWithOutsideValue(text); }
};

// Takes any setting's new value as text. Numbers and flags have to be turned into text by the
// caller, and clearing a value to an empty text is logged as "none".
class QVNewValueLogField final : public QVLogFieldClass<QVNewValueLogField> {
public:
    static constexpr const char* kKey = "new_value";
    static QVLogFieldBase logFieldWithNewValue(const std::string& text) { return fieldWithOutsideValue(text); }
};

// Keeps the language the user picked apart from "app_language", which follows the current locale
// when the entry is rendered.
class QVSelectedLanguageLogField final : public QVLogFieldClass<QVSelectedLanguageLogField> {
public:
    static constexpr const char* kKey = "selectedlanguage";
    static QVLogFieldBase logFieldWithLanguageCode(const std::string& text) { return fieldWithOutsideValue(text); }
};

// Adds no factory of its own. Callers use the inherited field() or fieldWithValue(), and since
// fieldWithOutsideValue() is protected, they have to deal with a blank address before calling.
class QVEmailLogField final : public QVLogFieldClass<QVEmailLogField> {
public:
    static constexpr const char* kKey = "email";
};

// Counts are unsigned and zero is a real value, written as "0" and not as "none". A negative
// argument converts silently: -1 would be logged as 18446744073709551615, so subtract with care
// before calling.
class QVNumLocalKevraOwnLogField final : public QVLogFieldClass<QVNumLocalKevraOwnLogField> {
public:
    static constexpr const char* kKey = "num_local_kevra_own";
    static QVLogFieldBase logFieldWithCount(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Counterpart of the local count under a separate key. Both factories have the same name and
// parameter, so the class name alone decides which count is written.
class QVNumSyncedKevraOwnLogField final : public QVLogFieldClass<QVNumSyncedKevraOwnLogField> {
public:
    static constexpr const char* kKey = "num_synced_kevra_own";
    static QVLogFieldBase logFieldWithCount(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// The key is a single run-together word, unlike the two counts above it. The number is stored as
// text, so readers that sort or add have to parse it first.
class QVNumberOfKevrasLogField final : public QVLogFieldClass<QVNumberOfKevrasLogField> {
public:
    static constexpr const char* kKey = "numberofkevras";
    static QVLogFieldBase logFieldWithCount(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// The key is the short "frames" and not the class's longer name.
class QVNumberOfFramesLogField final : public QVLogFieldClass<QVNumberOfFramesLogField> {
public:
    static constexpr const char* kKey = "frames";
    static QVLogFieldBase logFieldWithCount(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// The key is the singular "lag", but the value is a count and not a duration.
class QVNumberOfLagsLogField final : public QVLogFieldClass<QVNumberOfLagsLogField> {
public:
    static constexpr const char* kKey = "lag";
    static QVLogFieldBase logFieldWithCount(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Unsigned, so a position before the start cannot be expressed; a caller with a signed offset has
// to clamp it first.
class QVOffsetLogField final : public QVLogFieldClass<QVOffsetLogField> {
public:
    static constexpr const char* kKey = "offset";
    static QVLogFieldBase logFieldWithOffset(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Written under "p95" although the class is named for an average. Nothing is computed here, so the
// entry shows whatever whole number of seconds the caller worked out; passing a double drops its
// fraction, and 0.9 is logged as "0".
class QVAvgLoadingLogField final : public QVLogFieldClass<QVAvgLoadingLogField> {
public:
    static constexpr const char* kKey = "p95";
    static QVLogFieldBase logFieldWithSecs(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Takes a double, unlike the whole seconds of QVAvgLoadingLogField, so fractions survive. At 16
// significant digits the small binary rounding noise of a sum disappears: 0.1 + 0.2 is written as
// "0.3".
class QVAvgRenderingLogField final : public QVLogFieldClass<QVAvgRenderingLogField> {
public:
    static constexpr const char* kKey = "average";
    static QVLogFieldBase logFieldWithSecs(double value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Holds a version that is a plain number. Dotted version texts belong in the "app_version",
// "update_to" or "previous_desktop_version" fields.
class QVVersionLogField final : public QVLogFieldClass<QVVersionLogField> {
public:
    static constexpr const char* kKey = "version";
    static QVLogFieldBase versionLogFieldWithValue(std::uint64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Signed, unlike the other counts, so a negative number keeps its sign instead of wrapping to a
// huge one. The factory is called countFieldWithValue and not logFieldWithCount.
class QVTemplateCountLogField final : public QVLogFieldClass<QVTemplateCountLogField> {
public:
    static constexpr const char* kKey = "count";
    static QVLogFieldBase countFieldWithValue(std::int64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// The id is numeric and signed, so 0 and negative ids are written as they are. A caller without a
// link leaves the field out, since there is no value for absence.
class QVLinkIDLogField final : public QVLogFieldClass<QVLinkIDLogField> {
public:
    static constexpr const char* kKey = "link_id";
    static QVLogFieldBase logFieldWithLinkID(std::int64_t value) { return fieldWithValue(qv_logFieldText(value)); }
};

// Flags come in two spellings in these classes: "true" and "false" here, "y" and "n" in the last
// two flag fields. The parameter is a bool, so a text argument also compiles and counts as true:
// passing "false" in quotes would log "true".
class QVForcedLogField final : public QVLogFieldClass<QVForcedLogField> {
public:
    static constexpr const char* kKey = "forced";
    static QVLogFieldBase logFieldWithForcedFlag(bool flag) { return fieldWithValue(flag ? "true" : "false"); }
};

// Uses the long spelling, so an enabled flag reads analytics_enabled "true". Both states are
// written out; leaving the field off is not the way to say false.
class QVAnalyticsEnabledLogField final : public QVLogFieldClass<QVAnalyticsEnabledLogField> {
public:
    static constexpr const char* kKey = "analytics_enabled";
    static QVLogFieldBase logFieldWithAnalyticsEnabledFlag(bool flag) { return fieldWithValue(flag ? "true" : "false"); }
};

// Same long spelling as the two flags above. Comparing it with "y" or "n" never matches.
class QVKevraReusableLogField final : public QVLogFieldClass<QVKevraReusableLogField> {
public:
    static constexpr const char* kKey = "kevra_reusable";
    static QVLogFieldBase logFieldWithReusableFlag(bool flag) { return fieldWithValue(flag ? "true" : "false"); }
};

// Uses the short spelling: a confirmed dialog gives confirm "y" and a declined one "n".
class QVConfirmLogField final : public QVLogFieldClass<QVConfirmLogField> {
public:
    static constexpr const char* kKey = "confirm";
    static QVLogFieldBase logFieldWithConfirmFlag(bool flag) { return fieldWithValue(flag ? "y" : "n"); }
};

// Short spelling again, so a reader that handles flags in general has to accept both pairs of
// texts.
class QVResetAnalyticsLogField final : public QVLogFieldClass<QVResetAnalyticsLogField> {
public:
    static constexpr const char* kKey = "reset_analytics";
    static QVLogFieldBase logFieldWithResetFlag(bool flag) { return fieldWithValue(flag ? "y" : "n"); }
};

// --- fields that compute their value when rendered

// Now, as "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in "en" and the machine's zone.
class QVClientDateTimeLogField final : public QVLogFieldClass<QVClientDateTimeLogField> {
public:
    static constexpr const char* kKey = "client_datetime";
    // Hides the inherited field(), so a call without a date provider does not compile and a bare
    // key cannot slip in by accident. The provider is asked at rendering time, which makes the
    // entry show when it was written and not when the field was built.
    static QVLogFieldBase field(std::shared_ptr<DateProviderProtocol> dateProvider);
    // The formatting alone, usable with a fixed date and without a provider. The pattern's last
    // letter is a numeric offset such as +0100, so the same instant reads differently on machines
    // in different zones.
    static std::string text(platform::foundation::Date date);
};

// The main bundle's short version, read on the first rendering and kept by the field.
class QVAppVersionLogField final : public QVLogFieldClass<QVAppVersionLogField> {
public:
    static constexpr const char* kKey = "app_version";
    // Has the same signature as the inherited field() and hides it. Calling it through the base
    // template would skip this version and give the bare key.
    static QVLogFieldBase field();
};

// The user's current locale identifier ("en_US"), read anew each time.
class QVAppLanguageLogField final : public QVLogFieldClass<QVAppLanguageLogField> {
public:
    // Differs from "selectedlanguage": this one carries a region as well and needs nothing from
    // the caller.
    static constexpr const char* kKey = "app_language";
    // Reading anew matters for a field that is built once and used in many entries: after a locale
    // change, later entries show the new one.
    static QVLogFieldBase field();
};

// --- fields whose value follows a bound source

// A field fed by a binding. Its log field may be taken only once `bind()` has marked it, so
// a field nobody feeds is a wiring error rather than a silent default. Values are swapped
// whole, so a line made on another thread sees the old or the new one.
class QVBindableLogFieldBase : public std::enable_shared_from_this<QVBindableLogFieldBase> {
public:
    // Virtual because the concrete fields are shared objects that may be released through a
    // pointer to this base.
    virtual ~QVBindableLogFieldBase() = default;
    // Turns true once and stays so, as nothing here clears it. It says that a feeder is attached,
    // not that a value has arrived.
    bool bound() const { return m_bound.load(); }
    // Call it after storing the first value or source. The atomic store orders earlier writes
    // before it, so a thread that sees the mark also sees what was stored before the call. Calling
    // it again does no harm.
    void bind() { m_bound.store(true); }
    // The field for an entry; it reads this object's value when rendered.
    QVLogFieldBase logField() const;

protected:
    // Both texts are kept as raw pointers and never copied, so they must outlive the object. The
    // subclasses pass a constexpr key and a string literal, which last for the whole run.
    QVBindableLogFieldBase(const char* key, const char* className) : m_key(key), m_className(className) {}
    // An empty optional means that the source has nothing to report. It can run on the thread that
    // renders an entry while a feeder changes the value, so an override must read its state
    // atomically.
    virtual std::optional<std::string> currentValue() const = 0;

private:
    const char* m_key;
    const char* m_className;
    std::atomic<bool> m_bound { false };
};

// The address can be stored by setIPAddress() or fetched from a source at rendering time. Because
// the key is written "IPaddress", a case-sensitive search for lower case misses it.
class QVIPAddressLogField final : public QVBindableLogFieldBase {
public:
    static constexpr const char* kKey = "IPaddress";
    // The way to get an instance, since the constructor is private. shared_from_this() in the base
    // needs an object owned by a shared_ptr, so neither a stack object nor a bare pointer would
    // do.
    static std::shared_ptr<QVIPAddressLogField> field();
    void setIPAddress(std::optional<std::string> address);
    // The source's address when rendered: the connection manager learns it without telling.
    void bindToSource(std::function<std::optional<std::string>()> source);
    // Returns a copy, so the result stays valid when another thread replaces the address.
    std::optional<std::string> ipAddress() const;

private:
    // Private, which also keeps std::make_shared out; the factory has to create the object itself
    // and then wrap it.
    QVIPAddressLogField() : QVBindableLogFieldBase(kKey, "QVIPAddressLogField") {}
    std::optional<std::string> currentValue() const override;
    // Starts as a pointer to an empty optional and not as null, so a reader may dereference it
    // before an address is set. The pointed-to value is const: an update swaps in a new object,
    // and a reader that holds the old one is not disturbed.
    std::atomic<std::shared_ptr<const std::optional<std::string>>> m_ipAddress { std::make_shared<const std::optional<std::string>>() };
    // Starts null, which is how a field without a source differs from one whose source returns
    // nothing. Test the loaded pointer before calling through it, and keep that one loaded copy
    // for the call so that a swap cannot release the function midway.
    std::atomic<std::shared_ptr<const std::function<std::optional<std::string>()>>> m_source;
};

class QVNetworkStatusLogField final : public QVBindableLogFieldBase {
public:
    static constexpr const char* kKey = "network_status";
    static std::shared_ptr<QVNetworkStatusLogField> field();
    // Stores the state and does not mark the field as bound; that takes a separate bind().
    void setIsOffline(bool offline) { m_isOffline.store(offline); }
    bool isOffline() const { return m_isOffline.load(); }

private:
    QVNetworkStatusLogField() : QVBindableLogFieldBase(kKey, "QVNetworkStatusLogField") {}
    // Does not return an empty optional: the field reads "online" until somebody reports
    // otherwise. setIsOffline(true) makes the next rendering write "offline". The bound mark is
    // what keeps that default from being logged for a field nobody feeds.
    std::optional<std::string> currentValue() const override { return isOffline() ? "offline" : "online"; }
    std::atomic<bool> m_isOffline { false };
};

// --- fields of the signed-in account, which an existing field follows through `setUserAccount`

// Which edition's organisation an organisation field reports.
enum class QVLogFieldEdition { zooming, brio };

// Keeps an account and the text derived from it, so rendering reads a ready string. Subclasses
// supply the derivation in valueFor(). Being shared objects, they let entries already built follow
// a sign-in or sign-out.
class QVAccountLogFieldBase : public std::enable_shared_from_this<QVAccountLogFieldBase> {
public:
    virtual ~QVAccountLogFieldBase() = default;
    std::optional<QVUserAccount> userAccount() const;
    // An empty optional stands for nobody being signed in, and valueFor() receives it like any
    // other account, so overrides must handle it.
    void setUserAccount(const std::optional<QVUserAccount>& account);
    // The loaded shared_ptr is a temporary that lives until the string has been copied out.
    // Returning a reference instead would leave it dangling if another thread swapped the value.
    std::string value() const { return *m_value.load(); }
    QVLogFieldBase logField() const;

protected:
    // Leaves the value at "none". Calling valueFor() from here would not reach the subclass, which
    // is not constructed yet, so the account has to be applied after construction.
    QVAccountLogFieldBase(const char* key) : m_key(key) {}
    virtual std::string valueFor(const std::optional<QVUserAccount>& account) const = 0;

private:
    const char* m_key;
    // Not null from the start: it points to an empty optional. It and m_value are separate
    // atomics, so two loads in a row may fall on either side of an update; read one of them when
    // the two must agree.
    std::atomic<std::shared_ptr<const std::optional<QVUserAccount>>> m_account { std::make_shared<const std::optional<QVUserAccount>>() };
    std::atomic<std::shared_ptr<const std::string>> m_value { std::make_shared<const std::string>(kQVLogFieldNoneValue) };
};

class QVUserIDLogField final : public QVAccountLogFieldBase {
public:
    static constexpr const char* kKey = "user_id";
    // Takes the account because the constructor does not. The result is a live object to keep and
    // update through setUserAccount(), not a finished log field; logField() gives that.
    static std::shared_ptr<QVUserIDLogField> logFieldWithUserAccount(const std::optional<QVUserAccount>& account);
    // Static, so code that needs the text for a one-off entry can get it without creating a field.
    // The override below passes through it, which keeps both routes giving the same text.
    static std::string valueForAccount(const std::optional<QVUserAccount>& account);

private:
    QVUserIDLogField() : QVAccountLogFieldBase(kKey) {}
    std::string valueFor(const std::optional<QVUserAccount>& account) const override { return valueForAccount(account); }
};

class QVOrganizationIDLogField final : public QVAccountLogFieldBase {
public:
    static constexpr const char* kKey = "organization_id";
    // The edition is settled here and cannot be changed later. Leaving it out selects zooming, so
    // a brio field has to name its edition.
    static std::shared_ptr<QVOrganizationIDLogField> logFieldWithUserAccount(const std::optional<QVUserAccount>& account,
        QVLogFieldEdition edition = QVLogFieldEdition::zooming);
    // Carries its own default edition, separate from the one a field was built with. Calls made
    // for an existing field have to pass that field's edition along.
    static std::string valueForAccount(const std::optional<QVUserAccount>& account, QVLogFieldEdition edition = QVLogFieldEdition::zooming);

private:
    explicit QVOrganizationIDLogField(QVLogFieldEdition edition) : QVAccountLogFieldBase(kKey), m_edition(edition) {}
    // Passes m_edition explicitly. Without it the call would still compile, but the default would
    // make a brio field report the zooming organisation.
    std::string valueFor(const std::optional<QVUserAccount>& account) const override { return valueForAccount(account, m_edition); }
    // Initialised after the base class, one more reason why the base constructor must not ask for
    // a value.
    const QVLogFieldEdition m_edition;
};
