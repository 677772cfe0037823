#pragma once

#include <platform/ui/font.h>

#include <optional>
#include <platform/base/source_location.h>
#include <string>
#include <string_view>
#include <vector>

// The application's typefaces: five weights of its Raleway face, the system font and the logo
// face, and one font per interface role. Nothing is cached, so a face registered later is
// found by the next call, and every failed lookup logs again.

enum class QVFontFace { Regular, Medium, SemiBold, Bold, Black, UI, BoldUI };

// A Raleway face that the font system cannot supply logs the missing-face line and falls back
// to the system font (Regular, Medium) or the bold system font (SemiBold, Bold, Black).
platform::ui::Font qv_ralewayRegularOfSize(double size);
platform::ui::Font qv_ralewayMediumOfSize(double size);
platform::ui::Font qv_ralewaySemiboldOfSize(double size);
platform::ui::Font qv_ralewayBoldOfSize(double size);
platform::ui::Font qv_ralewayBlackOfSize(double size);
platform::ui::Font qv_uiFontOfSize(double size);
platform::ui::Font qv_boldUIFontOfSize(double size);
// No fallback and no log: none without the face.
std::optional<platform::ui::Font> qv_logoFontOfSize(double size);
platform::ui::Font qv_fontWithFace(QVFontFace face, double size);

// The face of that name, or, when the font system cannot supply it, the missing-face line and
// the fallback.
platform::ui::Font qv_fontNamedOrFallback(const std::string& name, double size, const platform::ui::Font& fallback,
    platform::base::SourceLocation location = platform::base::SourceLocation::current());
// What a face falls back to when it is missing: the system font (Regular, Medium, the UI
// faces) or the bold system font (SemiBold, Bold, Black, bold UI).
platform::ui::Font qv_fallbackFontForFace(QVFontFace face, double size);

// "Could not find font with name <name>," through the diagnostic log: error level, tagged for a
// crash report and for investigation, with the call site.
void logMissingFontFamilyWithName(const std::string& name, platform::base::SourceLocation location = platform::base::SourceLocation::current());

#define QV_FONT_ROLES(X)                                              \
    X(qv_kevraCardTitleLabelFontOfSize, SemiBold)                     \
    X(qv_kevraCardSubtitleLabelFontOfSize, Regular)                   \
    X(qv_kevraCardDiscoverableLabelFontOfSize, SemiBold)              \
    X(qv_searchPlaceholderCardSubtitleFontOfSize, SemiBold)           \
    X(qv_sidebarHeaderFontOfSize, Bold)                               \
    X(qv_sidebarItemFontOfSize, Medium)                               \
    X(qv_accountButtonFontOfSize, Medium)                             \
    X(qv_newKevraButtonFontOfSize, Bold)                              \
    X(qv_listViewRibbonFontOfSize, Medium)                            \
    X(qv_listViewRibbonButtonFontOfSize, Bold)                        \
    X(qv_mainViewSearchFieldFontOfSize, Medium)                       \
    X(qv_mainViewCurrentFolderFontOfSize, SemiBold)                   \
    X(qv_mainViewRefreshFontOfSize, Medium)                           \
    X(qv_onboardingPopupTitleFontOfSize, Bold)                        \
    X(qv_onboardingPopupMessageFontOfSize, Regular)                   \
    X(qv_onboardingPopupLinkFontOfSize, SemiBold)                     \
    X(qv_detailViewTitleFontOfSize, Medium)                           \
    X(qv_detailViewLabelFontOfSize, Medium)                           \
    X(qv_detailViewInfoLabelFontOfSize, Regular)                      \
    X(qv_detailViewButtonFontOfSize, SemiBold)                        \
    X(qv_detailViewBoldButtonFontOfSize, Bold)                        \
    X(qv_detailViewActionButtonFontOfSize, Medium)                    \
    X(qv_collaboratorsWidgetLoadingLabelFontOfSize, Regular)          \
    X(qv_collaboratorsWidgetCountMoreFontOfSize, Bold)                \
    X(qv_collaboratorsWidgetInitialsFontOfSize, Bold)                 \
    X(qv_noSearchResultsTitleLabelFontOfSize, Regular)                \
    X(qv_noSearchResultsMessageLabelFontOfSize, SemiBold)

#define QV_FONT_DECLARE(name, face) platform::ui::Font name(double size);
QV_FONT_ROLES(QV_FONT_DECLARE)
#undef QV_FONT_DECLARE

// The face a role resolves to; none for a name that is not a role.
std::optional<QVFontFace> qv_faceOfFontRole(std::string_view role);
std::optional<platform::ui::Font> qv_fontForRole(std::string_view role, double size);
const std::vector<std::string>& qv_fontRoleNames();
