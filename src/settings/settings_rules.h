// The settings file's lines, without the window: what a line holds, and what is
// written back so that nothing the file held is lost.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "settings/options_rules.h"

namespace vk {

// The start values, the same for the window and the command line.
// The settings file's name inside the configuration folder.
inline constexpr const char* SettingsFileName = "VarnaloKesh.txt";
// The quality step (bitrate / 16 Kbps) and the channel mode before any choice.
inline constexpr int DefaultQualityStep = 4;
inline constexpr const char* DefaultChannels = "Mono";
// Below the documents folder: where the music dialogs open, and the destination.
inline constexpr const char* MusicFolderName = "My Music/";
inline constexpr const char* DestinationFolderName = "My Music/Varnalo/";

// The settings, in the order of the file's lines. The five first are always written;
// "Jobs" only when the file had such a line.
enum class SettingKey { Codec, Audio, AMode, Source, Destination, Jobs };
inline constexpr size_t SettingCount = 6;
using SettingValues = std::array<std::string, SettingCount>;
using SettingFlags = std::array<bool, SettingCount>;
using StoredSettings = std::array<std::optional<std::string>, SettingCount>;

// The text a line is tested for: "Codec:", "Audio:", "AMode:", "Source:", "Jobs:",
// and "Destination" without its colon.
const char* SettingTest(SettingKey key);
// The key as removed from the line: "Destination:" with its colon.
const char* SettingKeyText(SettingKey key);
// The key as written, padded to its width ("Codec:" is one blank shorter).
const char* SettingLabel(SettingKey key);

// The value of `line` for `key`: the line with a blank in front, without the first
// occurrence of the key, trimmed. Only meaningful when the line holds the key's test.
std::string SettingValue(const std::string& line, SettingKey key);

// The settings file keeps the chosen format by its position. Formats that came later
// (the lossless ones below) take the positions after all others, so that a position
// written before they came still names the same format, and files stay as they were.
inline constexpr const char* LaterFormats[] = {"AIFF", "ALAC", "WavPack"};
// The list's index of the format at the stored `position` (-1 when there is none), and
// the position stored for the list's `index`; `names` is the list, in its order.
int FormatAtStoredPosition(int position, const std::vector<std::string>& names);
int StoredFormatPosition(int index, const std::vector<std::string>& names);

// What a file holds for each key, read as the window reads it (a later line wins).
// An option's line ("Name: ...") counts for no key, whatever its value holds.
StoredSettings ReadStoredSettings(const std::vector<std::string>& lines);

// The lines to write at shutdown. A setting the window loaded, or the user changed
// since (current differs from the baseline taken after start-up), is written as it
// is now; one that was never read keeps what the file holds. A value that holds a
// line break cannot be stored in a line: the file's value stays (or the line is
// left out). An empty "Jobs" value means the file had no such line: none is written. Nothing to
// write (an empty result) when nothing was loaded or changed, so a start-up that stopped early
// leaves the file as it was.
std::vector<std::string> SettingsToSave(const SettingValues& current, const SettingValues& baseline,
                                        const SettingFlags& loaded, const StoredSettings& stored);

// The whole file to write: the settings' lines (SettingsToSave), then the options'
// lines (when the options were read or set: those that differ from the defaults; else
// the file's option lines as they are), then every other non-blank line the file
// holds, unchanged, so that lines of a later version survive. Nothing (the file is left
// alone) when there are no settings' lines.
std::vector<std::string> SettingsFileLines(const std::vector<std::string>& settingLines,
                                           const std::optional<BatchOptions>& options,
                                           const std::vector<std::string>& fileLines);

// The window's size, when the user made it larger than it starts: a line of its own,
// "Window:      800x500", written only while the size differs from the start size.
struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
// The window's client area at start-up (the background panel's size).
inline constexpr WindowSize StartWindowSize{650, 400};
// The last window line that holds a size at least `least` on both sides; nothing when
// there is none.
std::optional<WindowSize> ReadWindowSize(const std::vector<std::string>& lines, WindowSize least);
// The lines to write with the window's size as it is now: the file's window lines go,
// and one for `size` follows unless it is `least` (or smaller). Nothing to write stays
// nothing.
std::vector<std::string> WithWindowSize(std::vector<std::string> lines, WindowSize size,
                                        WindowSize least);

}  // namespace vk
