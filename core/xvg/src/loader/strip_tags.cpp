#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/swf/strip_tags.h>
#include <kevra/xvg/core_reader_adapter.h>

#include <xvg/swf/strip.h>

namespace kevra::swf {

const std::vector<::xvg::swf::Tagcode> kScriptTagcodes = { 12, 59, 76, 82 };

namespace {

// movie.swf is written as movie.tmp; a file already named .tmp gets a twin that is not itself.
Path TemporaryPathFor(const Path& file)
{
    Path temporary = file;
    temporary.SetFileExtension("tmp");
    if (temporary == file)
        temporary = Path(file.GetBasePath(), file.GetString() + ".tmp");
    return temporary;
}

// The file goes on to the player whatever the result: one that may still hold scripts is
// removed rather than handed on.
void Withdraw(const Path& file)
{
    if (FileSystem::Get().Delete(file))
        LogError("Removed swf that could not be stripped: %s", file.GetString());
    else
        LogError("Could not remove swf that could not be stripped: %s", file.GetString());
}

} // namespace

int StripTags(const Path& file, const std::vector<::xvg::swf::Tagcode>& codes)
{
    FileSystem& fs = FileSystem::Get();
    std::unique_ptr<File> input = fs.OpenFile(file, READ);
    if (!input) {
        LogError("Could not open %s", file.GetString());
        return 0;
    }
    kevra::xvg::CoreReaderAdapter<File> reader(input.get());
    int counted = ::xvg::swf::Strip(&reader, nullptr, codes);
    if (counted == 0)
        return 0;
    if (counted < 0) {
        LogError("Could not parse %s (code: %d)", file.GetString(), counted);
        input.reset();
        Withdraw(file);
        return counted;
    }

    LogInfo("Stripping tags from swf: %s", file.GetString());
    Path temporary = TemporaryPathFor(file);
    if (input->Seek(0, 0) != 0) {
        LogError("Could not parse %s (code: %d)", file.GetString(), ::xvg::swf::kStripReadFailed);
        input.reset();
        Withdraw(file);
        return ::xvg::swf::kStripReadFailed;
    }
    std::unique_ptr<File> output = fs.OpenFile(temporary, WRITE);
    if (!output) {
        LogError("Could not open output file %s", temporary.GetString());
        input.reset();
        Withdraw(file);
        return 0;
    }
    int result;
    ::xvg::swf::StripCounts counts;
    {
        kevra::xvg::CoreWriterAdapter<File> writer(output.get());
        result = ::xvg::swf::Strip(&reader, &writer, codes, &counts);
        output->Flush();
        output.reset();
    }
    input.reset();

    if (result > 0 && fs.Move(temporary, file)) {
        int64_t length = 0;
        if (auto saved = fs.OpenFile(file, READ))
            length = saved->Length();
        LogInfo("Saved swf: %s (%d bytes, %d tags stripped)", file.GetString(), static_cast<int>(length), result);
        return result;
    }
    // A file that could not be replaced was not stripped, whatever the writing pass counted.
    if (result > 0)
        result = ::xvg::swf::kStripWriteFailed;
    LogError("Could not strip swf: %s (result: %d)", file.GetString(), result);
    // A partial or unplaced copy would still hold the scripts of the withdrawn file.
    if (fs.Exists(temporary))
        fs.Delete(temporary);
    Withdraw(file);
    return result;
}

} // namespace kevra::swf
