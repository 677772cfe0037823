/*
 * Drives the loading of a movie up to the end of its first frame. Both Load overloads wrap their
 * source in a reader and pass it to Run, which hands the header and then each tag to the Impl.
 * Finish is called only when an end or show-frame tag is reached, not on failure or truncation.
 */
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/stream.h>
#include <kevra/xvg/abstract_swf_loader.h>
#include <kevra/xvg/core_reader_adapter.h>

#include <xvg/swf/swf_stream.h>

namespace kevra::xvg {

AbstractSWFLoader::AbstractSWFLoader(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

AbstractSWFLoader::~AbstractSWFLoader() = default;

int AbstractSWFLoader::Load(const Path& file)
{
    std::unique_ptr<File> opened = FileSystem::Get().OpenFile(file, READ);
    if (!opened) {
        LogError("SWFLoader::Load Could not open %s", file.GetString());
        return kFailed;
    }
    m_impl->name = file.ExtractFileBase();
    CoreReaderAdapter<File> reader(opened.get());
    return Run(&reader);
}

int AbstractSWFLoader::Load(Stream* stream)
{
    CoreReaderAdapter<Stream> reader(stream);
    return Run(&reader);
}

int AbstractSWFLoader::Run(::xvg::IStreamReader* reader)
{
    ::xvg::swf::SWFParser parser(reader, nullptr);
    if (!parser.IsSupportedFormat())
        return kNotSWF;
    m_impl->ProcessHeader(parser.GetHeader());
    for (;;) {
        ::xvg::swf::TagStream tag = parser.ReadNextTag();
        ::xvg::swf::Tagcode code = tag.tag->code;
        // The terminating tag itself is not passed to the Impl.
        if (code == ::xvg::swf::kTagEnd || code == ::xvg::swf::kTagShowFrame) {
            m_impl->Finish();
            return kLoaded;
        }
        // The move gives the tag away, which is why its code was copied out first.
        if (m_impl->Load(std::move(tag)) == 1)
            return kFailed;
        // Tested after loading, so the last tag of a file that stops early is still processed
        // before kTruncated is returned.
        if (parser.Eof())
            return kTruncated;
    }
}

} // namespace kevra::xvg
