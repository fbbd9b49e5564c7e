/*
 * Holds the rules for sharded runs that need no file access of their own: job ids, shard choice,
 * the JSON lines of plan and journal, and the report. JobId hashes a job to 16 hex digits, and
 * InShard turns those back into a number to pick the shard. JournalLine writes through JsonString,
 * and ParseJournalLine reads back through FlatObject, so the escapes of the two must stay in step.
 * LatestEntries reduces the lines to one entry per id, which ReportOf then counts and ReportText
 * prints.
 */
#include "cluster/shard_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vk {
namespace {

// FNV-1a with the running hash passed in, so calls can be chained. The bytes must be unsigned: a
// sign-extended 0x80 would flip the upper bits too. The multiplication is meant to wrap at 64
// bits.
uint64_t Fnv1a(uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Takes plain digits only, no sign or blank. Nine digits end at 999999999, which fits an int, so
// atoi cannot overflow.
std::optional<int> Number(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::atoi(text.c_str());
}

// The length of the valid UTF-8 sequence at `i`, 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    // The smallest code point that needs this length. It refuses overlong forms: C0 AF decodes to
    // 0x2F, below 0x80.
    uint32_t min = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        // A continuation byte without a lead, or a byte from F8 up.
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Encoded surrogates count as invalid, so JsonString escapes their bytes one by one and they
    // come back unchanged.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which Escape makes sure of. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one flat JSON object of strings, numbers and nulls; nothing when it is not one.
class FlatObject {
public:
    explicit FlatObject(const std::string& text) : s_(text) {}

    std::optional<std::map<std::string, std::string>> Read() {
        std::map<std::string, std::string> fields;
        Blank();
        if (!Take('{')) return std::nullopt;
        Blank();
        if (Take('}')) return End(fields);
        for (;;) {
            // Fresh in each round, because String appends to what it is given.
            std::string key, value;
            Blank();
            if (!String(key)) return std::nullopt;
            Blank();
            if (!Take(':')) return std::nullopt;
            Blank();
            if (Peek() == '"') {
                if (!String(value)) return std::nullopt;
            } else if (!Bare(value)) {
                return std::nullopt;
            }
            // A repeated key keeps its last value. Numbers stay text here, for the caller to
            // convert.
            fields[key] = value;
            Blank();
            if (Take('}')) return End(fields);
            if (!Take(',')) return std::nullopt;
        }
    }

private:
    std::optional<std::map<std::string, std::string>> End(
        std::map<std::string, std::string>& fields) {
        // Only blanks may follow the closing brace, so two objects run together on one line are
        // refused as a whole.
        Blank();
        if (i_ != s_.size()) return std::nullopt;
        return std::move(fields);
    }
    // Gives a zero byte at the end of the text, so Take fails there for the characters the reader
    // looks for, without a bounds check of its own.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    void Blank() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool Bare(std::string& out) {
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') ++i_;
        out = s_.substr(start, i_ - start);
        // After this a null can no longer be told from an empty string.
        if (out == "null") out.clear();
        return i_ > start;
    }
    // May have moved i_ when it fails, so callers give up on the whole line and do not try another
    // reading.
    bool Hex4(uint32_t& value) {
        if (i_ + 4 > s_.size()) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    // The caller has checked that a character follows the backslash, so the first read needs no
    // bounds check.
    bool Escape(std::string& out) {
        const char c = s_[i_++];
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        uint32_t cp = 0;
        if (!Hex4(cp)) return false;
        if (cp >= 0xDC80 && cp <= 0xDCFF) {  // a byte of no valid UTF-8
            out += static_cast<char>(cp - 0xDC00);
            return true;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, cp);
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
            } else if (i_ >= s_.size() || !Escape(out)) {
                return false;
            }
        }
        // The text ended before the closing quote, as in a line cut short by a crash.
        return false;
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string& s_;
    size_t i_ = 0;
};

// The key goes in unescaped, so it must be a plain name like the literals passed below.
std::string Field(const char* key, const std::string& value) {
    return std::string("\"") + key + "\":" + JsonString(value);
}

}  // namespace

std::string JobId(const std::string& relativePath, int64_t size, int64_t mtimeNs,
                  const std::string& optionsKey) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string& part :
         {relativePath, std::to_string(size), std::to_string(mtimeNs), optionsKey}) {
        hash = Fnv1a(hash, part);
        // The zero byte ends each part, so "ab" with "c" hashes differently from "a" with "bc".
        hash = Fnv1a(hash, std::string(1, '\0'));
    }
    // Sixteen digits and the terminating zero; leading zeros keep the ids at one width.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Writes to `error` only on failure, and then without a null check, so the caller must pass a
// string.
std::optional<Shard> ParseShard(const std::string& text, std::optional<int> shards, EnvLookup env,
                                std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<Shard> {
        *error = why;
        return std::nullopt;
    };
    const auto variable = [&](const char* name) -> std::optional<int> {
        const auto value = env(name);
        // A variable that is unset and one that is no plain number look the same to the branches
        // below.
        return value ? Number(*value) : std::nullopt;
    };
    Shard shard;
    if (text == "slurm") {
        const auto id = variable("SLURM_ARRAY_TASK_ID");
        const auto count = variable("SLURM_ARRAY_TASK_COUNT");
        const auto min = variable("SLURM_ARRAY_TASK_MIN");
        if (!id || !count)
            return fail(
                "--shard slurm: SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT are not set "
                "(is this an array job?)");
        // Arrays need not start at 0: ids 1 to 4 with minimum 1 and count 4 become shards 0 to 3.
        // This counts on consecutive ids; a missing minimum is taken as 0.
        shard = {*id - min.value_or(0), *count};
    } else if (text == "k8s") {
        const auto index = variable("JOB_COMPLETION_INDEX");
        if (!index) return fail("--shard k8s: JOB_COMPLETION_INDEX is not set");
        if (!shards) return fail("--shard k8s needs --shards N");
        shard = {*index, *shards};
    } else {
        // Without a slash the first part is the whole text and n stays empty, so "3" is refused;
        // "1/2/3" fails because "2/3" is no number.
        const auto slash = text.find('/');
        const auto k = Number(text.substr(0, slash));
        const auto n = slash == std::string::npos ? std::nullopt : Number(text.substr(slash + 1));
        if (!k || !n)
            return fail("--shard: expected K/N (0-based K), slurm or k8s, not \"" + text + "\"");
        shard = {*k, *n};
    }
    // Checks the three sources alike. InShard relies on it, since a count of 0 would divide by
    // zero.
    if (shard.count < 1 || shard.index < 0 || shard.index >= shard.count)
        return fail("--shard: shard " + std::to_string(shard.index) + " of " +
                    std::to_string(shard.count) + " does not exist (K runs from 0 to N-1)");
    return shard;
}

// Each id falls into exactly one shard for a given count, so machines can split a plan without
// talking to each other. An id ending in 0a after zeros is 10, and with 4 shards goes to shard 10
// % 4 = 2. Shards run with different counts may overlap or leave jobs out.
bool InShard(const std::string& jobId, const Shard& shard) {
    const uint64_t value = std::strtoull(jobId.c_str(), nullptr, 16);
    return value % static_cast<uint64_t>(shard.count) == static_cast<uint64_t>(shard.index);
}

std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t n = Utf8Length(bytes, i);
        char hex[8];
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "\\udc%02x", c);
            out += hex;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            // A raw line break would split the entry, as the journal is read line by line.
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string PlanLine(const PlanEntry& entry) {
    std::string line = "{" + Field("id", entry.id) + "," + Field("source", entry.source) + "," +
                       Field("output", entry.output) + "," + Field("action", entry.action) +
                       ",\"seconds\":";
    if (entry.seconds) {
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", *entry.seconds);
        line += number;
    } else {
        line += "null";
    }
    return line + "}";
}

std::string JournalLine(const JournalEntry& entry) {
    return "{" + Field("id", entry.id) + "," + Field("result", entry.result) + "," +
           Field("source", entry.source) + "," + Field("output", entry.output) + "," +
           Field("reason", entry.reason) + ",\"time\":" + std::to_string(entry.time) + "}";
}

std::optional<JournalEntry> ParseJournalLine(const std::string& line) {
    const auto fields = FlatObject(line).Read();
    // Without an id or a result the entry is of no use; the other fields may be missing, and
    // unknown ones are ignored.
    if (!fields || !fields->count("id") || !fields->count("result")) return std::nullopt;
    JournalEntry entry;
    entry.id = fields->at("id");
    entry.result = fields->at("result");
    if (fields->count("source")) entry.source = fields->at("source");
    if (fields->count("output")) entry.output = fields->at("output");
    if (fields->count("reason")) entry.reason = fields->at("reason");
    // A time that is null or no number reads as 0.
    if (fields->count("time")) entry.time = std::atoll(fields->at("time").c_str());
    return entry;
}

std::map<std::string, JournalEntry> LatestEntries(const std::vector<std::string>& lines) {
    std::map<std::string, JournalEntry> latest;
    for (const auto& line : lines) {
        // The later line wins by its position, not by its time field, so callers must keep the
        // lines in order. The id is still intact as the key, because nothing is moved until the
        // assignment itself.
        if (auto entry = ParseJournalLine(line)) latest[entry->id] = std::move(*entry);
    }
    return latest;
}

JournalReport ReportOf(const std::vector<std::string>& lines,
                       bool (*exists)(const std::string& path)) {
    JournalReport report;
    // Blank lines are not counted as unreadable. This pass needs the raw lines, since
    // LatestEntries drops bad ones silently.
    for (const std::string& line : lines)
        if (line.find_first_not_of(" \t\r") != std::string::npos && !ParseJournalLine(line))
            ++report.unreadable;
    // Counts each id once: a job that failed and was later done is only converted. A result other
    // than "done" or "failed" is left out of the report.
    for (auto& [id, entry] : LatestEntries(lines)) {
        if (entry.result == "done") {
            if (exists(entry.output)) {
                ++report.converted;
            } else {
                report.missing.push_back(entry);
            }
        } else if (entry.result == "failed") {
            report.failed.push_back(entry);
        }
    }
    return report;
}

std::string ReportText(const JournalReport& report) {
    std::string text = std::to_string(report.converted) + " converted, " +
                       std::to_string(report.failed.size()) + " failed, " +
                       std::to_string(report.missing.size()) + " missing\n";
    // Listed by job id, not by path, as the entries come from a map keyed by id.
    for (const auto& entry : report.failed)
        text += "failed: " + entry.source + ": " + entry.reason + "\n";
    for (const auto& entry : report.missing)
        text += "missing: " + entry.output + " (converted, but no longer there)\n";
    if (report.unreadable > 0)
        text += "skipped: " + std::to_string(report.unreadable) + " unreadable journal line" +
                (report.unreadable == 1 ? "" : "s") + "\n";
    return text;
}

// Index and count are both in the name, as in shard-0-of-4.jsonl, so runs with different counts do
// not append to one file. JournalLines finds the files by the .jsonl ending.
std::string JournalFileName(const Shard& shard) {
    return "shard-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) + ".jsonl";
}

}  // namespace vk
