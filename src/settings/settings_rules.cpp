/*
 * Turns the settings file's lines into values and back, working only on strings and arrays passed
 * in. On a save the data runs through ReadStoredSettings, SettingsToSave, SettingsFileLines and
 * WithWindowSize in that order. An empty list handed to either of the last two comes out empty,
 * which tells the caller not to write. The key tables are indexed by the enum's value, and format
 * positions are translated by two functions that are each other's inverse.
 */
#include "settings/settings_rules.h"

#include <algorithm>
#include <iterator>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// This order is also the order in which SettingsToSave writes the lines.
constexpr SettingKey kKeys[] = {SettingKey::Codec,  SettingKey::Audio,       SettingKey::AMode,
                                SettingKey::Source, SettingKey::Destination, SettingKey::Jobs};

size_t Index(SettingKey key) { return static_cast<size_t>(key); }

bool HoldsLineBreak(const std::string& value) {
    return value.find_first_of("\r\n") != std::string::npos;
}
}  // namespace

const char* SettingTest(SettingKey key) {
    static const char* const tests[] = {
        "Codec:", "Audio:", "AMode:", "Source:", "Destination", "Jobs:"};
    // The assert checks only the number of entries; their order must be kept equal to SettingKey's
    // by hand, here and in the two tables below.
    static_assert(std::size(tests) == SettingCount);
    return tests[Index(key)];
}

const char* SettingKeyText(SettingKey key) {
    static const char* const keys[] = {
        "Codec:", "Audio:", "AMode:", "Source:", "Destination:", "Jobs:"};
    static_assert(std::size(keys) == SettingCount);
    return keys[Index(key)];
}

const char* SettingLabel(SettingKey key) {
    static const char* const labels[] = {"Codec:      ",  "Audio:       ", "AMode:       ",
                                         "Source:      ", "Destination: ", "Jobs:        "};
    static_assert(std::size(labels) == SettingCount);
    return labels[Index(key)];
}

std::string SettingValue(const std::string& line, SettingKey key) {
    return Trim(ReplaceFirst(" " + line, SettingKeyText(key), ""));
}

StoredSettings ReadStoredSettings(const std::vector<std::string>& lines) {
    StoredSettings stored;
    for (const std::string& line : lines) {
        if (IsOptionLine(line)) continue;
        // No break after a match: "Source: /Destination/" counts for Source and for Destination
        // too. The real Destination line, written after it, then overwrites the wrong value.
        for (SettingKey key : kKeys)
            if (Contains(" " + line, SettingTest(key)))
                stored[Index(key)] = SettingValue(line, key);
    }
    return stored;
}

std::vector<std::string> SettingsToSave(const SettingValues& current, const SettingValues& baseline,
                                        const SettingFlags& loaded, const StoredSettings& stored) {
    // One known setting is enough to write them all.
    bool anyKnown = false;
    for (size_t i = 0; i < SettingCount; ++i)
        if (loaded[i] || current[i] != baseline[i]) anyKnown = true;
    if (!anyKnown) return {};
    std::vector<std::string> lines;
    for (SettingKey key : kKeys) {
        const size_t i = Index(key);
        const bool known = loaded[i] || current[i] != baseline[i];
        // Never read and unchanged, the file's value goes first; without one, the current value is
        // written.
        std::optional<std::string> value = current[i];
        if (!known && stored[i]) value = stored[i];
        // This can leave value empty, so both tests below check it before use.
        if (HoldsLineBreak(*value)) value = stored[i];
        if (key == SettingKey::Jobs && value && value->empty()) continue;
        if (value && !HoldsLineBreak(*value)) lines.push_back(SettingLabel(key) + *value);
    }
    return lines;
}

std::vector<std::string> SettingsFileLines(const std::vector<std::string>& settingLines,
                                           const std::optional<BatchOptions>& options,
                                           const std::vector<std::string>& fileLines) {
    // Options alone never cause a write.
    if (settingLines.empty()) return {};
    std::vector<std::string> lines = settingLines;
    if (options) {
        for (std::string& line : OptionLines(*options)) lines.push_back(std::move(line));
    } else {
        for (const std::string& line : fileLines)
            if (IsOptionLine(line)) lines.push_back(line);
    }
    // Setting lines are dropped here because settingLines already stands for them; keeping them
    // would double them on every save.
    for (const std::string& line : fileLines) {
        if (Trim(line).empty() || IsOptionLine(line)) continue;
        bool setting = false;
        for (SettingKey key : kKeys)
            if (Contains(" " + line, SettingTest(key))) setting = true;
        if (!setting) lines.push_back(line);
    }
    return lines;
}

namespace {
bool IsLaterFormat(const std::string& name) {
    for (const char* later : LaterFormats)
        if (name == later) return true;
    return false;
}

// The list's indexes in stored order: the earlier formats as listed, then the later ones.
std::vector<int> StoredOrder(const std::vector<std::string>& names) {
    // Two passes keep the list's order within each group: MP3, AIFF, OGG gives 0, 2, 1, so stored
    // position 1 is index 2 (OGG) and AIFF is stored as 2.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < names.size(); ++i)
            if (IsLaterFormat(names[i]) == (pass == 1)) order.push_back(static_cast<int>(i));
    return order;
}
}  // namespace

int FormatAtStoredPosition(int position, const std::vector<std::string>& names) {
    const std::vector<int> order = StoredOrder(names);
    // Checked before the cast, which would turn -1 into a huge index.
    if (position < 0 || position >= static_cast<int>(order.size())) return -1;
    return order[static_cast<size_t>(position)];
}

int StoredFormatPosition(int index, const std::vector<std::string>& names) {
    const std::vector<int> order = StoredOrder(names);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == index) return static_cast<int>(i);
    return index;  // no format chosen (-1) stays as it is
}

namespace {
constexpr const char* kWindowKey = "Window:";

bool IsWindowLine(const std::string& line) {
    // The key must come first, after blanks or tabs at most; 7 is its length.
    const size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos && line.compare(start, 7, kWindowKey) == 0;
}

// "800x500" -> 800, 500; nothing for anything else.
std::optional<WindowSize> SizeOf(const std::string& value) {
    // At most five characters a side, so std::stoi cannot overflow a 32-bit int; the digit test
    // then rejects signs, blanks and a second "x" before it could throw.
    const size_t x = value.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= value.size() || x > 5 ||
        value.size() - x - 1 > 5)
        return std::nullopt;
    const std::string w = value.substr(0, x), h = value.substr(x + 1);
    if (w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return WindowSize{std::stoi(w), std::stoi(h)};
}
}  // namespace

std::optional<WindowSize> ReadWindowSize(const std::vector<std::string>& lines, WindowSize least) {
    std::optional<WindowSize> found;
    for (const std::string& line : lines) {
        if (!IsWindowLine(line)) continue;
        const std::string value = Trim(line.substr(line.find(kWindowKey) + 7));
        // A malformed or too small size leaves an earlier good one in place.
        if (const std::optional<WindowSize> size = SizeOf(value))
            if (size->width >= least.width && size->height >= least.height) found = size;
    }
    return found;
}

std::vector<std::string> WithWindowSize(std::vector<std::string> lines, WindowSize size,
                                        WindowSize least) {
    // Must come first: adding a window line to an empty list would replace the whole file with
    // that line.
    if (lines.empty()) return lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(), IsWindowLine), lines.end());
    // One larger side is enough, and the other is raised to the minimum: 800x300 with a least of
    // 650x400 is stored as 800x400, which ReadWindowSize accepts.
    if (size.width > least.width || size.height > least.height)
        lines.push_back(std::string(kWindowKey) + "      " +
                        IntToStr(std::max(size.width, least.width)) + "x" +
                        IntToStr(std::max(size.height, least.height)));
    return lines;
}

}  // namespace vk
