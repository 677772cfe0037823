/*
 * Owns a loaded document model with its style cache and answers questions about it: aspect ratio,
 * sounds, fonts and where the path starts. Sounds are returned as pointers into the model, so they
 * must not outlive the document. Path steps and their actions may be null, and the lookups skip
 * such entries without renumbering the others.
 */
#include <kevra/viewer/scene/document.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/assets/media_asset.h>
#include <kevra/viewer/scene/kdom_utils.h>

#include <core/kdom/log_sink.h>

#include <string>
#include <utility>

namespace kevra::viewer {

namespace {

void DocumentModelLog(int level, std::string_view message)
{
    // Levels 0 to 4 pass through by number, which requires both logs to number them alike.
    // Anything below becomes trace and anything above becomes error.
    uint32_t mapped = level < 0 ? LOG_TRACE : level > 4 ? LOG_ERROR : static_cast<uint32_t>(level);
    Log::Append(mapped, DEFAULT_LOG_CHANNEL, std::string(message));
}

// An unset token matches nothing, not even an empty id.
bool HoldsToken(const std::optional<tinykdom2::Ref>& token, const std::string& id) { return token && token->str() == id; }

} // namespace

void RouteDocumentModelLog() { tinykdom2::SetLogSink(&DocumentModelLog); }

// The style cache reads m_model, not the argument that was moved from, so m_model has to be
// declared before m_styles.
Document::Document(tinykdom2::Kevra model)
    : m_model(std::move(model))
    , m_styles(tinykdom2::StyleCache::CreateWithDocumentStyle(m_model.GetDocumentStyle()))
{
    // Messages logged while the style cache is being built go to whichever sink was set earlier.
    RouteDocumentModelLog();
}

AspectRatioCode Document::GetAspectRatio() const
{
    switch (m_model.GetAspectRatio().GetValue()) {
    case tinykdom2::AspectRatio::k16_9:
        return ASPECT_RATIO_16_9;
    case tinykdom2::AspectRatio::k4_3:
        return ASPECT_RATIO_4_3;
    default:
        return ASPECT_RATIO_NONE;
    }
}

const tinykdom2::Sound* Document::GetBackgroundSound() const
{
    const auto& sound = m_model.GetBackgroundSound();
    return sound ? &*sound : nullptr;
}

std::vector<const tinykdom2::Sound*> Document::GetVoiceoverSounds() const
{
    std::vector<const tinykdom2::Sound*> sounds;
    // Silent steps leave no gap, so an index into the result is not a step number;
    // GetVoiceOverSoundOnStep looks up by step.
    for (const auto& step : m_model.GetPath()) {
        if (step && step->GetSound())
            sounds.push_back(&*step->GetSound());
    }
    return sounds;
}

std::vector<const tinykdom2::Sound*> Document::GetSounds() const
{
    std::vector<const tinykdom2::Sound*> sounds;
    if (const tinykdom2::Sound* background = GetBackgroundSound())
        sounds.push_back(background);
    for (const tinykdom2::Sound* voiceover : GetVoiceoverSounds())
        sounds.push_back(voiceover);
    return sounds;
}

const tinykdom2::Sound* Document::GetVoiceOverSoundOnStep(int step) const
{
    const auto& path = m_model.GetPath();
    // The range checks must stay first, because the later tests index the path with this step.
    if (step < 0 || static_cast<size_t>(step) >= path.size() || !path[step] || !path[step]->GetSound())
        return nullptr;
    return &*path[step]->GetSound();
}

void Document::Serialize(const Path&) const { LogWarn("Document::Serialize: serialization is not enabled"); }

void Document::CollectFonts(const FontFaceCallback& onFace, const FontClassCallback& onClass) const
{
    const tinykdom2::DocumentStyle& style = m_model.GetDocumentStyle();
    for (const tinykdom2::FontFamily& family : style.GetFontFamilies()) {
        for (const tinykdom2::FontFace& face : family.GetFontFaces()) {
            const std::string& source = face.GetFontSrc().str();
            // The source is document text: only a name that stays in its folder becomes a file.
            std::string name = SafeFileName(source);
            if (name.empty()) {
                LogWarn("Document::CollectFonts: Skipping font face with unusable source: '%s'", source.c_str());
                continue;
            }
            // The callback gets the local keg file built from the checked name, and also the
            // source exactly as the document gives it.
            Path local(DEFAULT, name);
            local.SetFileExtension("keg");
            FontFaceId id(family.GetName().str(), FromKdomType(face.GetFontWeight()), FromKdomType(face.GetFontStyle()));
            onFace(local.ToPlatformString(), id, source);
        }
    }
    // The class callback is optional, while the face callback is called untested and must be set.
    if (!onClass)
        return;
    for (const tinykdom2::FontClass& fontClass : style.GetFontClasses()) {
        FontFaceId id(fontClass.GetFontFamily().str(), FromKdomType(fontClass.GetFontWeight()), FromKdomType(fontClass.GetFontStyle()));
        onClass(fontClass.GetName().str(), id);
    }
}

// Action 0 stands for the step itself, so actions count from 1: a token on the third action of the
// second step gives { 1, 3 }. The first match in path order wins, with a step checked before its
// actions. No token, or one found nowhere, gives the beginning.
PathPosition Document::FindStartPathPosition() const
{
    const auto& token = m_model.GetPathStartPointToken();
    if (!token)
        return { 0, 0 };
    const std::string& id = token->GetId().str();
    const auto& path = m_model.GetPath();
    for (size_t i = 0; i < path.size(); ++i) {
        if (!path[i])
            continue;
        if (HoldsToken(path[i]->GetStartPointToken(), id))
            return { static_cast<int32_t>(i), 0 };
        const auto& actions = path[i]->GetActions();
        for (size_t j = 0; j < actions.size(); ++j) {
            if (actions[j] && HoldsToken(actions[j]->GetStartPointToken(), id))
                return { static_cast<int32_t>(i), static_cast<int32_t>(j + 1) };
        }
    }
    return { 0, 0 };
}

} // namespace kevra::viewer
