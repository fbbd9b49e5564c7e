/*
 * Opens the codec libraries at run time and fills a table of function pointers for each. A Load
 * function runs its fill step on the first call only; the step looks every function up through
 * SharedLibrary, and its outcome, good or bad, is kept in one Once object per table type. The
 * short accessors at the end return that same table without loading it, so a successful Load has
 * to come first. Tables are static and the libraries are not closed again, which keeps references
 * and function pointers valid until the process ends.
 */
#include "light_libs.h"

#include <dlfcn.h>

namespace vktools {

// A failure is only recorded in error_, so a caller can go on with its Get calls and ask Loaded()
// once at the end.
SharedLibrary::SharedLibrary(const char* name, const char* package)
    : name_(name), package_(package) {
    // Bound as each function is first called, as a linked library is: a job calls few.
    handle_ = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) {
        // dlerror gives the loader's text for the failed dlopen; if it has none, the library's
        // name stands in.
        const char* why = dlerror();
        error_ = "cannot load " + std::string(why ? why : name);
    }
}

void* SharedLibrary::Address(const char* symbol) {
    // The reason for the failed open is already in error_ and must not be replaced by one about a
    // symbol.
    if (!handle_) return nullptr;
    void* address = dlsym(handle_, symbol);
    // Only the first missing function is recorded; later ones leave the message alone.
    if (!address && error_.empty())
        error_ = "cannot load " + std::string(name_) + ": it has no " + symbol;
    return address;
}

// An empty error_ is the sign of success, so this is meaningful only after every Get. `error` may
// be null when the reason is not wanted, and it is left untouched on success.
bool SharedLibrary::Loaded(std::string* error) const {
    if (error_.empty()) return true;
    if (error) *error = error_ + " (install the " + package_ + " package)";
    return false;
}

namespace {

// A table loaded once: the first call's outcome holds for the process.
template <class Table>
struct Once {
    // May be partly filled after a failed load, which is why Load hands out its address only when
    // `loaded` is set.
    Table table;
    bool tried = false;
    bool loaded = false;
    // Kept so that later calls can give the reason again without another attempt.
    std::string error;

    template <class Fill>
    const Table* Load(std::string* why, Fill fill) {
        // A failure is final too: a library installed while the process runs is not picked up.
        if (!tried) {
            tried = true;
            loaded = fill(table, error);
        }
        // Every failing call gets the stored reason, not just the first; a null `why` is allowed.
        if (!loaded && why) *why = error;
        return loaded ? &table : nullptr;
    }
};

// Made on first use: a tool that loads nothing runs no constructor for them.
template <class Table>
Once<Table>& The() {
    // One object per Table type, shared by that type's Load function and its accessor.
    static Once<Table> once;
    return once;
}

}  // namespace

const SndfileLib* LoadSndfile(std::string* error) {
    return The<SndfileLib>().Load(error, [](SndfileLib& t, std::string& why) {
        // This object is local, but it has no destructor that closes the library, so the pointers
        // in the table outlive it. The name includes the ABI number, so the library fits the
        // header's types and no development package is needed.
        SharedLibrary lib("libsndfile.so.1", "libsndfile1");
        // The pointer's type comes from the table's field and the cast checks nothing, so the
        // field and the quoted name must always be the same function. A function added to the
        // table needs its line here, or its pointer stays null.
        lib.Get(t.sf_open, "sf_open");
        lib.Get(t.sf_open_fd, "sf_open_fd");
        lib.Get(t.sf_close, "sf_close");
        lib.Get(t.sf_readf_int, "sf_readf_int");
        lib.Get(t.sf_readf_float, "sf_readf_float");
        lib.Get(t.sf_seek, "sf_seek");
        lib.Get(t.sf_writef_int, "sf_writef_int");
        lib.Get(t.sf_error, "sf_error");
        lib.Get(t.sf_strerror, "sf_strerror");
        lib.Get(t.sf_error_number, "sf_error_number");
        lib.Get(t.sf_version_string, "sf_version_string");
        return lib.Loaded(&why);
    });
}

// If even one of these is missing, the whole table counts as not loaded and MakeEncoder gives up
// on MP3 with the reason.
const LameLib* LoadLame(std::string* error) {
    return The<LameLib>().Load(error, [](LameLib& t, std::string& why) {
        SharedLibrary lib("libmp3lame.so.0", "libmp3lame0");
        lib.Get(t.lame_init, "lame_init");
        lib.Get(t.lame_set_num_channels, "lame_set_num_channels");
        lib.Get(t.lame_set_in_samplerate, "lame_set_in_samplerate");
        lib.Get(t.lame_set_out_samplerate, "lame_set_out_samplerate");
        lib.Get(t.lame_set_mode, "lame_set_mode");
        lib.Get(t.lame_set_VBR, "lame_set_VBR");
        lib.Get(t.lame_set_VBR_quality, "lame_set_VBR_quality");
        lib.Get(t.lame_set_brate, "lame_set_brate");
        lib.Get(t.lame_set_bWriteVbrTag, "lame_set_bWriteVbrTag");
        lib.Get(t.lame_init_params, "lame_init_params");
        lib.Get(t.lame_encode_buffer_ieee_float, "lame_encode_buffer_ieee_float");
        lib.Get(t.lame_encode_flush, "lame_encode_flush");
        lib.Get(t.lame_get_lametag_frame, "lame_get_lametag_frame");
        lib.Get(t.lame_close, "lame_close");
        lib.Get(t.get_lame_version, "get_lame_version");
        return lib.Loaded(&why);
    });
}

// Fills one table from three libraries. Each has its own SharedLibrary and so its own error.
const VorbisLib* LoadVorbis(std::string* error) {
    return The<VorbisLib>().Load(error, [](VorbisLib& t, std::string& why) {
        SharedLibrary enc("libvorbisenc.so.2", "libvorbisenc2");
        enc.Get(t.vorbis_encode_setup_vbr, "vorbis_encode_setup_vbr");
        enc.Get(t.vorbis_encode_setup_managed, "vorbis_encode_setup_managed");
        enc.Get(t.vorbis_encode_ctl, "vorbis_encode_ctl");
        enc.Get(t.vorbis_encode_setup_init, "vorbis_encode_setup_init");
        // Checked before the next library is opened, so that the reason names the first one that
        // failed and the package it comes from.
        if (!enc.Loaded(&why)) return false;
        SharedLibrary lib("libvorbis.so.0", "libvorbis0a");
        lib.Get(t.vorbis_info_init, "vorbis_info_init");
        lib.Get(t.vorbis_info_clear, "vorbis_info_clear");
        lib.Get(t.vorbis_analysis_init, "vorbis_analysis_init");
        lib.Get(t.vorbis_block_init, "vorbis_block_init");
        lib.Get(t.vorbis_block_clear, "vorbis_block_clear");
        lib.Get(t.vorbis_dsp_clear, "vorbis_dsp_clear");
        lib.Get(t.vorbis_comment_init, "vorbis_comment_init");
        lib.Get(t.vorbis_comment_clear, "vorbis_comment_clear");
        lib.Get(t.vorbis_analysis_headerout, "vorbis_analysis_headerout");
        lib.Get(t.vorbis_analysis_buffer, "vorbis_analysis_buffer");
        lib.Get(t.vorbis_analysis_wrote, "vorbis_analysis_wrote");
        lib.Get(t.vorbis_analysis_blockout, "vorbis_analysis_blockout");
        lib.Get(t.vorbis_analysis, "vorbis_analysis");
        lib.Get(t.vorbis_bitrate_addblock, "vorbis_bitrate_addblock");
        lib.Get(t.vorbis_bitrate_flushpacket, "vorbis_bitrate_flushpacket");
        if (!lib.Loaded(&why)) return false;
        // libogg supplies the pages and streams that the Vorbis packets are packed into.
        SharedLibrary ogg("libogg.so.0", "libogg0");
        ogg.Get(t.ogg_stream_init, "ogg_stream_init");
        ogg.Get(t.ogg_stream_clear, "ogg_stream_clear");
        ogg.Get(t.ogg_stream_packetin, "ogg_stream_packetin");
        ogg.Get(t.ogg_stream_pageout, "ogg_stream_pageout");
        ogg.Get(t.ogg_stream_flush, "ogg_stream_flush");
        return ogg.Loaded(&why);
    });
}

// Ogg functions are not needed here, as libopusenc builds the pages itself and hands over finished
// bytes.
const OpusencLib* LoadOpusenc(std::string* error) {
    return The<OpusencLib>().Load(error, [](OpusencLib& t, std::string& why) {
        SharedLibrary lib("libopusenc.so.0", "libopusenc0");
        lib.Get(t.ope_comments_create, "ope_comments_create");
        lib.Get(t.ope_comments_destroy, "ope_comments_destroy");
        lib.Get(t.ope_encoder_create_callbacks, "ope_encoder_create_callbacks");
        lib.Get(t.ope_encoder_ctl, "ope_encoder_ctl");
        lib.Get(t.ope_encoder_write_float, "ope_encoder_write_float");
        lib.Get(t.ope_encoder_drain, "ope_encoder_drain");
        lib.Get(t.ope_encoder_destroy, "ope_encoder_destroy");
        lib.Get(t.ope_strerror, "ope_strerror");
        return lib.Loaded(&why);
    });
}

const SoxrLib* LoadSoxr(std::string* error) {
    return The<SoxrLib>().Load(error, [](SoxrLib& t, std::string& why) {
        SharedLibrary lib("libsoxr.so.0", "libsoxr0");
        lib.Get(t.soxr_io_spec, "soxr_io_spec");
        lib.Get(t.soxr_quality_spec, "soxr_quality_spec");
        lib.Get(t.soxr_create, "soxr_create");
        lib.Get(t.soxr_process, "soxr_process");
        lib.Get(t.soxr_delete, "soxr_delete");
        return lib.Loaded(&why);
    });
}

// These do not load anything: before a successful Load the pointers are null, and calling one
// would crash. The reference may be stored, as the encoders do in lib_.
const SndfileLib& Sndfile() { return The<SndfileLib>().table; }
const LameLib& Lame() { return The<LameLib>().table; }
const VorbisLib& Vorbis() { return The<VorbisLib>().table; }
const OpusencLib& Opusenc() { return The<OpusencLib>().table; }
const SoxrLib& Soxr() { return The<SoxrLib>().table; }

}  // namespace vktools
