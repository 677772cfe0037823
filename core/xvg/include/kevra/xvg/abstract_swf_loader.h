#pragma once

#include <xvg/swf/swf_parser.h>
#include <xvg/swf/tag.h>

#include <memory>
#include <string>

namespace kevra {
class Path;
class Stream;
} // namespace kevra

namespace kevra::xvg {

// Walks the main timeline's first frame of a SWF and hands its tags, one at a time, to an
// implementation (the converter), stopping at the first SHOWFRAME or END.
class AbstractSWFLoader {
public:
    enum Result : int { kLoaded = 0, kFailed = 1, kTruncated = 2, kNotSWF = 3 };

    class Impl {
    public:
        virtual ~Impl() = default;
        // Gets the tag with its stream on the tag's body; 1 stops the loop as failed.
        virtual int Load(::xvg::swf::TagStream tag) = 0;
        virtual void Finish() = 0;
        virtual void ProcessHeader(const ::xvg::swf::SWFHeader&) {}

        // The file name without directory and extension; empty when read from a stream.
        std::string name;
    };

    explicit AbstractSWFLoader(std::unique_ptr<Impl> impl);
    virtual ~AbstractSWFLoader();
    AbstractSWFLoader(const AbstractSWFLoader&) = delete;
    AbstractSWFLoader& operator=(const AbstractSWFLoader&) = delete;

    int Load(const Path& file);
    int Load(Stream* stream);

protected:
    Impl* GetImpl() const { return m_impl.get(); }

private:
    int Run(::xvg::IStreamReader* reader);
    std::unique_ptr<Impl> m_impl;
};

} // namespace kevra::xvg
