// The in-process engine's encoders. Each writes through a descriptor of a regular file
// (the output's unnamed file): lossy ones take floats in -1..1, lossless ones 32-bit
// integers that carry the sample in their upper bits, as libsndfile reads them.
#pragma once

#include <memory>
#include <string>

#include "light.h"

namespace vktools {

struct EncoderFormat {
    int channels = 2;
    int rate = 44100;
    int bits = 16;  // lossless: the depth written
};

class LightEncoder {
public:
    virtual ~LightEncoder() = default;
    // Frames of interleaved samples.
    virtual bool WriteFloat(const float* samples, long frames);
    virtual bool WriteInt(const int* samples, long frames);
    // Flushes what the encoder holds and completes the file.
    virtual bool Finish() = 0;
    virtual bool Lossless() const { return false; }
    // The library and its version, as a tag names the encoder.
    virtual std::string Name() const { return {}; }
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// The encoder of the job's codec writing to `fd`; nothing, with the reason in `error`,
// when the library refuses the settings.
std::unique_ptr<LightEncoder> MakeEncoder(const LightJob& job, const EncoderFormat& format, int fd,
                                          std::string* error);

}  // namespace vktools
