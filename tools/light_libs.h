// The codec libraries of the in-process engine, loaded when a job needs them instead
// of at every start of a tool: a run that prints its usage, copies, or hands the job to
// ffmpeg needs none of them, and a job only those of its formats. Each library is a
// table of the functions the engine calls, typed by the library's own header; a table
// is loaded whole or not at all.
#pragma once

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus/opusenc.h>
#include <sndfile.h>
#include <soxr.h>
#include <vorbis/vorbisenc.h>

#include <string>

namespace vktools {

// One shared library opened by its name, and functions looked up in it. The library
// stays loaded for the life of the process.
class SharedLibrary {
public:
    // `package` is where a user gets the library from, named in the error.
    SharedLibrary(const char* name, const char* package);
    // Sets `function` to the library's function `symbol` (null when it is missing).
    template <class Function>
    void Get(Function& function, const char* symbol) {
        function = reinterpret_cast<Function>(Address(symbol));
    }
    // True when the library and every function asked for were found; else the reason.
    bool Loaded(std::string* error) const;

private:
    void* Address(const char* symbol);

    const char* name_;
    const char* package_;
    void* handle_ = nullptr;
    std::string error_;
};

struct SndfileLib {
    decltype(&::sf_open) sf_open = nullptr;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_readf_int) sf_readf_int = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_seek) sf_seek = nullptr;
    decltype(&::sf_writef_int) sf_writef_int = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;
    decltype(&::sf_error_number) sf_error_number = nullptr;
    decltype(&::sf_version_string) sf_version_string = nullptr;
};

struct LameLib {
    decltype(&::lame_init) lame_init = nullptr;
    decltype(&::lame_set_num_channels) lame_set_num_channels = nullptr;
    decltype(&::lame_set_in_samplerate) lame_set_in_samplerate = nullptr;
    decltype(&::lame_set_out_samplerate) lame_set_out_samplerate = nullptr;
    decltype(&::lame_set_mode) lame_set_mode = nullptr;
    decltype(&::lame_set_VBR) lame_set_VBR = nullptr;
    decltype(&::lame_set_VBR_quality) lame_set_VBR_quality = nullptr;
    decltype(&::lame_set_brate) lame_set_brate = nullptr;
    decltype(&::lame_set_bWriteVbrTag) lame_set_bWriteVbrTag = nullptr;
    decltype(&::lame_init_params) lame_init_params = nullptr;
    decltype(&::lame_encode_buffer_ieee_float) lame_encode_buffer_ieee_float = nullptr;
    decltype(&::lame_encode_flush) lame_encode_flush = nullptr;
    decltype(&::lame_get_lametag_frame) lame_get_lametag_frame = nullptr;
    decltype(&::lame_close) lame_close = nullptr;
    decltype(&::get_lame_version) get_lame_version = nullptr;
};

// libvorbisenc with the libvorbis and libogg functions it is used with.
struct VorbisLib {
    decltype(&::vorbis_info_init) vorbis_info_init = nullptr;
    decltype(&::vorbis_info_clear) vorbis_info_clear = nullptr;
    decltype(&::vorbis_encode_setup_vbr) vorbis_encode_setup_vbr = nullptr;
    decltype(&::vorbis_encode_setup_managed) vorbis_encode_setup_managed = nullptr;
    decltype(&::vorbis_encode_ctl) vorbis_encode_ctl = nullptr;
    decltype(&::vorbis_encode_setup_init) vorbis_encode_setup_init = nullptr;
    decltype(&::vorbis_analysis_init) vorbis_analysis_init = nullptr;
    decltype(&::vorbis_block_init) vorbis_block_init = nullptr;
    decltype(&::vorbis_block_clear) vorbis_block_clear = nullptr;
    decltype(&::vorbis_dsp_clear) vorbis_dsp_clear = nullptr;
    decltype(&::vorbis_comment_init) vorbis_comment_init = nullptr;
    decltype(&::vorbis_comment_clear) vorbis_comment_clear = nullptr;
    decltype(&::vorbis_analysis_headerout) vorbis_analysis_headerout = nullptr;
    decltype(&::vorbis_analysis_buffer) vorbis_analysis_buffer = nullptr;
    decltype(&::vorbis_analysis_wrote) vorbis_analysis_wrote = nullptr;
    decltype(&::vorbis_analysis_blockout) vorbis_analysis_blockout = nullptr;
    decltype(&::vorbis_analysis) vorbis_analysis = nullptr;
    decltype(&::vorbis_bitrate_addblock) vorbis_bitrate_addblock = nullptr;
    decltype(&::vorbis_bitrate_flushpacket) vorbis_bitrate_flushpacket = nullptr;
    decltype(&::ogg_stream_init) ogg_stream_init = nullptr;
    decltype(&::ogg_stream_clear) ogg_stream_clear = nullptr;
    decltype(&::ogg_stream_packetin) ogg_stream_packetin = nullptr;
    decltype(&::ogg_stream_pageout) ogg_stream_pageout = nullptr;
    decltype(&::ogg_stream_flush) ogg_stream_flush = nullptr;
};

struct OpusencLib {
    decltype(&::ope_comments_create) ope_comments_create = nullptr;
    decltype(&::ope_comments_destroy) ope_comments_destroy = nullptr;
    decltype(&::ope_encoder_create_callbacks) ope_encoder_create_callbacks = nullptr;
    decltype(&::ope_encoder_ctl) ope_encoder_ctl = nullptr;
    decltype(&::ope_encoder_write_float) ope_encoder_write_float = nullptr;
    decltype(&::ope_encoder_drain) ope_encoder_drain = nullptr;
    decltype(&::ope_encoder_destroy) ope_encoder_destroy = nullptr;
    decltype(&::ope_strerror) ope_strerror = nullptr;
};

struct SoxrLib {
    decltype(&::soxr_io_spec) soxr_io_spec = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;
};

// Each loads its library on the first call and keeps the outcome: the table, or
// nothing with the reason in `error` ("cannot load libmp3lame.so.0: ... (install the
// libmp3lame0 package)").
const SndfileLib* LoadSndfile(std::string* error);
const LameLib* LoadLame(std::string* error);
const VorbisLib* LoadVorbis(std::string* error);
const OpusencLib* LoadOpusenc(std::string* error);
const SoxrLib* LoadSoxr(std::string* error);

// The tables once their Load has succeeded.
const SndfileLib& Sndfile();
const LameLib& Lame();
const VorbisLib& Vorbis();
const OpusencLib& Opusenc();
const SoxrLib& Soxr();

}  // namespace vktools
