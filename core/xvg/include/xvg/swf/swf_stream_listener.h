#pragma once

#include <xvg/swf/fixed_point.h>

#include <cstdint>

namespace xvg::swf {

// Told every field a SWFStream reads, with its type tag and label, and the sections around
// them; for tracing and dumping a file's structure.
class ISWFStreamListener {
public:
    virtual ~ISWFStreamListener() = default;
    virtual void OnAlign() = 0;
    virtual void OnInteger(const char* type, int32_t value, const char* label) = 0;
    virtual void OnUnsigned(const char* type, uint32_t value, const char* label) = 0;
    virtual void OnFloat(const char* type, const char* label, float value) = 0;
    virtual void OnDouble(const char* type, const char* label, double value) = 0;
    virtual void OnString(const char* type, const char* text, const char* label) = 0;
    virtual void OnFixed8(const char* type, Fixed8 value, const char* label) = 0;
    virtual void OnFixed(const char* type, Fixed value, const char* label) = 0;
    virtual void OnData(const char* type, const uint8_t* bytes, int count, int remaining, const char* label) = 0;
    virtual void OnSection(const char* name, bool begin) = 0;
    virtual void OnInfo(const char* name, const char* text) = 0;
    virtual void OnInfo(const char* name, int number) = 0;
};

} // namespace xvg::swf
