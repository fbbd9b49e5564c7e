#include "ogg_length.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vktools {

namespace {

constexpr size_t kHeader = 27;
// The largest page: its header, 255 lacing values of 255 bytes each.
constexpr off_t kLargestPage = kHeader + 255 + 255 * 255;
// How far from the end a last whole page is looked for.
constexpr off_t kTailSearched = 16 * kLargestPage;

uint32_t Le(const unsigned char* b, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

// Ogg's CRC: polynomial 0x04c11db7, not reflected, starting at 0.
uint32_t PageCrc(const unsigned char* page, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? r << 1 ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // The page's own CRC counts as zeros.
        const unsigned char byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = crc << 8 ^ table[(crc >> 24 ^ byte) & 0xff];
    }
    return crc;
}

struct Page {
    uint64_t granule = 0;
    uint32_t serial = 0;
    size_t size = 0;  // header, lacing values and body
    size_t body = 0;  // where the body starts
};

// The whole page at `at` of `bytes`, its CRC right; nothing for anything else.
bool ReadPage(const std::vector<unsigned char>& bytes, size_t at, Page& page) {
    if (at + kHeader > bytes.size() || std::memcmp(&bytes[at], "OggS", 4) != 0 ||
        bytes[at + 4] != 0)
        return false;
    const unsigned char* p = &bytes[at];
    const size_t segments = p[26];
    if (at + kHeader + segments > bytes.size()) return false;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += p[kHeader + i];
    page.body = kHeader + segments;
    page.size = page.body + body;
    if (at + page.size > bytes.size()) return false;
    page.granule = static_cast<uint64_t>(Le(p + 10, 4)) << 32 | Le(p + 6, 4);
    page.serial = Le(p + 14, 4);
    return PageCrc(p, page.size) == Le(p + 22, 4);
}

std::vector<unsigned char> ReadAt(int fd, off_t at, size_t size) {
    std::vector<unsigned char> bytes(size);
    const ssize_t n = pread(fd, bytes.data(), size, at);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// The stream's first page: its serial, and the samples its last granule counts before
// the audio (Opus's pre-skip) and per second.
struct Stream {
    uint32_t serial = 0;
    uint64_t skipped = 0;
    uint32_t rate = 0;
};

bool ReadStream(int fd, Stream& stream) {
    const std::vector<unsigned char> head = ReadAt(fd, 0, kLargestPage);
    Page first;
    if (!ReadPage(head, 0, first) || !(head[5] & 2)) return false;
    const unsigned char* packet = &head[first.body];
    const size_t size = first.size - first.body;
    stream.serial = first.serial;
    if (size >= 16 && std::memcmp(packet, "\x01vorbis", 7) == 0) {
        stream.rate = Le(packet + 12, 4);
        return stream.rate > 0;
    }
    if (size >= 19 && std::memcmp(packet, "OpusHead", 8) == 0) {
        stream.skipped = Le(packet + 10, 2);
        stream.rate = 48000;  // Opus counts its granules at 48 kHz whatever it was made of
        return true;
    }
    return false;
}

// The granule of the file's last whole page of one stream; nothing when the last whole
// page belongs to another stream or none is near the end.
std::optional<uint64_t> LastGranule(int fd, off_t fileSize, uint32_t serial) {
    for (off_t end = fileSize; end > 0 && fileSize - end < kTailSearched;) {
        const off_t start = end > 2 * kLargestPage ? end - 2 * kLargestPage : 0;
        const std::vector<unsigned char> tail = ReadAt(fd, start, static_cast<size_t>(end - start));
        for (size_t at = tail.size() >= kHeader ? tail.size() - kHeader + 1 : 0; at-- > 0;) {
            Page page;
            if (!ReadPage(tail, at, page)) continue;
            // A page of another stream last: several streams, whose lengths are theirs.
            if (page.serial != serial) return std::nullopt;
            // No packet ends on a page whose granule is all ones.
            if (page.granule != ~uint64_t{0}) return page.granule;
        }
        if (start == 0) break;
        // A page may straddle the window's start: the next window overlaps it.
        end = start + kLargestPage;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> OggDeclaredSeconds(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    Stream stream;
    std::optional<uint64_t> last;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadStream(fd, stream))
        last = LastGranule(fd, st.st_size, stream.serial);
    close(fd);
    if (!last || *last < stream.skipped) return std::nullopt;
    return static_cast<double>(*last - stream.skipped) / stream.rate;
}

}  // namespace vktools
