#pragma once

#include <kevra/foundation/log.h>
#include <kevra/image/image_loader.h>

#include <cstdint>
#include <string>

namespace imagefuzz {

// Whole-image decodes only for sizes a fuzz run can afford; the size limits themselves
// are exercised by the header reads, which run on every input.
inline constexpr int64_t kMaxDecodedPixels = int64_t(1) << 22;
inline constexpr int kMaxRows = 512;

inline bool Affordable(const kevra::render::ImageFileInfo& info)
{
    return info.width >= 0 && info.height >= 0 && int64_t(info.width) * info.height <= kMaxDecodedPixels;
}

inline void Quiet(uint32_t, const char*, const std::string&)
{
}

// Takes rows until kMaxRows, then stops the decode.
class RowSink final : public kevra::render::ImageLoaderCallbacks {
public:
    bool OnInfo(const kevra::render::ImageFileInfo& info) override
    {
        m_width = info.width;
        return Affordable(info);
    }
    bool OnRow(const uint8_t* row) override
    {
        // Touch the whole row, so that a short buffer shows under the sanitizer.
        for (int x = 0; x < m_width * 4; ++x)
            m_sum += row[x];
        return ++m_rows < kMaxRows;
    }

private:
    int m_width = 0;
    int m_rows = 0;
    unsigned m_sum = 0;
};

} // namespace imagefuzz
