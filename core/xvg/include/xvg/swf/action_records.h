#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xvg::swf {

class SWFStream;

// One action of a button. Only GetURL is interpreted; every other action's payload is skipped.
class ACTIONRECORD {
public:
    enum : uint8_t { kEnd = 0, kGetURL = 3 };

    explicit ACTIONRECORD(uint8_t code) : action_code(code) {}
    virtual ~ACTIONRECORD() = default;

    // Reads the action code, its length when bit 7 is set, then the payload.
    static std::unique_ptr<ACTIONRECORD> Create(SWFStream* stream);

    virtual std::unique_ptr<ACTIONRECORD> Clone() const { return std::make_unique<ACTIONRECORD>(*this); }
    virtual void ReadData(SWFStream* stream, int length);

    // The low 7 bits of the code as stored.
    uint8_t action_code;
};

class GETURL_ACTIONRECORD final : public ACTIONRECORD {
public:
    GETURL_ACTIONRECORD() : ACTIONRECORD(kGetURL) {}

    std::unique_ptr<ACTIONRECORD> Clone() const override { return std::make_unique<GETURL_ACTIONRECORD>(*this); }
    void ReadData(SWFStream* stream, int length) override;

    std::string url;
    std::string target;
};

// Condition bits, most significant first as the file lists them.
enum ButtonCondition : uint16_t {
    CondIdleToOverDown = 0x8000,
    CondOutDownToIdle = 0x4000,
    CondOutDownToOverDown = 0x2000,
    CondOverDownToOutDown = 0x1000,
    CondOverDownToOverUp = 0x0800,
    CondOverUpToOverDown = 0x0400,
    CondOverUpToIdle = 0x0200,
    CondIdleToOverUp = 0x0100,
    CondKeyPressMask = 0x00FE,
    CondOverDownToIdle = 0x0001,
};

class BUTTONCONDACTION final {
public:
    BUTTONCONDACTION() = default;
    explicit BUTTONCONDACTION(SWFStream* stream);
    BUTTONCONDACTION(const BUTTONCONDACTION& other);
    BUTTONCONDACTION& operator=(const BUTTONCONDACTION& other);
    BUTTONCONDACTION(BUTTONCONDACTION&&) = default;
    BUTTONCONDACTION& operator=(BUTTONCONDACTION&&) = default;

    uint16_t cond_action_size = 0;
    uint16_t flags = 0;
    std::vector<std::unique_ptr<ACTIONRECORD>> actions;
};

// Reads action records up to the end code (not kept) or the end of the data.
std::vector<std::unique_ptr<ACTIONRECORD>> ReadActionList(SWFStream* stream);

} // namespace xvg::swf
