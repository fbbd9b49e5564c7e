/*
 * Reads audio frames as ints or floats, either directly from a plain PCM WAV or through libsndfile
 * for everything else. Open tries the direct way first: it walks the WAV's chunks and accepts only
 * a header it fully understands, otherwise libsndfile is loaded and judges the file. From then on
 * file_ decides in each method which way is used, and both give samples on the same scale. On the
 * direct way left_ counts the frames still to come and the descriptor's position moves along with
 * it, so reading and seeking have to change both together.
 */
#include "light_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "light_libs.h"

namespace vktools {

namespace {

// WAV stores the low byte first: 0x44 0xAC gives 0xAC44, which is 44100.
uint32_t Le16(const unsigned char* b) { return b[0] | static_cast<uint32_t>(b[1]) << 8; }
uint32_t Le32(const unsigned char* b) { return Le16(b) | Le16(b + 2) << 16; }

// A sample as libsndfile reads it into an int: in the upper bits.
int SampleAt(const unsigned char* b, int bytes) {
    // The top byte lands in bits 24 to 31, so the sign comes out right at either width. 16 bits:
    // 0x34 0x12 becomes 0x12340000; 24 bits: 0x56 0x34 0x12 becomes 0x12345600.
    const uint32_t low = bytes == 2 ? 0 : b[0];
    const uint32_t value = low << 8 | static_cast<uint32_t>(b[bytes - 2]) << 16 |
                           static_cast<uint32_t>(b[bytes - 1]) << 24;
    return static_cast<int32_t>(value);
}

// All of `size` bytes at `offset`, or false.
bool ReadAt(int fd, unsigned char* into, size_t size, off_t offset) {
    while (size > 0) {
        // pread leaves the descriptor's position alone, so parsing the header does not disturb
        // later reads. Reaching the end of the file early counts as failure.
        const ssize_t n = pread(fd, into, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The sample format of an extensible WAV that holds plain PCM.
constexpr unsigned char kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What a plain WAV's header says; nothing for any file that libsndfile should judge:
// another kind, another sample format, odd chunks, or sizes a writer left unfilled or
// that run past the file's end.
struct PlainWav {
    SF_INFO info{};
    // Bytes of one sample of one channel: 2 or 3.
    int bytes = 0;
    // The offset in the file of the first audio byte; Seek counts from here.
    off_t data = 0;
};

// The "fmt " chunk of `size` bytes at `at`: false unless it describes plain PCM of 16
// or 24 bits, as a WAV or an extensible WAV.
bool ReadFormat(int fd, off_t at, uint32_t size, PlainWav& wav) {
    unsigned char f[40] = {};
    // The basic fields take 16 bytes and the extensible form 40; anything beyond is ignored, and
    // bytes the chunk lacks stay zero.
    if (size < 16 || !ReadAt(fd, f, size < 40 ? size : 40, at)) return false;
    const uint32_t tag = Le16(f), channels = Le16(f + 2), rate = Le32(f + 4), align = Le16(f + 12),
                   bits = Le16(f + 14);
    const bool extensible = tag == 0xFFFE;
    // The extensible form counts only if its extension is complete, all stored bits are valid
    // ones, and the sample format is PCM.
    if (extensible && (size < 40 || Le16(f + 16) < 22 || Le16(f + 18) != bits ||
                       std::memcmp(f + 24, kPcmGuid, sizeof kPcmGuid) != 0))
        return false;
    // The limits keep the later casts and products in range. The frame size must match exactly: 2
    // channels of 24 bits need an align of 6, so padded samples are left to libsndfile.
    if ((tag != 1 && !extensible) || (bits != 16 && bits != 24) || channels < 1 || channels > 8 ||
        rate < 1 || rate > 768000 || align != channels * bits / 8)
        return false;
    wav.info.channels = static_cast<int>(channels);
    wav.info.samplerate = static_cast<int>(rate);
    const int width = bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    wav.info.format = (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | width;
    wav.bytes = static_cast<int>(bits / 8);
    return true;
}

std::optional<PlainWav> ReadPlainWav(int fd) {
    struct stat st {};
    unsigned char head[12];
    if (fstat(fd, &st) != 0 || !ReadAt(fd, head, sizeof head, 0) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    PlainWav wav;
    bool format = false;
    off_t at = sizeof head;
    // The limit bounds the work on a file made of very many small chunks.
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[8];
        if (!ReadAt(fd, chunk, sizeof chunk, at)) return std::nullopt;
        const uint32_t size = Le32(chunk + 4);
        // An odd size would need a pad byte and is left to libsndfile; this also catches
        // 0xFFFFFFFF, used for an unknown length. The sum is made in off_t, so a large size does
        // not wrap around.
        if ((size & 1) || at + 8 + static_cast<off_t>(size) > st.st_size) return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A second "fmt " chunk is refused instead of replacing the first.
            if (format || !ReadFormat(fd, at + 8, size, wav)) return std::nullopt;
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format must come first, since the frame size is derived from it, and the data
            // must be whole frames.
            if (!format || size == 0 || size % static_cast<uint32_t>(wav.info.channels * wav.bytes))
                return std::nullopt;
            // With 2 channels of 16 bits, 176400 bytes make 44100 frames.
            wav.info.frames = size / static_cast<uint32_t>(wav.info.channels * wav.bytes);
            wav.info.sections = 1;
            wav.info.seekable = 1;
            // With a 16-byte "fmt " chunk directly followed by "data", the chunk begins at 12 + 8
            // + 16 = 36 and the audio at 44.
            wav.data = at + 8;
            return wav;
        }
        at += 8 + static_cast<off_t>(size);
    }
    return std::nullopt;
}

}  // namespace

LightSource::~LightSource() {
    if (file_) Sndfile().sf_close(file_);
    if (fd_ >= 0) close(fd_);
}

// `error` is written only when libsndfile cannot be loaded. A file that the library does not open
// returns false and leaves `error` alone.
bool LightSource::Open(const std::string& path, std::string* error) {
    if (OpenPlainWav(path)) return true;
    if (!LoadSndfile(error)) return false;
    file_ = Sndfile().sf_open(path.c_str(), SFM_READ, &info_);
    return file_ != nullptr;
}

bool LightSource::OpenPlainWav(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of programs started later; O_NOCTTY keeps a terminal
    // given as the path from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const std::optional<PlainWav> wav = ReadPlainWav(fd);
    // The header was read with pread, so the position is still 0 and has to be moved to the audio
    // for ReadRaw.
    if (!wav || lseek(fd, wav->data, SEEK_SET) != wav->data) {
        close(fd);
        return false;
    }
    // Members are set only once nothing can fail any more, so that the libsndfile way starts with
    // info_ untouched.
    fd_ = fd;
    info_ = wav->info;
    bytes_ = wav->bytes;
    data_ = wav->data;
    left_ = info_.frames;
    return true;
}

sf_count_t LightSource::ReadRaw(sf_count_t frames) {
    // Stops at the end of the data chunk, so chunks behind it are not read as sound.
    if (frames > left_) frames = left_;
    const size_t frameBytes = static_cast<size_t>(info_.channels) * static_cast<size_t>(bytes_);
    raw_.resize(static_cast<size_t>(frames) * frameBytes);
    size_t got = 0;
    while (got < raw_.size()) {
        const ssize_t n = read(fd_, raw_.data() + got, raw_.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // The frames read before the error are still returned; Failed() reports the error
        // afterwards.
        if (n < 0) failed_ = true;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // A file cut short since it was opened ends where its audio does.
    const sf_count_t read = static_cast<sf_count_t>(got / frameBytes);
    // An incomplete frame at the end is dropped: 10 bytes at 4 per frame give 2 frames. A short
    // read also sets left_ to 0, so later calls return nothing until a Seek.
    left_ = got < raw_.size() ? 0 : left_ - read;
    return read;
}

sf_count_t LightSource::ReadInt(int* samples, sf_count_t frames) {
    if (file_) return Sndfile().sf_readf_int(file_, samples, frames);
    const sf_count_t read = ReadRaw(frames);
    const size_t count = static_cast<size_t>(read) * static_cast<size_t>(info_.channels);
    for (size_t i = 0; i < count; ++i)
        samples[i] = SampleAt(raw_.data() + i * static_cast<size_t>(bytes_), bytes_);
    return read;
}

sf_count_t LightSource::ReadFloat(float* samples, sf_count_t frames) {
    if (file_) return Sndfile().sf_readf_float(file_, samples, frames);
    const sf_count_t read = ReadRaw(frames);
    const size_t count = static_cast<size_t>(read) * static_cast<size_t>(info_.channels);
    // libsndfile's scale: the full range of the sample's width is -1 to 1.
    const float scale = bytes_ == 2 ? 1.0f / 0x8000 : 1.0f / 0x80000000u;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = raw_.data() + i * static_cast<size_t>(bytes_);
        // 16-bit values are taken as they are and 24-bit ones shifted into the upper bits, each
        // with its matching scale: 0x4000 / 0x8000 and 0x40000000 / 0x80000000 both give 0.5.
        const int value = bytes_ == 2 ? static_cast<int16_t>(Le16(b)) : SampleAt(b, 3);
        samples[i] = static_cast<float>(value) * scale;
    }
    return read;
}

bool LightSource::Seek(sf_count_t frame) {
    if (file_) return Sndfile().sf_seek(file_, frame, SEEK_SET) == frame;
    // The position right after the last frame is allowed; the next read then returns 0.
    if (frame < 0 || frame > info_.frames) return false;
    // For 16-bit stereo with audio at 44, frame 100 lies at 44 + 100 * 2 * 2 = 444.
    const off_t at = data_ + static_cast<off_t>(frame) * info_.channels * bytes_;
    if (lseek(fd_, at, SEEK_SET) != at) return false;
    left_ = info_.frames - frame;
    return true;
}

// A short count from a read can mean the end or an error; this tells the two apart.
bool LightSource::Failed() const {
    return file_ ? Sndfile().sf_error(file_) != SF_ERR_NO_ERROR : failed_;
}

}  // namespace vktools
