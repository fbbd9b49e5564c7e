// The source as the in-process engine decodes it. A plain PCM WAV (16 or 24 bits, its
// audio whole in the file) is read straight from the file: libsndfile brings every codec
// library it links (Vorbis, FLAC, Opus, MPEG), and loading those costs a one-second clip
// more than its audio. Every other source goes through libsndfile. A plain WAV gives
// the samples libsndfile gives: 16 bits to float scaled by 1/32768, 24 bits by 1/2^23,
// integers in the upper bits of an int.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vktools {

class LightSource {
public:
    LightSource() = default;
    ~LightSource();
    LightSource(const LightSource&) = delete;
    LightSource& operator=(const LightSource&) = delete;

    // False when the source does not decode here; with `error` set when libsndfile is
    // needed for it and cannot be loaded.
    bool Open(const std::string& path, std::string* error);
    // The source's kind, depth, channels, rate and frames, as libsndfile tells them.
    const SF_INFO& Info() const { return info_; }
    // Up to `frames` frames of interleaved samples; 0 at the end or when reading failed.
    sf_count_t ReadFloat(float* samples, sf_count_t frames);
    sf_count_t ReadInt(int* samples, sf_count_t frames);
    // Whether reading or decoding failed.
    bool Failed() const;
    // Goes to frame `frame`, from which the next read starts; false when it cannot.
    bool Seek(sf_count_t frame);

private:
    bool OpenPlainWav(const std::string& path);
    sf_count_t ReadRaw(sf_count_t frames);

    SF_INFO info_{};
    SNDFILE* file_ = nullptr;  // when libsndfile reads the source
    int fd_ = -1;              // when the source is a plain WAV
    int bytes_ = 2;            // per sample of the plain WAV
    off_t data_ = 0;           // where its audio starts
    sf_count_t left_ = 0;      // its frames not yet read
    bool failed_ = false;
    std::vector<unsigned char> raw_;
};

}  // namespace vktools
