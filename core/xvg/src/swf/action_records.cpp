/*
 * Turns the action bytes of a SWF file into lists of records. ReadActionList calls Create until an
 * end record or the end of the data, and Create picks the record type from the code and lets its
 * ReadData take the body. BUTTONCONDACTION puts a size and condition flags in front of such a list
 * and copies it deeply.
 */
#include <xvg/swf/action_records.h>
#include <xvg/swf/swf_stream.h>

namespace xvg::swf {

std::unique_ptr<ACTIONRECORD> ACTIONRECORD::Create(SWFStream* stream)
{
    uint8_t code = stream->ReadU8("action_code");
    int length = 0;
    // Only codes with the high bit set carry a length; 0x83 has one and is looked up as 3.
    if (code & 0x80)
        length = stream->ReadU16("length");
    std::unique_ptr<ACTIONRECORD> record;
    if ((code & 0x7F) == kGetURL)
        record = std::make_unique<GETURL_ACTIONRECORD>();
    else
        record = std::make_unique<ACTIONRECORD>(static_cast<uint8_t>(code & 0x7F));
    record->ReadData(stream, length);
    return record;
}

void ACTIONRECORD::ReadData(SWFStream* stream, int length)
{
    if (length > 0)
        stream->Read(nullptr, length, "payload");
}

void GETURL_ACTIONRECORD::ReadData(SWFStream* stream, int)
{
    url = stream->ReadSTRING("url");
    target = stream->ReadSTRING("target");
}

std::vector<std::unique_ptr<ACTIONRECORD>> ReadActionList(SWFStream* stream)
{
    std::vector<std::unique_ptr<ACTIONRECORD>> actions;
    while (!stream->ReadPastEnd()) {
        auto action = ACTIONRECORD::Create(stream);
        if (action->action_code == ACTIONRECORD::kEnd)
            break;
        actions.push_back(std::move(action));
    }
    return actions;
}

BUTTONCONDACTION::BUTTONCONDACTION(SWFStream* stream)
{
    StreamSection section(stream, "BUTTONCONDACTION");
    cond_action_size = stream->ReadU16("cond_action_size");
    uint16_t high = stream->ReadU8("flags");
    uint16_t low = stream->ReadU8("flags");
    // The first byte is the high one: 0x01 then 0x08 gives 0x0108.
    flags = static_cast<uint16_t>(high << 8 | low);
    actions = ReadActionList(stream);
}

BUTTONCONDACTION::BUTTONCONDACTION(const BUTTONCONDACTION& other)
    : cond_action_size(other.cond_action_size)
    , flags(other.flags)
{
    for (auto& action : other.actions)
        actions.push_back(action->Clone());
}

BUTTONCONDACTION& BUTTONCONDACTION::operator=(const BUTTONCONDACTION& other)
{
    if (this != &other) {
        // The copy is finished before this object changes, so a throwing Clone leaves it as it
        // was.
        BUTTONCONDACTION copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace xvg::swf
