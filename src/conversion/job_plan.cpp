#include "conversion/job_plan.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>

#include "conversion/copy_rules.h"
#include "conversion/name_template_rules.h"
#include "conversion/sound_rules.h"
#include "filelist/source_tags.h"
#include "platform/posix/command_line.h"
#include "platform/posix/error.h"
#include "platform/posix/file_link.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/files.h"
#include "platform/posix/library_files.h"
#include "platform/posix/strutil.h"

namespace vk {

std::string BatchPlan::OutputName(const PlannedJob& job) const {
    return NumberedName(job.name, job.settled.number, ExtOf(job));
}

std::string BatchPlan::ExtOf(const PlannedJob& job) const {
    return job.ext.empty() ? ext : job.ext;
}

std::string BatchPlan::Output(const PlannedJob& job) const {
    return job.outputFolder + OutputName(job);
}

std::string BatchPlan::CommandLine(const PlannedJob& job) const {
    if (!command.known && !job.copy) return "";
    return Head(job) + Args(job) + Tail(job);
}

std::string BatchPlan::Head(const PlannedJob& job) const {
    return CommandHead(job.copy ? copyCommand : command, job.path);
}

std::string BatchPlan::Args(const PlannedJob& job) const {
    if (job.copy) return copyCommand.args;
    const std::string& args = job.args.empty() ? command.args : job.args;
    // The tools' own switches come first; the engine never sees them.
    const std::string part = job.part ? PartSwitches(*job.part) : "";
    if (job.verify == VerifyMode::Length) return part + "--verify " + args;
    if (job.verify == VerifyMode::SampleExact) return part + "--verify-exact " + args;
    return part + args;
}

std::string BatchPlan::Tail(const PlannedJob& job) const {
    return CommandTail(job.copy ? copyCommand : command, Output(job));
}

namespace {
std::optional<SourceAudio> AudioOf(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    SourceAudio audio;
    audio.ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // TagLib reads no AC3; its frames may even pass for MPEG audio.
    if (IsAc3Stream(path)) {
        audio.codec = "AC3";
        return audio;
    }
    const std::optional<SourceTags> tags = ReadSourceTags(path);
    if (!tags) return std::nullopt;
    audio.codec = tags->codec;
    audio.bitrate = tags->bitrate;
    audio.channels = tags->channels;
    audio.sampleRate = tags->sampleRate;
    audio.bitsPerSample = tags->bitsPerSample;
    audio.lossless = tags->lossless;
    return audio;
}

// The switches of the tool that runs ffmpeg beyond the template: the cap, the gains,
// and the in-process engine where the format's definition names it.
std::string ToolSwitches(const BatchInputs& in) {
    const std::string cover = CoverSwitch(in.options, in.codec.tool, in.codec.code);
    if (Lower(in.codec.tool) != "ffmpeg") return cover;
    return SoundSwitches(in.options, in.codec.code) + cover +
           (in.codec.engine == "light" ? " --light" : "");
}

// The engine's settings for the whole batch. A VBR level, put in `vbr`, replaces the
// bitrate where the format has a template for it.
JobSettings BatchSettings(const BatchInputs& in, const TargetCodec& target,
                          std::optional<int>& vbr) {
    const BatchOptions& o = in.options;
    JobSettings settings;
    settings.tool = Lower(in.codec.tool);
    settings.templ = in.codec.code;
    settings.ext = in.codec.ext;
    // A bitrate the format cannot hold is written as the next one it can.
    settings.bitrate = WrittenBitrate(target.codec, o.bitrate > 0 ? o.bitrate : in.bitrate);
    settings.channels = in.channels;
    settings.appfolder = in.appfolder;
    if (o.vbr && TakesVbr(target.codec) && !in.codec.vbr.empty()) {
        vbr = ClampVbr(target.codec, *o.vbr);
        settings.templ = VbrTemplate(in.codec.vbr, *vbr);
    }
    return settings;
}

// A plan with its commands and no jobs yet: the engine's, and the tool's that copies a
// source as it is.
BatchPlan PlanCommands(const BatchInputs& in, const JobSettings& settings) {
    BatchPlan plan;
    plan.command = CommandFor(settings);
    // The tool that runs ffmpeg takes the cap, the gains and the engine as switches of
    // its own.
    plan.command.args += ToolSwitches(in);
    if (settings.tool == "ffmpeg") {
        plan.albumGain = in.options.replayGain == ReplayGainMode::Album;
    }
    plan.appfolder = in.appfolder;
    plan.ext = settings.ext;
    plan.copyCommand.known = true;
    plan.copyCommand.prefix = QuoteArgument(in.appfolder + "tools/dffmpeg.exe");
    plan.copyCommand.inputPart = " -i ";
    plan.copyCommand.outputPart = " ";
    plan.copyCommand.args = "--copy";
    plan.link = in.options.link;
    return plan;
}

// The options' name template; nothing without one. One that does not read raises its
// error.
std::optional<NameTemplate> NameTemplateOf(const BatchOptions& o) {
    if (o.nameTemplate.empty()) return std::nullopt;
    ParsedNameTemplate parsed = ParseNameTemplate(o.nameTemplate);
    if (!parsed.error.empty()) throw Error(parsed.error);
    return std::move(parsed.name);
}

// What every job of a batch is planned against.
struct JobContext {
    const BatchInputs& in;
    JobSettings settings;
    CopyRequest request;
    bool verifies = false;  // outputs are checked after writing
    std::optional<NameTemplate> names;
    bool portable = false;  // names as players' file systems hold them
};

// A file's job with its folders and name, from the name template when there is one.
PlannedJob PlaceJob(const PlanFile& file, const JobContext& context) {
    ListedSource source{file.name, file.path, file.root, std::nullopt};
    const std::optional<NameTemplate>& names = context.names;
    // Names from tags: the tags are read only when the template uses them. A track of an
    // album file is named by its sheet, the file's tags filling the gaps.
    if (names && names->NeedsTags()) {
        source.tags = ReadSourceTags(file.path);
        if (file.part) source.tags = TrackTags(*file.part, source.tags);
    }
    OutputPlace place = PlaceOutput(names ? &*names : nullptr, source, context.in.destfolder,
                                    context.in.options.beside);
    if (context.portable) {
        // Below the same folder: the destination, or the source's own.
        const std::string base =
            context.in.options.beside ? ExtractFilePath(file.path) : context.in.destfolder;
        place.subFolder = PortableFolder(place.subFolder);
        place.outputFolder = base + place.subFolder;
        place.name = PortableStem(place.name);
    }
    return {file.path, place.subFolder, place.outputFolder, place.name, {},
            file.part, false,           VerifyMode::None,   {}};
}

// Whether the job copies its source, converts it at a bitrate of its own, and how its
// output is checked; the source's audio is read only when the options ask for one of
// these.
void ChooseCopyAndCheck(PlannedJob& job, const JobContext& context) {
    // A track of an album file is cut from it: never a copy of the whole file.
    const BatchOptions& options = context.in.options;
    const bool mayCopy = (options.copySame || options.lossyCopy) && !job.part;
    if (!mayCopy && !context.verifies) return;
    const std::optional<SourceAudio> audio = AudioOf(job.path);
    if (mayCopy) {
        const JobChoice choice = ChooseJob(context.request, audio);
        job.copy = choice.copy;
        if (choice.ownExtension && audio) job.ext = CopyExtension(*audio);
        if (!job.copy && choice.bitrate != context.settings.bitrate) {
            JobSettings own = context.settings;
            own.bitrate = choice.bitrate;
            job.args = CommandFor(own).args;
            // The job's own bitrate keeps the plan's cap, gain and cover switches.
            job.args += ToolSwitches(context.in);
        }
    }
    if (!context.verifies || job.copy) return;
    const BatchOptions& o = context.in.options;
    job.verify = audio && SampleExactOutput(context.request.target, context.in.channels, *audio,
                                            o.maxRate, o.maxBits)
                     ? VerifyMode::SampleExact
                     : VerifyMode::Length;
}

// What a look at a path found.
struct Looked {
    std::string path, identity;
    SeenFile seen;
    bool asked = false;
};

// The two looks every row needs, its source and its output's first name, taken on
// every core: on a large library they are most of the plan's time, and each one is a
// system call that waits on the disk. Each thread takes a run of rows, so that its
// looks stay folder by folder.
void LookAhead(const std::vector<PlannedOutput>& outputs, bool marks, std::vector<Looked>& sources,
               std::vector<Looked>& firsts) {
    const auto lookAt = [&](size_t from, size_t to) {
        FileIdentities identities;
        for (size_t i = from; i < to; ++i) {
            const PlannedOutput& o = outputs[i];
            Looked& source = sources[i];
            source.path = o.source;
            source.identity = identities(source.path, &source.seen);
            Looked& first = firsts[i];
            first.path = o.folder + NumberedName(o.name, 1, o.ext);
            first.identity = identities(first.path, &first.seen);
            if (marks && first.seen.stamp) {
                first.seen.sourceSizeMark = SourceSizeMark(first.path);
                first.seen.markRead = true;
            }
        }
    };
    const size_t count = outputs.size();
    constexpr size_t kRowsWorthAThread = 2000;
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t parts = std::clamp<size_t>(count / kRowsWorthAThread, 1, threads);
    std::vector<std::thread> running;
    for (size_t part = 1; part < parts; ++part)
        running.emplace_back(lookAt, count * part / parts, count * (part + 1) / parts);
    lookAt(0, count / parts);
    for (std::thread& t : running) t.join();
}

// Two jobs never write one file, and no job writes over a listed file. A file listed
// twice, or written by another job, is no job of its own: its job is dropped, the
// others get their settled outputs.
// What each look saw is kept with the job: whether an output is there, and the times
// an update compares, need no look of their own.
void SettleJobs(BatchPlan& plan, const std::vector<PlannedOutput>& outputs, bool marks,
                bool foldCase) {
    std::vector<Looked> sources(outputs.size()), firsts(outputs.size());
    LookAhead(outputs, marks, sources, firsts);
    FileIdentities identities;  // for a name a clash moves an output to
    std::vector<SeenFile> seenSource(outputs.size()), seenOutput(outputs.size());
    const std::vector<SettledOutput> settled = SettleOutputs(
        outputs,
        [&](const std::string& path, size_t row, Look look) {
            Looked& looked = look == Look::Source ? sources[row] : firsts[row];
            SeenFile& seen = look == Look::Source ? seenSource[row] : seenOutput[row];
            if (looked.asked || looked.path != path) return identities(path, &seen);
            looked.asked = true;
            seen = looked.seen;
            return std::move(looked.identity);
        },
        foldCase ? FoldLetterCase : std::function<std::string(const std::string&)>());
    size_t kept = 0;
    for (size_t i = 0; i < settled.size(); ++i) {
        if (settled[i].passedOver) continue;
        if (kept != i) plan.jobs[kept] = std::move(plan.jobs[i]);
        PlannedJob& job = plan.jobs[kept++];
        job.settled = settled[i];
        job.seenSource = seenSource[i];
        job.seenOutput = seenOutput[i];
    }
    plan.jobs.resize(kept);
}
}  // namespace

BatchPlan PlanBatch(const BatchInputs& in) {
    const BatchOptions& o = in.options;
    const TargetCodec target = TargetCodecOf(in.codec);
    std::optional<int> vbr;
    JobContext context{in, BatchSettings(in, target, vbr), {}, false, NameTemplateOf(o)};
    BatchPlan plan = PlanCommands(in, context.settings);
    context.request.target = target;
    context.request.bitrate = context.settings.bitrate;
    context.request.channels = in.channels;
    context.request.vbr = vbr;
    context.request.maxRate = o.maxRate;
    context.request.maxBits = o.maxBits;
    context.request.copySame = o.copySame;
    context.request.lossyCopy = o.lossyCopy;
    context.verifies = o.verify && plan.command.known;
    plan.target = target;
    plan.bitrate = context.settings.bitrate;
    plan.channels = in.channels;
    plan.destFileSystem =
        in.destFileSystem ? *in.destFileSystem : DestinationFileSystem(in.destfolder);
    plan.portableNames = o.portableNames || plan.destFileSystem != PlayerFileSystem::None;
    context.portable = plan.portableNames;

    std::vector<PlannedOutput> outputs;
    outputs.reserve(in.files.size());
    plan.jobs.reserve(in.files.size());
    for (const PlanFile& file : in.files) {
        PlannedJob job = PlaceJob(file, context);
        ChooseCopyAndCheck(job, context);
        outputs.push_back({file.path, job.outputFolder, job.name, plan.ExtOf(job),
                           file.part ? IntToStr(file.part->start) : std::string()});
        plan.jobs.push_back(std::move(job));
    }
    SettleJobs(plan, outputs, in.readsSourceMarks, plan.portableNames);
    // A copy whose output is another name of its source already (a hard link an earlier
    // run made) has nothing left to do: it is kept, whatever the answer for outputs.
    for (PlannedJob& job : plan.jobs)
        if (job.copy && job.settled.ownSource && OtherNameOf(plan.Output(job), job.path)) {
            job.settled.ownSource = false;
            job.settled.listedOutput = true;
        }
    return plan;
}

PlayerFileSystem DestinationFileSystem(const std::string& destfolder) {
    if (destfolder.empty()) return PlayerFileSystem::None;
    return PlayerFileSystemOf(FileSystemTypeIn(ReadMountTable(), ResolvedPath(destfolder)));
}

std::string OutputSizeProblem(const BatchPlan& plan, const PlannedJob& job) {
    if (plan.destFileSystem != PlayerFileSystem::Fat) return "";
    if (job.copy) {
        const std::optional<FileStamp> source = SourceStampOf(job);
        return source ? FatSizeProblem(source->size) : "";
    }
    const std::optional<SourceTags> tags = ReadSourceTags(job.path);
    if (!tags) return "";
    int64_t lengthMs = tags->lengthMs;
    if (job.part) {
        // A track: its own stretch of the album file (samples at the file's rate).
        const int rate = tags->sampleRate > 0 ? tags->sampleRate : 44100;
        const int64_t end = job.part->end > 0 ? job.part->end * 1000 / rate : lengthMs;
        lengthMs = end - job.part->start * 1000 / rate;
    }
    const bool pcm = plan.target.codec.rfind("pcm_", 0) == 0;
    // A lossless output takes about what its lossless source takes.
    const int kbps = plan.target.lossless && !pcm ? tags->bitrate : plan.bitrate;
    const int bits = plan.target.bits > 0 ? plan.target.bits : tags->bitsPerSample;
    return FatSizeProblem(
        EstimatedOutputBytes(lengthMs, kbps, pcm, tags->sampleRate, plan.channels, bits));
}

int ExistingOutputs(const BatchPlan& plan, int* writing) {
    int existing = 0, written = 0;
    for (const PlannedJob& job : plan.jobs) {
        if (job.settled.ownSource) continue;
        // A listed file is kept whatever the answer: it needs no question.
        if (job.settled.listedOutput) continue;
        ++written;
        if (PathExists(plan.Output(job))) ++existing;
    }
    if (writing) *writing = written;
    return existing;
}

bool KeepsExistingOutput(ExistingAnswer answer, const std::string& source,
                         const std::string& output) {
    switch (answer) {
        case ExistingAnswer::Replace:
            return false;
        case ExistingAnswer::Skip:
            return PathExists(output);
        case ExistingAnswer::Update:
            break;
    }
    const std::optional<FileStamp> out = StampOf(output);
    if (!out) return PathExists(output);  // a dangling link: never written through
    const std::optional<FileStamp> in = StampOf(source);
    if (!in) return true;  // a source gone since it was listed: its output stays
    return OutputUpToDate({in->size, in->mtimeNs, out->mtimeNs, SourceSizeMark(output)});
}

bool KeepsOutput(ExistingAnswer answer, const BatchPlan& plan, const PlannedJob& job) {
    if (job.settled.listedOutput) return true;
    return !job.settled.ownSource && KeepsExistingOutput(answer, plan, job);
}

std::optional<FileStamp> SourceStampOf(const PlannedJob& job) {
    return job.seenSource.known ? job.seenSource.stamp : StampOf(job.path);
}

bool KeepsExistingOutput(ExistingAnswer answer, const BatchPlan& plan, const PlannedJob& job) {
    if (answer == ExistingAnswer::Replace) return false;
    const SeenFile& out = job.seenOutput;
    if (out.known && out.folderMissing) return false;  // nothing at all is there
    const std::string output = plan.Output(job);
    // Not looked at, or no file behind the name (a dangling link counts as there).
    if (!out.known || !out.stamp) return KeepsExistingOutput(answer, job.path, output);
    if (answer == ExistingAnswer::Skip) return true;
    const std::optional<FileStamp> in = SourceStampOf(job);
    if (!in) return true;  // a source gone since it was listed: its output stays
    return OutputUpToDate({in->size, in->mtimeNs, out.stamp->mtimeNs,
                           out.markRead ? out.sourceSizeMark : SourceSizeMark(output)});
}

std::optional<AlbumTrack> AlbumTrackOf(const BatchPlan& plan, int job) {
    if (!plan.albumGain) return std::nullopt;
    const PlannedJob& j = plan.jobs[static_cast<size_t>(job)];
    if (j.copy) return std::nullopt;
    std::string album;
    if (j.part)
        for (const auto& [key, value] : j.part->tags)
            if (key == "album") album = value;
    if (album.empty())
        if (const std::optional<SourceTags> tags = ReadSourceTags(j.path)) album = tags->album;
    if (album.empty()) return std::nullopt;
    return AlbumTrack{plan.Output(j), album, job};
}

std::string FolderOfOutputs(const BatchPlan& plan) {
    std::string common;
    bool first = true;
    for (const PlannedJob& job : plan.jobs) {
        const std::string& folder = job.outputFolder;
        if (folder.empty()) continue;
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        // The longest front both share, cut back to a whole folder.
        size_t same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
        common = ExtractFilePath(common.substr(0, same));
    }
    return common;
}

void RecordSourceOf(const std::string& source, const std::string& output) {
    // A hard link is the source itself: a mark on it would be on the user's file.
    if (SameFile(source, output)) return;
    if (const std::optional<FileStamp> in = StampOf(source)) MarkSourceSize(output, in->size);
}

}  // namespace vk
