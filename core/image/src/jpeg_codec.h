#pragma once

#include <kevra/image/image_loader.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace kevra {
class File;
class MemoryStream;
} // namespace kevra

// The libjpeg-turbo glue. Fatal library errors return to the recovery point of the reader
// or writer; every function that sets one keeps only plain values in its frame.
namespace kevra::render::JPEG {

void ErrorExit(j_common_ptr cinfo);
void OutputMessage(j_common_ptr cinfo);

// A source manager over a file the caller keeps open.
struct FileSource final {
    jpeg_source_mgr pub;
    File* file;
    std::unique_ptr<JOCTET[]> buffer;
    int bufferSize;

    FileSource(File& file, int requestedSize);
    static void InitSource(j_decompress_ptr cinfo);
    static boolean FillInputBuffer(j_decompress_ptr cinfo);
    static void SkipInputData(j_decompress_ptr cinfo, long count);
    static void TermSource(j_decompress_ptr cinfo);
    jpeg_source_mgr* GetSource(j_decompress_ptr cinfo);
};

// The error manager first, so the library's pointer to it finds the recovery point too.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

class Reader final {
public:
    Reader();
    Reader(File& file, int bufferSize);
    explicit Reader(MemoryStream& stream);
    ~Reader();

    bool GetImageInfo(ImageFileInfo& info);
    bool LoadImage(UniqueImageData& data, bool powerOfTwo, ImageFileInfo& info);
    bool ProgressiveLoadImage(ImageLoaderCallbacks& callbacks);

private:
    void Create();
    void InitSource();
    void Destroy();

    std::unique_ptr<FileSource> m_source;
    MemoryStream* m_stream = nullptr;
    std::unique_ptr<JSAMPLE[]> m_row;
    jpeg_decompress_struct m_cinfo;
    ErrorManager m_error;
    bool m_created = false;
};

class Writer final {
public:
    Writer();
    ~Writer();

    bool CompressImage(int width, int height, int stride, const uint8_t* pixels, ImageType type, int quality);
    bool WriteImage(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, int quality);

private:
    jpeg_compress_struct m_cinfo;
    ErrorManager m_error;
    unsigned long m_outputSize = 0;
    unsigned char* m_output = nullptr;
    unsigned char* m_ownOutput = nullptr;
    bool m_created = false;
};

} // namespace kevra::render::JPEG
