/*
 * Turns interleaved samples into MP3, Ogg Vorbis, Ogg Opus, FLAC, WAV or AIFF on a descriptor that
 * stays the caller's to close. MakeEncoder loads the function table of the job's codec, then
 * builds the encoder; its constructor sets the library up, and Ready() tells whether the settings
 * were taken. The caller then sends blocks through WriteFloat or WriteInt, whichever suits
 * Lossless(), and ends with one Finish(), which writes out what the library still holds. A failed
 * write returns false and keeps its reason in error_.
 */
#include "light_encoders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "light_libs.h"
#include "platform/posix/error.h"

namespace vktools {

// Each encoder overrides only the call for its own sample type; the other one falls through to
// here and fails without setting error_.
bool LightEncoder::WriteFloat(const float*, long) { return false; }
bool LightEncoder::WriteInt(const int*, long) { return false; }

namespace {

// libsndfile words a failed system call "System error : No space left on device.";
// the reason alone reads as the other engines' reasons do.
std::string SndfileReason(const char* text) {
    // A null text gives an empty reason, and a text without the prefix passes through unchanged.
    std::string reason = text ? text : "";
    static const std::string kSystem = "System error : ";
    if (reason.rfind(kSystem, 0) == 0) {
        reason.erase(0, kSystem.size());
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
    }
    return reason;
}

// All of `size` bytes, or false with the reason.
bool WriteAll(int fd, const unsigned char* data, size_t size, std::string* error) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        // A signal arrived before any byte was written, so the same write is tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk instead of with a
        // stale code.
        if (n <= 0) {
            *error = "cannot write the output: " + vk::SystemErrorText(n < 0 ? errno : ENOSPC);
            return false;
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// LAME: constant bitrate as asked (LAME takes the nearest step it has), or its VBR
// level; the first frame holds the Xing/LAME header with the exact length, written once
// the length is known.
class Mp3Encoder : public LightEncoder {
public:
    Mp3Encoder(int fd, const LightJob& job, const EncoderFormat& f)
        : fd_(fd), gf_(lib_.lame_init()) {
        // Without a handle ready_ stays false, and the destructor has nothing to close.
        if (!gf_) return;
        lib_.lame_set_num_channels(gf_, f.channels);
        lib_.lame_set_in_samplerate(gf_, f.rate);
        // Naming the output rate keeps LAME from choosing a lower one itself at low bitrates.
        lib_.lame_set_out_samplerate(gf_, f.rate);
        lib_.lame_set_mode(gf_, f.channels == 1 ? MONO : JOINT_STEREO);
        if (job.quality) {
            lib_.lame_set_VBR(gf_, vbr_default);
            lib_.lame_set_VBR_quality(gf_, static_cast<float>(*job.quality));
        } else {
            lib_.lame_set_VBR(gf_, vbr_off);
            // LAME counts in kilobits: 192000 becomes 192.
            lib_.lame_set_brate(gf_, job.bitrate / 1000);
        }
        lib_.lame_set_bWriteVbrTag(gf_, 1);
        // Applies the settings made above, so it has to follow all of them and come before the
        // first samples.
        ready_ = lib_.lame_init_params(gf_) >= 0;
        channels_ = f.channels;
    }
    ~Mp3Encoder() override {
        if (gf_) lib_.lame_close(gf_);
    }
    bool Ready() const { return ready_; }
    std::string Name() const override { return std::string("LAME ") + lib_.get_lame_version(); }

    bool WriteFloat(const float* samples, long frames) override {
        left_.resize(static_cast<size_t>(frames));
        right_.resize(static_cast<size_t>(frames));
        for (long i = 0; i < frames; ++i) {
            // LAME takes one array per channel. In stereo the indexes are 2i and 2i + 1; in mono
            // both are i, so left and right hold the same samples.
            left_[static_cast<size_t>(i)] = samples[i * channels_];
            right_[static_cast<size_t>(i)] = samples[i * channels_ + channels_ - 1];
        }
        // LAME's own bound for its output.
        buffer_.resize(static_cast<size_t>(frames) * 5 / 4 + 7200);
        const int n = lib_.lame_encode_buffer_ieee_float(gf_, left_.data(), right_.data(),
                                                         static_cast<int>(frames), buffer_.data(),
                                                         static_cast<int>(buffer_.size()));
        return Put(n);
    }

    // The flush has to come before the tag: the tag describes the whole stream, whose last frames
    // are only written by the flush.
    bool Finish() override {
        buffer_.resize(7200);
        if (!Put(lib_.lame_encode_flush(gf_, buffer_.data(), static_cast<int>(buffer_.size()))))
            return false;
        std::vector<unsigned char> tag(8192);
        const size_t size = lib_.lame_get_lametag_frame(gf_, tag.data(), tag.size());
        // A size of 0 means there is no tag to write, and one above the buffer's size means LAME
        // wrote nothing into it. The tag goes to offset 0, over the placeholder frame LAME put out
        // first, so the MP3 data must begin at the start of the file.
        if (size > 0 && size <= tag.size() &&
            pwrite(fd_, tag.data(), size, 0) != static_cast<ssize_t>(size)) {
            error_ = "cannot write the output: " + vk::SystemErrorText(errno);
            return false;
        }
        return true;
    }

private:
    // Takes the result of a LAME call that filled buffer_: a negative value is an error code,
    // anything else the number of bytes to write. 0 is normal, as LAME holds samples back until a
    // frame is full.
    bool Put(int n) {
        if (n < 0) {
            error_ = "the MP3 encoder failed (" + std::to_string(n) + ")";
            return false;
        }
        return WriteAll(fd_, buffer_.data(), static_cast<size_t>(n), &error_);
    }

    // Declared before gf_, because members are initialized in this order and gf_ is made by a call
    // through lib_.
    const LameLib& lib_ = Lame();
    int fd_;
    lame_global_flags* gf_;
    bool ready_ = false;
    int channels_ = 2;
    std::vector<float> left_, right_;
    std::vector<unsigned char> buffer_;
};

// libvorbisenc set up as ffmpeg's libvorbis wrapper does: a bitrate is an average
// without the slow rate management; a quality is oggenc's -1..10.
class VorbisEncoder : public LightEncoder {
public:
    VorbisEncoder(int fd, const LightJob& job, const EncoderFormat& f)
        : fd_(fd), channels_(f.channels) {
        lib_.vorbis_info_init(&vi_);
        int status = 0;
        if (job.quality) {
            // libvorbisenc's scale is a tenth of the option's: 5 becomes 0.5 and -1 becomes -0.1.
            status = lib_.vorbis_encode_setup_vbr(&vi_, f.channels, f.rate,
                                                  static_cast<float>(*job.quality / 10.0));
        } else {
            status =
                lib_.vorbis_encode_setup_managed(&vi_, f.channels, f.rate, -1, job.bitrate, -1);
            // The null argument turns the bitrate management off, leaving the average only as the
            // guide for choosing the mode. It must be set between the setup call and
            // vorbis_encode_setup_init, which fixes the settings.
            if (status == 0)
                status = lib_.vorbis_encode_ctl(&vi_, OV_ECTL_RATEMANAGE2_SET, nullptr);
        }
        if (status == 0) status = lib_.vorbis_encode_setup_init(&vi_);
        if (status != 0) return;
        lib_.vorbis_analysis_init(&vd_, &vi_);
        lib_.vorbis_block_init(&vd_, &vb_);
        std::random_device seed;
        // An Ogg stream is told apart by its serial number, so each gets a random one; the mask
        // keeps it within a non-negative int.
        lib_.ogg_stream_init(&os_, static_cast<int>(seed() & 0x7fffffff));
        // The headers go out during construction, so a failed write here already makes the encoder
        // not ready.
        ready_ = WriteHeaders();
    }
    ~VorbisEncoder() override {
        if (ready_) {
            lib_.ogg_stream_clear(&os_);
            lib_.vorbis_block_clear(&vb_);
            lib_.vorbis_dsp_clear(&vd_);
        }
        // Cleared last, since the analysis state refers to it.
        lib_.vorbis_info_clear(&vi_);
    }
    bool Ready() const { return ready_; }

    // Pass at least one frame: a count of 0 tells libvorbis that the stream has ended, which is
    // how Finish() uses it.
    bool WriteFloat(const float* samples, long frames) override {
        // The library lends one array per channel with room for `frames` samples; they count as
        // input only once vorbis_analysis_wrote is called.
        float** buffer = lib_.vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels_; ++c) buffer[c][i] = samples[i * channels_ + c];
        lib_.vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
        return Drain();
    }

    bool Finish() override {
        lib_.vorbis_analysis_wrote(&vd_, 0);
        // Drain() takes the remaining blocks and writes full pages; the final Flush(true) pushes
        // out the page that did not fill.
        return Drain() && Flush(true);
    }

private:
    bool WriteHeaders() {
        vorbis_comment vc;
        lib_.vorbis_comment_init(&vc);
        ogg_packet id, comment, code;
        lib_.vorbis_analysis_headerout(&vd_, &vc, &id, &comment, &code);
        // A Vorbis decoder expects these three packets first and in this order.
        lib_.ogg_stream_packetin(&os_, &id);
        lib_.ogg_stream_packetin(&os_, &comment);
        lib_.ogg_stream_packetin(&os_, &code);
        lib_.vorbis_comment_clear(&vc);
        // The audio starts on a page of its own.
        return Flush(true);
    }

    bool Drain() {
        // Blocks come out as soon as enough samples are in, so one write may yield none or
        // several. Each goes through analysis and the bitrate stage, which hands over the packets;
        // hence the null packet given to vorbis_analysis.
        while (lib_.vorbis_analysis_blockout(&vd_, &vb_) == 1) {
            lib_.vorbis_analysis(&vb_, nullptr);
            lib_.vorbis_bitrate_addblock(&vb_);
            ogg_packet packet;
            while (lib_.vorbis_bitrate_flushpacket(&vd_, &packet) == 1) {
                lib_.ogg_stream_packetin(&os_, &packet);
                if (!Flush(false)) return false;
            }
        }
        return true;
    }

    // Complete pages; with `all` also the last, partial one.
    bool Flush(bool all) {
        ogg_page page;
        // The header and body of a page lie in memory of the stream, so both are written before
        // the next page is asked for.
        while (all ? lib_.ogg_stream_flush(&os_, &page) : lib_.ogg_stream_pageout(&os_, &page)) {
            if (!WriteAll(fd_, page.header, static_cast<size_t>(page.header_len), &error_) ||
                !WriteAll(fd_, page.body, static_cast<size_t>(page.body_len), &error_))
                return false;
        }
        return true;
    }

    const VorbisLib& lib_ = Vorbis();
    int fd_;
    int channels_;
    bool ready_ = false;
    vorbis_info vi_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
};

// Where libopusenc writes: the descriptor, and why a write failed.
struct OpusSink {
    int fd;
    std::string error;
};

// libopusenc's write callback: 0 means success, anything else stops the encoder. The system's
// reason stays in the sink, as the library passes on only a status.
int WriteOpus(void* user, const unsigned char* data, opus_int32 size) {
    auto* sink = static_cast<OpusSink*>(user);
    return WriteAll(sink->fd, data, static_cast<size_t>(size), &sink->error) ? 0 : 1;
}
// Leaves the descriptor open, since it belongs to the caller.
int CloseOpus(void*) { return 0; }

// libopusenc at the asked bitrate, variable as ffmpeg's libopus wrapper leaves it.
class OpusEncoder : public LightEncoder {
public:
    OpusEncoder(int fd, const LightJob& job, const EncoderFormat& f) : sink_{fd, {}} {
        comments_ = lib_.ope_comments_create();
        OpusEncCallbacks callbacks{WriteOpus, CloseOpus};
        int status = OPE_OK;
        // The library keeps the address of sink_ for its callbacks, so the sink must live as long
        // as enc_ and not move. Mapping family 0 covers mono and stereo.
        if (comments_)
            enc_ = lib_.ope_encoder_create_callbacks(&callbacks, &sink_, comments_, f.rate,
                                                     f.channels, 0, &status);
        // With a bitrate of 0 the library's own default stays.
        if (enc_ && job.bitrate > 0)
            status = lib_.ope_encoder_ctl(enc_, OPUS_SET_BITRATE(job.bitrate));
        ready_ = enc_ && status == OPE_OK;
    }
    ~OpusEncoder() override {
        if (enc_) lib_.ope_encoder_destroy(enc_);
        if (comments_) lib_.ope_comments_destroy(comments_);
    }
    bool Ready() const { return ready_; }

    bool WriteFloat(const float* samples, long frames) override {
        return Check(lib_.ope_encoder_write_float(enc_, samples, static_cast<int>(frames)));
    }
    bool Finish() override { return Check(lib_.ope_encoder_drain(enc_)); }

private:
    bool Check(int status) {
        if (status == OPE_OK) return true;
        // A failed write is explained by the sink's reason, which says more than the library's
        // status text.
        error_ = !sink_.error.empty()
                     ? sink_.error
                     : std::string("the Opus encoder failed: ") + lib_.ope_strerror(status);
        return false;
    }

    const OpusencLib& lib_ = Opusenc();
    OpusSink sink_;
    OggOpusComments* comments_ = nullptr;
    OggOpusEnc* enc_ = nullptr;
    bool ready_ = false;
};

// FLAC, WAV and AIFF through libsndfile: the samples as they come, at the depth asked.
class SndfileEncoder : public LightEncoder {
public:
    SndfileEncoder(int fd, LightCodec codec, const EncoderFormat& f) {
        SF_INFO info{};
        info.channels = f.channels;
        info.samplerate = f.rate;
        const int major = codec == LightCodec::Flac  ? SF_FORMAT_FLAC
                          : codec == LightCodec::Wav ? SF_FORMAT_WAV
                                                     : SF_FORMAT_AIFF;
        // Any depth other than 24 is written as 16 bits.
        info.format = major | (f.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        // SF_FALSE makes sf_close leave the descriptor open for the caller.
        file_ = lib_.sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        // There is no handle to ask after a failed open; a null one gives the error of the last
        // open.
        if (!file_) error_ = "cannot write the output: " + SndfileReason(lib_.sf_strerror(nullptr));
    }
    ~SndfileEncoder() override {
        if (file_) lib_.sf_close(file_);
    }
    bool Ready() const { return file_ != nullptr; }
    bool Lossless() const override { return true; }
    std::string Name() const override { return lib_.sf_version_string(); }

    bool WriteInt(const int* samples, long frames) override {
        if (lib_.sf_writef_int(file_, samples, frames) == frames) return true;
        error_ = "cannot write the output: " + SndfileReason(lib_.sf_strerror(file_));
        return false;
    }
    // Closing is what completes the header with the final lengths, so its status counts as much as
    // that of a write.
    bool Finish() override {
        const int status = lib_.sf_close(file_);
        // The handle is gone even when closing failed; null keeps the destructor from closing it
        // twice. For the same reason the error text is looked up by number.
        file_ = nullptr;
        if (status == 0) return true;
        error_ = "cannot write the output: " + SndfileReason(lib_.sf_error_number(status));
        return false;
    }

private:
    const SndfileLib& lib_ = Sndfile();
    SNDFILE* file_ = nullptr;
};

// Builds an encoder and hands it over only if its setup succeeded. Otherwise `error` gets the
// encoder's own reason, or a general one if it left none.
template <class Encoder, class... Args>
std::unique_ptr<LightEncoder> Ready(std::string* error, Args&&... args) {
    auto encoder = std::make_unique<Encoder>(std::forward<Args>(args)...);
    if (encoder->Ready()) return encoder;
    *error = encoder->Error().empty() ? "the encoder refuses these settings" : encoder->Error();
    return nullptr;
}

}  // namespace

std::unique_ptr<LightEncoder> MakeEncoder(const LightJob& job, const EncoderFormat& format, int fd,
                                          std::string* error) {
    // The table must be loaded before the constructor runs, because the encoders call through it
    // at once. If loading fails, the loader has already filled `error`.
    switch (job.codec) {
        case LightCodec::Mp3:
            if (!LoadLame(error)) return nullptr;
            return Ready<Mp3Encoder>(error, fd, job, format);
        case LightCodec::Vorbis:
            if (!LoadVorbis(error)) return nullptr;
            return Ready<VorbisEncoder>(error, fd, job, format);
        case LightCodec::Opus:
            if (!LoadOpusenc(error)) return nullptr;
            return Ready<OpusEncoder>(error, fd, job, format);
        case LightCodec::Flac:
        case LightCodec::Wav:
        case LightCodec::Aiff:
            break;
    }
    // The three lossless codecs share libsndfile; SndfileEncoder picks the container from the
    // codec.
    if (!LoadSndfile(error)) return nullptr;
    return Ready<SndfileEncoder>(error, fd, job.codec, format);
}

}  // namespace vktools
