/*
 * Plays a media file through one worker thread per loaded file. The worker opens the file, reads
 * packets, decodes them and fills two stores: a queue of RGBA pictures and a ring of interleaved
 * float samples. The audio mixing callback drains the ring, and its count of frames played is the
 * clock that decides which queued picture is due; without sound a wall clock takes that role.
 * Public calls only change flags under the lock and wake the worker, which carries out seeks and
 * loops itself, so demuxer and decoders are touched by one thread. While a seek is pending, sound
 * stays silent and the shown picture stays put.
 */
#include <platform/media/player.h>

#include <platform/media/audio_output.h>

#include "ffmpeg_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <pthread.h>

namespace platform::media {

namespace {

using Clock = std::chrono::steady_clock;

// Pictures decoded ahead of the clock; more only while the sound runs short.
constexpr std::size_t kPicturesAhead = 4;
// Checked before a packet is read, not while pictures are queued, so a packet or a final drain
// that yields several pictures can go past it.
constexpr std::size_t kPicturesAtMost = 12;
constexpr double kSoundBufferSeconds = 2.0;
// Below this much buffered sound the worker reads on. At 48000 Hz that is 24000 frames, a quarter
// of the two-second ring.
constexpr double kSoundLowWaterSeconds = 0.5;

// These deleters pass the address of their own copy of the pointer, because the FFmpeg functions
// free the object and then null the pointer they were given.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { ffmpeg().avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { ffmpeg().sws_freeContext(s); }
};

double steadySeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

} // namespace

// Shared ownership is what lets run() hand this object to the audio output as a source, while
// Player keeps its own reference.
struct Player::State final : AudioSource, std::enable_shared_from_this<Player::State> {
    State(std::function<void(const std::string&)> failedHandler, bool withPictures, std::function<double()> wallClock)
        : failed(std::move(failedHandler))
        , wantsPictures(withPictures)
        , now(wallClock ? std::move(wallClock) : std::function<double()>(&steadySeconds))
        , wallStart(now())
    {
    }

    // Everything below is guarded by `lock` unless said otherwise.
    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
    // Atomic because the interrupt callback and the worker's outer loop read it without the lock.
    std::atomic<bool> quit { false }; // also read by libavformat's interrupt callback
    std::function<void(const std::string&)> failed; // the worker's only
    const bool wantsPictures;
    const std::function<double()> now;

    Status status = Status::Empty;
    double duration = 0;
    bool hasVideo = false;
    bool hasSound = false; // and a device to play it on
    bool playing = false;
    bool paused = false;
    bool looping = false;
    bool endOfFile = false;
    bool ended = false;
    std::atomic<float> volume { 1.0f };

    // Set by play(), stop() and seek(), cleared by the worker once the new position is in force.
    // Until then position() answers with the target.
    bool seekPending = false;
    double seekTarget = 0;
    // Goes up with each request, so the worker can tell that the target it copied has been
    // replaced while it was seeking without the lock.
    std::uint64_t seekGeneration = 0;

    // The clock: the sound device's frames while there is sound, else the wall clock.
    double clockBase = 0;
    // Frames taken from the ring since `clockBase` was last set by a seek.
    std::int64_t framesPlayed = 0;
    // The wall time at which the clock stood at `clockBase`; it counts only while playing without
    // sound.
    double wallStart;
    int rate = 0;
    int channels = 0;

    std::deque<Picture> pictures;
    // Used pictures kept for their pixel buffers, so that steady playback need not allocate one
    // for each frame.
    std::vector<Picture> spare;
    Picture current;
    bool hasCurrent = false;
    // Goes up whenever a picture becomes current, so a caller can compare it and skip work when
    // nothing changed.
    std::uint64_t serial = 0;

    std::vector<float> ring; // frames of `channels` samples
    // Counted in frames, not samples: multiply by `channels` to index the ring.
    std::size_t ringHead = 0;
    std::size_t ringFrames = 0;

    // The caller holds the lock. With sound, a base of 10 s and 24000 frames played at 48000 Hz
    // give 10.5 s; the clock stands still by itself when no frames are taken, so a pause needs no
    // correction.
    double clockLocked() const
    {
        if (hasSound)
            return clockBase + static_cast<double>(framesPlayed) / rate;
        return playing ? clockBase + (now() - wallStart) : clockBase;
    }
    // Folds the time played so far into the base. It has to run while `playing` is still true,
    // because clockLocked() returns the bare base once it is false and the elapsed time would be
    // lost.
    void freezeWallClock()
    {
        if (!hasSound)
            clockBase = clockLocked();
    }
    // In frames; 0 while no device has set the channel count.
    std::size_t ringCapacity() const { return channels ? ring.size() / static_cast<std::size_t>(channels) : 0; }

    // The end: every sample played, or for a file without sound, its time passed.
    void updateEndedLocked()
    {
        // A looping file does not end here, since the worker starts it again, and a pending seek
        // is about to move away from the end.
        if (ended || !endOfFile || looping || seekPending || status != Status::Ready)
            return;
        bool done = hasSound ? ringFrames == 0 : clockLocked() >= duration;
        if (done) {
            freezeWallClock();
            ended = true;
            playing = false;
        }
    }

    // Adds to the buffer instead of overwriting it, so several sources can share it. When the ring
    // holds fewer frames than asked for, the rest of the buffer is left as it was and the clock
    // advances only by what was taken, so pictures wait for late sound.
    void mixInto(float* samples, int frames, int outChannels, int) override
    {
        std::lock_guard guard(lock);
        if (!hasSound || !playing || seekPending || outChannels != channels)
            return;
        const float gain = volume.load();
        const std::size_t capacity = ringCapacity();
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(frames), ringFrames);
        for (std::size_t i = 0; i < take; ++i) {
            const float* from = &ring[((ringHead + i) % capacity) * static_cast<std::size_t>(channels)];
            for (int c = 0; c < channels; ++c)
                samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] += from[c] * gain;
        }
        // With room for 96000 frames, a head at 95800 and 480 taken, the head wraps to 280. The
        // lower bound of 1 keeps the modulo defined for an empty ring.
        ringHead = (ringHead + take) % std::max<std::size_t>(capacity, 1);
        ringFrames -= take;
        framesPlayed += static_cast<std::int64_t>(take);
        updateEndedLocked();
        // The worker may be blocked in pushSound() until the ring has room.
        wake.notify_all();
    }

    void run(const std::string& location);
    bool open(const std::string& location);
    void decodeLoop();
    // Runs on the worker thread. The handler is called after the lock is released, since it may
    // ask the player for its status, which takes the same lock.
    void report(const std::string& why)
    {
        {
            std::lock_guard guard(lock);
            status = Status::Failed;
            playing = false;
        }
        if (failed)
            failed(why);
    }
    // The worker is joined before the source is removed, because run() could otherwise still add
    // it afterwards. Setting `quit` also makes a blocking libavformat call give up, through
    // interrupted().
    void shutdown()
    {
        quit = true;
        wake.notify_all();
        if (worker.joinable())
            worker.join();
        AudioOutput::shared().remove(this);
    }

    // The worker's own.
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> videoCodec;
    std::unique_ptr<AVCodecContext, CodecCloser> soundCodec;
    std::unique_ptr<SwrContext, ResamplerFree> resampler;
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    int videoStream = -1;
    int soundStream = -1;
    // The first timestamp of the leading stream. It is subtracted from picture and sound times
    // alike, so the file begins at 0 and the two streams keep their distance.
    double startSeconds = 0;
    // Added to picture times after each loop, because the clock keeps rising instead of returning
    // to 0.
    double loopOffset = 0;
    // In file time, without the loop offset. Decoded material before it is thrown away after a
    // seek; -1 turns that off.
    double dropBefore = -1;
    bool decodedAnything = false;
    std::vector<float> converted;
};

namespace {

// A nonzero answer tells libavformat to abandon a blocking operation.
int interrupted(void* opaque) { return static_cast<Player::State*>(opaque)->quit.load() ? 1 : 0; }

// Null on any failure, which open() treats as if the file lacked that stream.
std::unique_ptr<AVCodecContext, CodecCloser> openDecoder(AVStream* stream)
{
    const AVCodec* decoder = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> codec(ffmpeg().avcodec_alloc_context3(decoder));
    if (!codec || ffmpeg().avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    codec->thread_count = 0; // as many as the machine has
    if (ffmpeg().avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

// With a time base of 1/90000, the timestamp 180000 is 2 seconds.
double streamSeconds(AVStream* stream, int64_t timestamp) { return static_cast<double>(timestamp) * av_q2d(stream->time_base); }

} // namespace

// Each failing path reports its reason before returning false. The fields other threads read are
// set together at the end under the lock, with the status turning Ready last.
bool Player::State::open(const std::string& location)
{
    std::string why;
    if (!loadFfmpeg(&why)) {
        report("cannot open " + location + ": " + why);
        return false;
    }
    ffmpeg().av_log_set_level(AV_LOG_QUIET);
    // Allocated by hand so that the interrupt callback is in place before avformat_open_input(),
    // which can already block.
    AVFormatContext* raw = ffmpeg().avformat_alloc_context();
    if (!raw) {
        report("out of memory");
        return false;
    }
    raw->interrupt_callback = { &interrupted, this };
    // On failure this call frees the context itself, so `format` takes ownership only afterwards.
    if (ffmpeg().avformat_open_input(&raw, location.c_str(), nullptr, nullptr) < 0) {
        report("cannot open " + location);
        return false;
    }
    format.reset(raw);
    if (ffmpeg().avformat_find_stream_info(raw, nullptr) < 0) {
        report("cannot read " + location);
        return false;
    }
    videoStream = wantsPictures ? ffmpeg().av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    // Naming the video stream makes FFmpeg prefer sound that belongs to the same programme.
    soundStream = ffmpeg().av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    // Cover art is a picture stream of one frame, not a video.
    if (videoStream >= 0 && (raw->streams[videoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        videoStream = -1;
    // A video that cannot be decoded is dropped rather than fatal, as long as there is sound to
    // play.
    if (videoStream >= 0 && !(videoCodec = openDecoder(raw->streams[videoStream])))
        videoStream = -1;
    if (soundStream >= 0 && !(soundCodec = openDecoder(raw->streams[soundStream])))
        soundStream = -1;
    if (videoStream < 0 && soundStream < 0) {
        report(location + " has no sound or video that can be decoded");
        return false;
    }

    bool device = false;
    // If no device opens or the resampler cannot be set up, `device` stays false and a video still
    // plays, timed by the wall clock.
    if (soundStream >= 0 && AudioOutput::shared().open()) {
        AudioOutput& output = AudioOutput::shared();
        AVChannelLayout in {};
        // Some streams give only a channel count, or none; the resampler needs a real layout, so
        // the default one for that count, at least mono, stands in.
        if (soundCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || soundCodec->ch_layout.nb_channels == 0)
            ffmpeg().av_channel_layout_default(&in, std::max(1, soundCodec->ch_layout.nb_channels));
        else
            ffmpeg().av_channel_layout_copy(&in, &soundCodec->ch_layout);
        AVChannelLayout out {};
        ffmpeg().av_channel_layout_default(&out, output.channels());
        SwrContext* swr = nullptr;
        // Converts to packed floats at the device's rate and channel count, which is the layout of
        // the ring and of the buffer mixInto() adds to.
        if (ffmpeg().swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, output.rate(), &in, soundCodec->sample_fmt, soundCodec->sample_rate, 0,
                nullptr)
                >= 0
            && ffmpeg().swr_init(swr) >= 0) {
            resampler.reset(swr);
            device = true;
        } else {
            ffmpeg().swr_free(&swr);
        }
        ffmpeg().av_channel_layout_uninit(&in);
        ffmpeg().av_channel_layout_uninit(&out);
    }

    AVStream* reference = raw->streams[videoStream >= 0 ? videoStream : soundStream];
    startSeconds = reference->start_time == AV_NOPTS_VALUE ? 0 : streamSeconds(reference, reference->start_time);
    // The stream's own duration is preferred, then the container's, which counts in millionths of
    // a second: 12500000 is 12.5 s. It stays 0 when neither is known, and then seek() and
    // position() have no upper limit to apply.
    double length = 0;
    if (reference->duration > 0)
        length = streamSeconds(reference, reference->duration);
    else if (raw->duration > 0)
        length = static_cast<double>(raw->duration) / AV_TIME_BASE;

    std::lock_guard guard(lock);
    duration = length;
    hasVideo = videoStream >= 0;
    hasSound = device;
    if (device) {
        rate = AudioOutput::shared().rate();
        channels = AudioOutput::shared().channels();
        // Two seconds at 48000 Hz in stereo are 96000 frames, or 192000 floats.
        ring.assign(static_cast<std::size_t>(kSoundBufferSeconds * rate) * static_cast<std::size_t>(channels), 0.0f);
    }
    // play() may have been called during opening, so the wall clock starts here and the time spent
    // opening is not counted as played.
    wallStart = now();
    status = Status::Ready;
    return true;
}

void Player::State::run(const std::string& location)
{
    if (!open(location))
        return;
    // Added only after open() has set the rate, the channels and the ring that mixInto() relies
    // on.
    if (hasSound)
        AudioOutput::shared().add(shared_from_this());
    decodeLoop();
}

// Each round waits until something is needed, then does one thing: a seek, a loop restart or the
// reading of one packet. The lock is let go around reading, decoding and seeking, so the mixer and
// the public calls are not held up by them.
void Player::State::decodeLoop()
{
    std::unique_ptr<AVPacket, PacketFree> packet(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    AVStream* reference = format->streams[videoStream >= 0 ? videoStream : soundStream];

    auto pushPicture = [&](AVFrame* decoded) {
        double seconds = streamSeconds(format->streams[videoStream], decoded->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : decoded->best_effort_timestamp)
            - startSeconds;
        // A seek lands on a key frame at or before its target. For a target of 10 s and a key
        // frame at 8 s, the pictures in between must be decoded but are not shown.
        if (seconds < dropBefore)
            return;
        Picture picture;
        {
            std::lock_guard guard(lock);
            if (!spare.empty()) {
                picture = std::move(spare.back());
                spare.pop_back();
            }
        }
        picture.width = decoded->width;
        picture.height = decoded->height;
        // In the second pass through a 12 s file, the picture at 3 s is stamped 15 s, matching the
        // clock that ran on.
        picture.seconds = seconds + loopOffset;
        picture.rgba.resize(static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height) * 4);
        // The call either returns the old context or frees it and makes another, so ownership is
        // released first to avoid freeing it twice.
        scaler.reset(ffmpeg().sws_getCachedContext(scaler.release(), decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
            decoded->width, decoded->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            return;
        uint8_t* planes[4] = { picture.rgba.data(), nullptr, nullptr, nullptr };
        int strides[4] = { decoded->width * 4, 0, 0, 0 };
        ffmpeg().sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
        std::lock_guard guard(lock);
        decodedAnything = true;
        // Nobody took the pictures in time: the oldest late one makes room.
        if (pictures.size() >= kPicturesAhead && pictures.front().seconds <= clockLocked()) {
            spare.push_back(std::move(pictures.front()));
            pictures.pop_front();
        }
        pictures.push_back(std::move(picture));
    };

    // Resamples one decoded frame, trims what lies before a seek target and copies the rest into
    // the ring, waiting whenever the ring is full.
    auto pushSound = [&](AVFrame* decoded) {
        AVStream* stream = format->streams[soundStream];
        // -1 marks a frame without a timestamp, which is then not trimmed.
        double seconds = decoded->best_effort_timestamp == AV_NOPTS_VALUE ? -1 : streamSeconds(stream, decoded->best_effort_timestamp) - startSeconds;
        // An upper bound that includes samples the resampler still holds; swr_convert() returns
        // the true count.
        int capacity = ffmpeg().swr_get_out_samples(resampler.get(), decoded->nb_samples);
        if (capacity <= 0)
            return;
        converted.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels));
        uint8_t* out[1] = { reinterpret_cast<uint8_t*>(converted.data()) };
        int frames = ffmpeg().swr_convert(resampler.get(), out, capacity, const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        if (frames <= 0)
            return;
        std::size_t skip = 0;
        // For a target of 10 s and a block starting at 9.984375 s, 750 frames are skipped at 48000
        // Hz. A block lying wholly before the target is skipped to its end.
        if (dropBefore > 0 && seconds >= 0 && seconds < dropBefore)
            skip = std::min<std::size_t>(static_cast<std::size_t>((dropBefore - seconds) * rate), static_cast<std::size_t>(frames));
        std::unique_lock guard(lock);
        decodedAnything = true;
        const std::uint64_t generation = seekGeneration;
        for (std::size_t i = skip; i < static_cast<std::size_t>(frames);) {
            // With playback paused and the ring full, the worker sits here, so a seek or a
            // shutdown has to end the wait too. The rest of the block then belongs to the old
            // position and is dropped.
            wake.wait(guard, [&] { return quit || seekPending || generation != seekGeneration || ringFrames < ringCapacity(); });
            if (quit || seekPending || generation != seekGeneration)
                return;
            const std::size_t capacityFrames = ringCapacity();
            // Copies only what fits; a longer block goes in over several turns as the mixer makes
            // room.
            const std::size_t n = std::min(static_cast<std::size_t>(frames) - i, capacityFrames - ringFrames);
            for (std::size_t k = 0; k < n; ++k) {
                std::size_t at = ((ringHead + ringFrames + k) % capacityFrames) * static_cast<std::size_t>(channels);
                std::copy_n(&converted[(i + k) * static_cast<std::size_t>(channels)], channels, &ring[at]);
            }
            ringFrames += n;
            i += n;
        }
    };

    // Empties the decoder after each packet so that it can accept the next one. Sound is still
    // pulled out and discarded when there is no device.
    auto receive = [&](AVCodecContext* codec, bool video) {
        while (ffmpeg().avcodec_receive_frame(codec, frame.get()) == 0) {
            if (video)
                pushPicture(frame.get());
            else if (hasSound)
                pushSound(frame.get());
            ffmpeg().av_frame_unref(frame.get());
        }
    };

    // Called without the lock. With a start of 0.5 s and a time base of 1/1024, a seek to 10 s
    // asks for timestamp 10752. Decoders and resampler are reset because they may hold material
    // from the old position.
    auto restartAt = [&](double seconds) {
        int64_t target = static_cast<int64_t>((seconds + startSeconds) / av_q2d(reference->time_base));
        ffmpeg().av_seek_frame(format.get(), reference->index, target, AVSEEK_FLAG_BACKWARD);
        if (videoCodec)
            ffmpeg().avcodec_flush_buffers(videoCodec.get());
        if (soundCodec)
            ffmpeg().avcodec_flush_buffers(soundCodec.get());
        if (resampler)
            ffmpeg().swr_init(resampler.get());
    };

    while (!quit) {
        std::unique_lock guard(lock);
        // Timed, since the wall clock moves without telling.
        auto ready = [&] {
            if (quit || seekPending)
                return true;
            // Nothing is left to read, so only a seek, a shutdown or looping gives the worker
            // something to do.
            if (endOfFile)
                return looping && status == Status::Ready;
            // Even the newest queued picture is already due, so decoding goes on although the
            // queue is full, and pushPicture() drops the oldest.
            bool late = !pictures.empty() && pictures.back().seconds <= clockLocked();
            bool picturesWanted = videoStream >= 0 && (pictures.size() < kPicturesAhead || late);
            bool soundWanted = hasSound && ringFrames < static_cast<std::size_t>(kSoundLowWaterSeconds * rate);
            bool onlyPictures = videoStream >= 0 && !hasSound;
            bool onlySound = videoStream < 0;
            if (onlyPictures)
                return picturesWanted;
            if (onlySound)
                return hasSound ? soundWanted : false;
            // Sound and picture packets are interleaved, so reaching more sound can mean decoding
            // the pictures in between. The larger limit allows for that while keeping the queue
            // bounded.
            return picturesWanted || (soundWanted && pictures.size() < kPicturesAtMost);
        };
        if (!wake.wait_for(guard, std::chrono::milliseconds(10), ready))
            continue;
        if (quit)
            break;
        if (seekPending) {
            const double target = seekTarget;
            const std::uint64_t generation = seekGeneration;
            guard.unlock();
            restartAt(target);
            guard.lock();
            // `seekPending` is still set, so the next round handles the newer target.
            if (generation != seekGeneration)
                continue; // a newer seek came meanwhile
            for (Picture& picture : pictures)
                spare.push_back(std::move(picture));
            pictures.clear();
            ringHead = ringFrames = 0;
            // The clock restarts in plain file time at the target, which is why the loop offset
            // goes back to 0 as well.
            clockBase = target;
            framesPlayed = 0;
            wallStart = now();
            endOfFile = false;
            ended = false;
            loopOffset = 0;
            dropBefore = target;
            seekPending = false;
            wake.notify_all();
            continue;
        }
        if (endOfFile) {
            // Looping: the file starts again where its time left off.
            loopOffset += duration;
            endOfFile = false;
            guard.unlock();
            restartAt(0);
            dropBefore = -1;
            continue;
        }
        guard.unlock();

        // A read error and the end of the file are handled alike: what was decoded so far plays
        // out.
        int read = ffmpeg().av_read_frame(format.get(), packet.get());
        if (read < 0) {
            // Drain what the decoders still hold.
            if (videoCodec) {
                ffmpeg().avcodec_send_packet(videoCodec.get(), nullptr);
                receive(videoCodec.get(), true);
            }
            if (soundCodec) {
                ffmpeg().avcodec_send_packet(soundCodec.get(), nullptr);
                receive(soundCodec.get(), false);
            }
            bool nothing = false;
            {
                std::lock_guard end(lock);
                // A seek that arrived during the drain will start reading again, so the end must
                // not be recorded over it.
                if (!seekPending) {
                    endOfFile = true;
                    nothing = !decodedAnything;
                }
            }
            if (nothing) {
                report("nothing could be decoded from the file");
                return;
            }
            // The decoders were drained; they take packets again only after a flush.
            if (videoCodec)
                ffmpeg().avcodec_flush_buffers(videoCodec.get());
            if (soundCodec)
                ffmpeg().avcodec_flush_buffers(soundCodec.get());
            continue;
        }
        // Packets of other streams, and those the decoder refuses, are simply skipped. The packet
        // is reused, so its data is released in every case.
        if (packet->stream_index == videoStream && ffmpeg().avcodec_send_packet(videoCodec.get(), packet.get()) >= 0)
            receive(videoCodec.get(), true);
        else if (packet->stream_index == soundStream && ffmpeg().avcodec_send_packet(soundCodec.get(), packet.get()) >= 0)
            receive(soundCodec.get(), false);
        ffmpeg().av_packet_unref(packet.get());
    }
}

Player::Player(std::function<void(const std::string&)> failed, bool pictures, std::function<double()> wallClock)
    : m_state(std::make_shared<State>(std::move(failed), pictures, std::move(wallClock)))
{
}

Player::~Player() { m_state->shutdown(); }

// Each load gets a new State, so volume and looping return to their defaults, while the handler,
// the picture choice and the clock are carried over. The old worker has finished before its state
// is let go.
void Player::load(const std::string& location)
{
    std::function<void(const std::string&)> failed = m_state->failed;
    const bool pictures = m_state->wantsPictures;
    std::function<double()> wallClock = m_state->now;
    m_state->shutdown();
    m_state = std::make_shared<State>(std::move(failed), pictures, std::move(wallClock));
    m_state->status = Status::Opening;
    // A raw pointer is enough because shutdown() joins the thread before Player gives up the
    // state. The status was set before the thread exists, so it needs no lock.
    m_state->worker = std::thread([state = m_state.get(), location] {
        pthread_setname_np(pthread_self(), "media-player");
        state->run(location);
    });
}

// Accepted while the file is still opening; playback then begins once it is ready. After the end
// it asks for a seek to 0 first.
void Player::play()
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (s.status == Status::Empty || s.status == Status::Failed)
        return;
    if (s.ended) {
        s.seekPending = true;
        s.seekTarget = 0;
        ++s.seekGeneration;
        s.ended = false;
    }
    // The wall clock restarts only on a change to playing; a repeated call would otherwise discard
    // the time already elapsed.
    if (!s.playing) {
        s.playing = true;
        s.wallStart = s.now();
    }
    s.paused = false;
    s.wake.notify_all();
}

void Player::pause()
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (s.playing) {
        // Must come before `playing` is cleared, or the time since the last start is lost.
        s.freezeWallClock();
        s.playing = false;
        s.paused = true;
    }
}

// Keeps the file loaded and sends the worker back to the start, so a later play() begins at 0.
void Player::stop()
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (s.status == Status::Empty || s.status == Status::Failed)
        return;
    s.playing = false;
    s.paused = false;
    s.ended = false;
    s.seekPending = true;
    s.seekTarget = 0;
    ++s.seekGeneration;
    s.clockBase = 0;
    s.wake.notify_all();
}

void Player::seek(double seconds)
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (s.status == Status::Empty || s.status == Status::Failed)
        return;
    // Written as a negated comparison so that NaN becomes 0 along with negative values.
    if (!(seconds > 0))
        seconds = 0;
    if (s.duration > 0)
        seconds = std::min(seconds, s.duration);
    s.seekPending = true;
    s.seekTarget = seconds;
    ++s.seekGeneration;
    s.ended = false;
    s.wake.notify_all();
}

// The volume is atomic, so no lock is needed; mixInto() reads it afresh on each call.
void Player::setVolume(float volume) { m_state->volume = std::clamp(volume, 0.0f, 1.0f); }

void Player::setLooping(bool looping)
{
    std::lock_guard guard(m_state->lock);
    m_state->looping = looping;
    // A worker idling at the end of the file has to notice that looping was switched on.
    m_state->wake.notify_all();
}

Player::Status Player::status() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->status;
}

double Player::duration() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->duration;
}

double Player::position() const
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (s.status != Status::Ready)
        return 0;
    if (s.seekPending)
        return s.seekTarget;
    double at = std::max(0.0, s.clockLocked());
    // While looping the clock grows past the duration: 25 s into a 12 s file is position 1 s.
    // Otherwise it stops at the duration.
    if (s.duration > 0)
        at = s.looping ? std::fmod(at, s.duration) : std::min(at, s.duration);
    return at;
}

bool Player::isPlaying() const
{
    std::lock_guard guard(m_state->lock);
    // A file without sound has no mixer taking frames to notice its end, so the check is made when
    // someone asks.
    m_state->updateEndedLocked();
    return m_state->playing && m_state->status != Status::Failed;
}

bool Player::isPaused() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->paused;
}

bool Player::isLooping() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->looping;
}

bool Player::hasEnded() const
{
    std::lock_guard guard(m_state->lock);
    m_state->updateEndedLocked();
    return m_state->ended;
}

bool Player::hasVideo() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->hasVideo;
}

// Moves the clock's due pictures out of the queue and returns the last one. The pointer refers to
// the state's own picture, which stays unchanged until the next call here, or until load() or
// destruction.
const Picture* Player::currentPicture(std::uint64_t* serial)
{
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    if (!s.seekPending) {
        const double clock = s.clockLocked();
        bool taken = false;
        while (!s.pictures.empty()) {
            // A picture up to a millisecond early counts as due. At clock 1.00 with 0.92, 0.96,
            // 1.00 and 1.04 queued, the first three are taken in turn and 1.00 is shown.
            const bool due = s.pictures.front().seconds <= clock + 1e-3;
            // With nothing shown yet, the first picture is taken even before its time, so a player
            // that has not started can still show one.
            if (s.hasCurrent && !due)
                break;
            if (s.hasCurrent)
                s.spare.push_back(std::move(s.current));
            s.current = std::move(s.pictures.front());
            s.pictures.pop_front();
            s.hasCurrent = true;
            ++s.serial;
            taken = true;
            if (!due)
                break;
        }
        // The queue has room again, so the worker can decode more.
        if (taken)
            s.wake.notify_all();
        s.updateEndedLocked();
    }
    if (serial)
        *serial = s.serial;
    return s.hasCurrent ? &s.current : nullptr;
}

} // namespace platform::media
