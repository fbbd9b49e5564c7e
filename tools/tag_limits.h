// Tags and pictures that an output's kind of file cannot hold. A FLAC metadata block
// has a 24-bit length: a comment block or picture of 16 MB or more makes a file that
// no reader opens (ffmpeg refuses to write it). The tags of a WMA file keep each value's
// length in 16 bits, so that a longer one comes out garbled; readers give up on a
// WavPack file's APEv2 tag of more than 16 MB; an ID3v2 tag and each of its frames hold
// at most 256 MB. What does not fit is left out, and the tool says so on a note line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TagLib {
class PropertyMap;
}

namespace vktools {

enum class TagHolder {
    Unlimited,  // no tag of a music file reaches a limit (Ogg, MP4, WAV, ...)
    Flac,       // all comments in one block, each picture in one, of less than 16 MB each
    Id3v2,      // MP3, AIFF: each frame and the whole tag less than 256 MB
    Ape,        // WavPack: all of the tag at most 16 MB, as readers take it
    Asf,        // WMA: each value less than 64 KB in UTF-16
};

// By the output's extension, from which the engines pick the container.
TagHolder HolderOfOutput(const std::string& output);

// One tag's values, as their sizes.
struct TagSize {
    std::string name;              // as TagLib names it ("TITLE", "COMMENT", a TXXX's own)
    std::vector<long long> bytes;  // each value's bytes in UTF-8
    std::vector<long long> utf16;  // and in UTF-16
};

// What does not fit, and the note that names each.
struct TagFit {
    std::vector<std::string> dropped;  // tag names, all of their values
    bool pictureDropped = false;       // the pictures
    std::vector<std::string> notes;
};

// The tags (and the largest of the pictures, 0 for none) that a holder cannot take:
// those too large by themselves, then the largest until the rest fits.
TagFit FitTags(TagHolder holder, const std::vector<TagSize>& tags, long long pictureBytes);

// Whether a source of `bytes` (its picture file's included) may hold more than the
// holder takes; reading its tags can be spared where not.
bool MayNotFit(TagHolder holder, long long bytes);

// The sizes of texts as one tag.
TagSize SizeOf(const std::string& name, const std::vector<std::string>& values);
// The sizes of TagLib's tags, one a name.
std::vector<TagSize> SizesOf(const TagLib::PropertyMap& tags);

// The source's tags and its largest picture as ffmpeg copies them to an output, with
// the job's own (-metadata KEY=VALUE in `jobTags`, an empty value removes the tag)
// over them; `pictureFile` stands in for a source without pictures (empty: none).
struct SourceTagSizes {
    std::vector<TagSize> tags;
    long long picture = 0;
};
SourceTagSizes ReadSourceTagSizes(const std::string& source,
                                  const std::vector<std::pair<std::string, std::string>>& jobTags,
                                  const std::string& pictureFile);

// For an ffmpeg run: the options that leave out of `output` what its kind of file
// cannot hold of the source's tags (with the job's own over them) and, where `covers`,
// pictures (or `pictureFile` in their place), each named on a note line; whether the
// pictures must be left out too, which the caller's mapping decides.
struct FfmpegTagFit {
    std::vector<std::string> options;
    bool pictureDropped = false;
};
FfmpegTagFit FitSourceTags(const std::string& source, const std::string& output,
                           const std::vector<std::pair<std::string, std::string>>& jobTags,
                           const std::string& pictureFile, bool covers);

// The options that keep ffmpeg from copying a tag of TagLib's `name` to its output.
std::vector<std::string> DropTagOptions(const std::string& name);

// The tag name TagLib gives a key of ffmpeg's -metadata.
std::string PropertyNameOf(const std::string& key);

}  // namespace vktools
