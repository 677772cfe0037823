#pragma once

// FFmpeg's headers give the types and macros; its functions come from ffmpeg(). The libraries
// (and the ~55 codec libraries they bring) are loaded on the first media call, not at the
// program's start, where every shared object in the loader's search list slows every lookup.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace platform::media {

// Every FFmpeg function this module calls, by the library that holds it.
#define KEVRA_FFMPEG_FUNCTIONS(X)                                                                                                  \
    X(avutil, av_log_set_level)                                                                                                    \
    X(avutil, av_frame_alloc)                                                                                                      \
    X(avutil, av_frame_free)                                                                                                       \
    X(avutil, av_frame_clone)                                                                                                      \
    X(avutil, av_frame_unref)                                                                                                      \
    X(avutil, av_channel_layout_default)                                                                                           \
    X(avutil, av_channel_layout_copy)                                                                                              \
    X(avutil, av_channel_layout_uninit)                                                                                            \
    X(avcodec, avcodec_find_decoder)                                                                                               \
    X(avcodec, avcodec_alloc_context3)                                                                                             \
    X(avcodec, avcodec_free_context)                                                                                               \
    X(avcodec, avcodec_parameters_to_context)                                                                                      \
    X(avcodec, avcodec_open2)                                                                                                      \
    X(avcodec, avcodec_flush_buffers)                                                                                              \
    X(avcodec, avcodec_send_packet)                                                                                                \
    X(avcodec, avcodec_receive_frame)                                                                                              \
    X(avcodec, av_packet_alloc)                                                                                                    \
    X(avcodec, av_packet_free)                                                                                                     \
    X(avcodec, av_packet_unref)                                                                                                    \
    X(avformat, avformat_alloc_context)                                                                                            \
    X(avformat, avformat_open_input)                                                                                               \
    X(avformat, avformat_close_input)                                                                                              \
    X(avformat, avformat_find_stream_info)                                                                                         \
    X(avformat, av_find_best_stream)                                                                                               \
    X(avformat, av_read_frame)                                                                                                     \
    X(avformat, av_seek_frame)                                                                                                     \
    X(swscale, sws_getContext)                                                                                                     \
    X(swscale, sws_getCachedContext)                                                                                               \
    X(swscale, sws_scale)                                                                                                          \
    X(swscale, sws_freeContext)                                                                                                    \
    X(swresample, swr_alloc_set_opts2)                                                                                             \
    X(swresample, swr_init)                                                                                                        \
    X(swresample, swr_free)                                                                                                        \
    X(swresample, swr_get_out_samples)                                                                                             \
    X(swresample, swr_convert)

struct FfmpegFunctions {
#define KEVRA_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    KEVRA_FFMPEG_FUNCTIONS(KEVRA_FFMPEG_MEMBER)
#undef KEVRA_FFMPEG_MEMBER
};

// Loads the libraries once, from any thread. Null when one of them or one of its functions is
// missing; then `why` (if given) names it with the loader's reason, which is also logged once.
const FfmpegFunctions* loadFfmpeg(std::string* why = nullptr);

// The functions, once loadFfmpeg() has succeeded: what owns an FFmpeg object may use it.
const FfmpegFunctions& ffmpeg();

} // namespace platform::media
