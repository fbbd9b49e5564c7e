#include "conversion/job_rules.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "conversion/batch_rules.h"
#include "filelist/cue_rules.h"
#include "platform/posix/command_line.h"
#include "platform/posix/strutil.h"
#include "settings/quality_rules.h"

namespace vk {

namespace {
// The longest file name the file systems take, in bytes.
constexpr size_t kNameMax = 255;

// The first `length` bytes of `text`, less the start of a UTF-8 character that the cut
// would split. Bytes that are no UTF-8 are cut where they are.
std::string CutAtCharacter(const std::string& text, size_t length) {
    if (length >= text.size()) return text;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continues = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // Only a continuation byte right after the cut means a character is split: back to
    // its lead byte, at most three bytes back.
    if (continues(length)) {
        for (size_t back = 1; back <= 3 && back <= length; ++back) {
            if (continues(length - back)) continue;
            const unsigned char lead = byte(length - back);
            const size_t size = (lead & 0xE0) == 0xC0   ? 2
                                : (lead & 0xF0) == 0xE0 ? 3
                                : (lead & 0xF8) == 0xF0 ? 4
                                                        : 1;
            if (size > back) length -= back;
            break;
        }
    }
    return text.substr(0, length);
}
}  // namespace

std::string NumberedName(const std::string& name, int number, const std::string& ext) {
    const std::string tail =
        (number > 1 ? " (" + std::to_string(number) + ")" : std::string()) + "." + ext;
    // A long name loses its end, not its number or extension: the file could not be
    // created otherwise.
    const size_t room = tail.size() < kNameMax ? kNameMax - tail.size() : 0;
    return CutAtCharacter(name, room) + tail;
}

std::vector<SettledOutput> SettleOutputs(
    const std::vector<PlannedOutput>& outputs, const IdentityOf& identity,
    const std::function<std::string(const std::string&)>& fold) {
    const size_t count = outputs.size();
    std::vector<SettledOutput> settled(count);
    std::vector<std::string> sourceIds(count), firstIds(count), fileIds(count);
    std::unordered_map<std::string, size_t> rowOf;  // each file's first row
    for (size_t i = 0; i < count; ++i) {
        const PlannedOutput& o = outputs[i];
        fileIds[i] = identity(o.source, i, Look::Source);
        // The tracks of one file are rows of their own.
        sourceIds[i] = o.part.empty() ? fileIds[i] : fileIds[i] + '\n' + o.part;
        if (!rowOf.emplace(sourceIds[i], i).second) {
            settled[i].passedOver = true;
            continue;
        }
        firstIds[i] = identity(o.folder + NumberedName(o.name, 1, o.ext), i, Look::Output);
        // Converting a file onto itself is refused when its turn comes; it takes no name.
        settled[i].ownSource = o.part.empty() && firstIds[i] == sourceIds[i];
    }
    // Listed sources block their names, except files that are their own output: those
    // are what an earlier run wrote, and the job that writes them takes them over.
    std::unordered_set<std::string> taken;        // blocked names and outputs settled so far
    std::unordered_set<std::string> foldedNames;  // the same, folded
    for (size_t i = 0; i < count; ++i)
        if (!settled[i].passedOver && !settled[i].ownSource) taken.insert(fileIds[i]);
    for (size_t i = 0; i < count; ++i) {
        if (settled[i].passedOver || settled[i].ownSource) continue;
        const PlannedOutput& o = outputs[i];
        std::string id = firstIds[i];
        int number = 1;
        const auto foldedTaken = [&](int n) {
            return fold && foldedNames.count(fold(o.folder + NumberedName(o.name, n, o.ext))) != 0;
        };
        while (taken.count(id) != 0 || foldedTaken(number))
            id = identity(o.folder + NumberedName(o.name, ++number, o.ext), i, Look::Output);
        settled[i].number = number;
        taken.insert(id);
        if (fold) foldedNames.insert(fold(o.folder + NumberedName(o.name, number, o.ext)));
        const auto listed = rowOf.find(id);
        if (listed != rowOf.end() && settled[listed->second].ownSource) {
            settled[i].listedOutput = true;
            settled[listed->second] = SettledOutput{};
            settled[listed->second].passedOver = true;
        }
    }
    return settled;
}

namespace {
// One placeholder and its value; applied in order, first occurrence only.
struct Substitution {
    const char* placeholder;
    std::string value;
};

// Each substitution is followed by a trim of the whole template, whether the
// placeholder occurred or not.
std::string Substitute(std::string text, const std::vector<Substitution>& subs) {
    for (const Substitution& s : subs) text = Trim(ReplaceFirst(text, s.placeholder, s.value));
    return text;
}

// A job that keeps each source's channels gives the engine no channel switch: the
// template's "-ac $ac" goes, with one space beside it.
std::string WithoutChannelSwitch(const std::string& templ) {
    static const std::string kSwitch = "-ac $ac";
    size_t at = templ.find(kSwitch);
    if (at == std::string::npos) return templ;
    size_t end = at + kSwitch.size();
    const bool wordStart = at == 0 || templ[at - 1] == ' ';
    const bool wordEnd = end == templ.size() || templ[end] == ' ';
    if (!wordStart || !wordEnd) return templ;
    if (end < templ.size())
        ++end;
    else if (at > 0)
        --at;
    return templ.substr(0, at) + templ.substr(end);
}
}  // namespace

JobCommand CommandFor(const JobSettings& s) {
    const auto tool = [&](const std::string& name) {
        return QuoteArgument(s.appfolder + "tools/" + name);
    };
    // Each source's own channels: ffmpeg takes -ac 0 as the input's, where a template
    // spells its switch in another way.
    const bool ownChannels = s.channels == SourceChannels;
    const std::string ac = s.channels == 1 ? "1" : ownChannels ? "0" : "2";
    const std::string templ = ownChannels ? WithoutChannelSwitch(s.templ) : s.templ;
    const std::string abr = IntToStr(s.bitrate);
    JobCommand c;
    c.known = true;
    if (s.tool == "mencoder") {
        c.prefix = tool("dmencoder.exe");
        c.inputPart = " ";
        c.outputPart = " -o ";
        c.args = Substitute(templ, {{"$ac", ac}, {"$abr", abr}, {"$vol", "3"}, {"$vm1:", ""}});
    } else if (s.tool == "ffmpeg") {
        c.prefix = tool("dffmpeg.exe");
        c.inputPart = " -i ";
        c.outputPart = " ";
        c.args = Substitute(templ, {{"$ac", ac}, {"$abr", abr}, {"$vol", "256"}, {"$vm2", ""}});
    } else if (s.tool == "wencoder") {
        c.prefix = tool("dcscript.exe") + " " + tool("wmcmd.vbs");
        c.inputPart = " -input ";
        c.outputPart = " -output ";
        c.args =
            Substitute(s.templ, {{"$abr", WencoderProfile(s.bitrate, s.channels)}, {"$vm3", "0"}});
    } else {
        c.known = false;
    }
    return c;
}

std::string NoToolReason(const std::string& formatName) {
    return "the format \"" + formatName + "\" names no tool this program has";
}

std::string WencoderProfile(int bitrate, int channels) {
    // The profiles lag behind the bitrate at the low end; 144 and 176 share the
    // profile of the step below.
    static const struct {
        int bitrate;
        const char* prefix;
    } kProfiles[] = {
        {32, "20_22_"},   {48, "32_44_"},   {64, "48_44_"},   {80, "64_44_"},
        {96, "80_44_"},   {112, "96_48_"},  {128, "128_44_"}, {144, "128_44_"},
        {160, "160_44_"}, {176, "160_44_"}, {192, "192_44_"},
    };
    std::string prefix;
    for (const auto& p : kProfiles)
        if (p.bitrate == bitrate) prefix = p.prefix;
    return prefix + (channels == 1 ? "1" : "2");
}

JobPaths PathsOf(const std::string& path, const std::string& sourceRoot,
                 const std::string& destfolder) {
    const std::string dir = ExtractFilePath(path);
    return {ExtractFilePath(Trim(ReplaceFirst(dir, sourceRoot, ""))),
            ExtractFilePath(Trim(ReplaceFirst(dir, sourceRoot, destfolder)))};
}

std::string PartSwitches(const TrackPart& part) {
    std::string text = "-vkrange " + IntToStr(part.start) + ":" +
                       (part.end < 0 ? std::string() : IntToStr(part.end)) + " ";
    for (const auto& [key, value] : part.tags)
        text += "-metadata " + QuoteArgument(key + "=" + value) + " ";
    return text;
}

std::string CommandHead(const JobCommand& command, const std::string& source) {
    return command.prefix + command.inputPart + QuoteArgument(source) + " ";
}

std::string CommandTail(const JobCommand& command, const std::string& output) {
    return command.outputPart + QuoteArgument(output);
}

JobOutcome OutcomeOf(const RunEnd& end) {
    if (end.exitCode == 0 || end.committed) return JobOutcome::Done;
    return end.interrupted || end.terminated ? JobOutcome::Skipped : JobOutcome::Failed;
}

bool CommittedBeforeItsEnd(const RunEnd& end, const std::string& before, const std::string& after,
                           bool outputThere) {
    // A tool that the batch itself stops keeps the outcome of that stop.
    const bool fromOutside = end.signal != 0 && !end.interrupted && !end.terminated;
    return fromOutside && outputThere && !before.empty() && after != before;
}

JobResult ResultOfRun(const RunEnd& end) {
    JobResult result;
    result.ran = true;
    result.end = end;
    switch (OutcomeOf(end)) {
        case JobOutcome::Done:
            result.status = JobStatus::Converted;
            for (const std::string& note : end.notes)
                result.notice += (result.notice.empty() ? "" : "; ") + note;
            break;
        case JobOutcome::Failed:
            result.status = TellsNotAudio(end) ? JobStatus::NotAudio : JobStatus::Failed;
            result.reason = FailureHint(end);
            break;
        case JobOutcome::Skipped:
            result.status = JobStatus::Skipped;
            break;
    }
    return result;
}

int CountOf(const std::vector<JobResult>& results, JobStatus status) {
    return static_cast<int>(
        std::count_if(results.begin(), results.end(),
                      [status](const JobResult& r) { return r.status == status; }));
}

std::string ExistingFilesText(int existing, int jobs) {
    return IntToStr(existing) + " of " + IntToStr(jobs) +
           " converted files already exist in the destination folder.";
}

std::string FinishedText(int unconverted, int jobs, int notAudio) {
    if (unconverted == 0 && notAudio == 0) return "Finished";
    const std::string of = " of " + IntToStr(jobs) + (jobs == 1 ? " file" : " files");
    std::string text = "Finished\n";
    if (unconverted > 0) text += IntToStr(unconverted) + of + " could not be converted.\n";
    if (notAudio > 0)
        text += IntToStr(notAudio) + of + (notAudio == 1 ? " is" : " are") + " not audio.\n";
    return text + "Point at a marked row to see why.";
}

bool OutputUpToDate(const UpdateFacts& f) {
    if (f.sourceMtimeNs > f.outputMtimeNs) return false;
    return !f.sizeWhenMade || *f.sizeWhenMade == f.sourceSize;
}

}  // namespace vk
