/*
 * Carries the batch options into the fields of the Options dialog and back. Fields describes the
 * controls once, when the dialog is built; Set then fills one value per field and Get reads them
 * back over a copy of the options last set. Choices travel as list indexes, so the order of the
 * entries in Fields has to agree with the tables and enums that Set and Get use. ShowOptions runs
 * the whole round on the window's shared options and stores the result after OK.
 */
#include "settings/options_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "conversion/name_template_rules.h"
#include "platform/qt/options_dialog.h"
#include "settings/window_options.h"

namespace vk {

namespace {
// The fields, in the dialog's order.
enum Field : size_t {
    // These values index the field list as well as the value lists exchanged with the dialog, so
    // moving an entry moves its control without further changes.
    Name,
    Beside,
    Update,
    CopySame,
    Verify,
    Mirror,
    Bitrate,
    Vbr,
    ReplayGain,
    Cap,
    LossySources,
    Link,
    CoverMax,
    // Stays last: it is the number of fields and sizes those lists.
    FieldCount
};

// The bitrates offered; 0: the slider's.
constexpr int kBitrates[] = {0, 224, 256, 320};
// The range of the VBR list, from which both the entries and the index arithmetic in Set and Get
// are derived.
constexpr int kLowestVbr = -1, kHighestVbr = 10;
// The hi-res caps offered.
struct CapEntry {
    const char* text;
    int rate, bits;
};
// "None" comes first because index 0 is also where Get lands for a negative choice.
constexpr CapEntry kCaps[] = {{"None", 0, 0},
                              {"48 kHz, 16 bit", 48000, 16},
                              {"44.1 kHz, 16 bit", 44100, 16},
                              {"48 kHz, 24 bit", 48000, 24}};

std::vector<OptionsField> Fields() {
    using Kind = OptionsField::Kind;
    std::vector<OptionsField> fields(FieldCount);
    fields[Name] = {Kind::Text,
                    "name",
                    "Output names:",
                    "the source's own name and folder",
                    {},
                    "Fields: {title} {artist} {album} {albumartist} {track} {disc} {year} "
                    "{genre} {name} {folder}; {track:02} pads to two digits. '/' makes folders.\n"
                    "Missing: \"Unknown Artist\", \"Unknown Album\", \"Unknown Year\", "
                    "\"Unknown Genre\", track and disc 0, the title the file's name.",
                    [](const std::string& text) { return ParseNameTemplate(text).error; }};
    fields[Beside] = {Kind::Check, "beside", "Destination:", "Beside each source"};
    fields[Update] = {Kind::Check, "update", "",
                      "Update changed files: convert again only when the source is newer or its "
                      "size changed"};
    fields[CopySame] = {Kind::Check, "copysame", "",
                        "Copy files already in the output format instead of converting them"};
    fields[Verify] = {Kind::Check, "verify", "", "Check each converted file against its source"};
    fields[Mirror] = {Kind::Check, "mirror", "",
                      "Mirror the folder (remove outputs whose source is gone)"};
    fields[Bitrate] = {Kind::Choice, "bitrate", "Bitrate:", "", {"The slider's"}};
    // The entries are added in the order of kBitrates, with "The slider's" standing for its
    // leading 0, so a choice is directly an index into that table.
    for (const int kbps : kBitrates)
        if (kbps > 0) fields[Bitrate].choices.push_back(std::to_string(kbps) + " Kbps");
    fields[Vbr] = {Kind::Choice, "vbr", "VBR (MP3, Ogg Vorbis):", "", {"Off (a constant bitrate)"}};
    // "Off" holds index 0, so level -1 is entry 1, level 0 entry 2 and level 10 entry 12.
    for (int level = kLowestVbr; level <= kHighestVbr; ++level) {
        std::string text = "Level " + std::to_string(level);
        if (level == -1) text += " (Ogg Vorbis only)";
        if (level == 0) text += " (MP3 V0, best)";
        if (level == 10) text += " (Ogg Vorbis only, best)";
        fields[Vbr].choices.push_back(text);
    }
    // In the order of ReplayGainMode, because Set and Get cast between the index and the enum.
    fields[ReplayGain] = {Kind::Choice, "replaygain", "ReplayGain:", "", {"Off", "Track", "Album"}};
    fields[Cap] = {Kind::Choice, "cap", "Lossless at most:"};
    for (const CapEntry& c : kCaps) fields[Cap].choices.emplace_back(c.text);
    fields[LossySources] = {
        Kind::Choice,
        "lossysources",
        "Lossy sources:",
        "",
        {"Convert them as chosen", "Copy them as they are (with their own extension)"}};
    // In the order of the link modes.
    fields[Link] = {Kind::Choice,
                    "link",
                    "Copies:",
                    "",
                    {"Copy the bytes", "Reflink (share the data, XFS and Btrfs)",
                     "Hard link (same file system)"}};
    fields[CoverMax] = {Kind::Number, "covermax", "Covers at most:"};
    // The same upper limit as ValidCoverMaxOption; a higher one would let the user pick a size
    // that is dropped when the settings are next read.
    fields[CoverMax].highest = 16384;
    fields[CoverMax].step = 100;
    fields[CoverMax].unit = " px";
    fields[CoverMax].lowestText = "As they are";
    return fields;
}

// A bitrate that is not offered shows as entry 0, the slider's.
int IndexOf(int kbps) {
    const auto at = std::find(std::begin(kBitrates), std::end(kBitrates), kbps);
    return at == std::end(kBitrates) ? 0 : static_cast<int>(at - std::begin(kBitrates));
}
}  // namespace

BatchOptionsDialog::BatchOptionsDialog()
    : dialog_(std::make_unique<OptionsDialog>(OptionsTitle, Fields())) {
    // Starts out parallel to the cap field's choices: entry i of the list stands for caps_[i].
    for (const CapEntry& c : kCaps) caps_.emplace_back(c.rate, c.bits);
}

// Defined here, where OptionsDialog is a complete type; the header just declares it, and
// unique_ptr needs the full type to delete it.
BatchOptionsDialog::~BatchOptionsDialog() = default;

void BatchOptionsDialog::Set(const BatchOptions& o) {
    // Kept for the options without a field, portableNames and companions, which Get passes through
    // unchanged.
    base_ = o;
    std::vector<OptionsValue> values(FieldCount);
    values[Name].text = o.nameTemplate;
    values[Beside].checked = o.beside;
    values[Update].checked = o.updateExisting;
    values[CopySame].checked = o.copySame;
    values[Verify].checked = o.verify;
    values[Mirror].checked = o.mirror;
    values[Bitrate].choice = IndexOf(o.bitrate);
    // Level 4 becomes 4 - (-1) + 1 = 6; no level, or one outside the list, becomes 0, "Off".
    values[Vbr].choice =
        o.vbr && *o.vbr >= kLowestVbr && *o.vbr <= kHighestVbr ? *o.vbr - kLowestVbr + 1 : 0;
    values[ReplayGain].choice = static_cast<int>(o.replayGain);
    const std::pair<int, int> cap(o.maxRate, o.maxBits);
    auto at = std::find(caps_.begin(), caps_.end(), cap);
    if (at == caps_.end()) {
        const std::string rate = o.maxRate ? std::to_string(o.maxRate) + " Hz" : "any rate";
        const std::string bits = o.maxBits ? std::to_string(o.maxBits) + " bit" : "any depth";
        // The list and caps_ have to grow together to stay parallel. A cap of 96000 Hz without a
        // depth, for example, is added as "96000 Hz, any depth" at index 4; setting it again finds
        // that entry and adds nothing.
        dialog_->AddChoice(Cap, rate + ", " + bits);
        caps_.push_back(cap);
        // Taken anew because push_back may have moved the elements and invalidated the old
        // iterator.
        at = caps_.end() - 1;
    }
    values[Cap].choice = static_cast<int>(at - caps_.begin());
    values[LossySources].choice = o.lossyCopy ? 1 : 0;
    values[Link].choice = static_cast<int>(o.link);
    values[CoverMax].number = o.coverMax;
    dialog_->Set(values);
}

BatchOptions BatchOptionsDialog::Get() const {
    const std::vector<OptionsValue> values = dialog_->Get();
    BatchOptions o = base_;
    o.nameTemplate = values[Name].text;
    o.beside = values[Beside].checked;
    o.updateExisting = values[Update].checked;
    o.copySame = values[CopySame].checked;
    o.verify = values[Verify].checked;
    o.mirror = values[Mirror].checked;
    // An index outside the table is pulled to its nearest end, so -1, no selection, reads as the
    // slider's bitrate.
    o.bitrate = kBitrates[std::clamp(values[Bitrate].choice, 0,
                                     static_cast<int>(std::size(kBitrates)) - 1)];
    // The reverse of the step in Set: entry 6 gives 6 - 1 + (-1) = level 4.
    o.vbr = values[Vbr].choice > 0 ? std::optional<int>(values[Vbr].choice - 1 + kLowestVbr)
                                   : std::nullopt;
    // The cast is unchecked and relies on the choice being one of the three entries.
    o.replayGain = static_cast<ReplayGainMode>(values[ReplayGain].choice);
    // Made non-negative before the cast, since -1 as a size_t would be a huge index.
    const size_t cap = static_cast<size_t>(std::max(0, values[Cap].choice));
    std::tie(o.maxRate, o.maxBits) = cap < caps_.size() ? caps_[cap] : std::pair<int, int>(0, 0);
    o.lossyCopy = values[LossySources].choice == 1;
    o.link = static_cast<LinkMode>(values[Link].choice);
    o.coverMax = values[CoverMax].number;
    return o;
}

bool BatchOptionsDialog::Execute() { return dialog_->Execute(); }

void BatchOptionsDialog::ShowNameOf(const OptionsExample& e) {
    // The example is captured by value, so the preview does not depend on how long the caller's
    // object lives.
    dialog_->SetPreview(Name, [e](const std::vector<OptionsValue>& values) {
        const NamePreview shown = PreviewNameTemplate(values[Name].text, e.file, e.destfolder,
                                                      e.ext, values[Beside].checked);
        // An unusable template shows its error in place of a path.
        if (!shown.error.empty()) return OptionsPreview{shown.error, true};
        return OptionsPreview{"The selected file becomes " + shown.path, false};
    });
}

bool ShowOptions(const std::optional<OptionsExample>& example) {
    BatchOptionsDialog dialog;
    if (example) dialog.ShowNameOf(*example);
    // A reference to the shared state, so the assignments below reach the window's own options.
    WindowOptionsState& state = WindowOptions();
    dialog.Set(state.options);
    // Leaves before anything is stored, so Cancel keeps the options and the loaded flag as they
    // were.
    if (!dialog.Execute()) return false;
    state.options = dialog.Get();
    // Chosen now: written at exit even when the file's lines were never read.
    state.loaded = true;
    return true;
}

}  // namespace vk
