#include "cli/command_line_batch.h"

#include <algorithm>
#include <exception>

#include "cli/cli_rules.h"
#include "conversion/batch_engine.h"
#include "conversion/batch_rules.h"
#include "conversion/job_plan.h"
#include "conversion/made_folders.h"
#include "conversion/sound_rules.h"
#include "filelist/music_finder.h"
#include "filelist/music_rules.h"
#include "filelist/source_tags.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "settings/codec_files.h"
#include "settings/quality_rules.h"
#include "settings/settings_rules.h"
#include "toolproc/output_rules.h"

namespace vk {

namespace {
// The live line is redrawn at most this often.
constexpr int64_t kRedrawMs = 200;

void Say(int fd, const std::string& text) { WriteOut(fd, text); }

// A usage error: one line, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings file's values, as the window reads them.
StoredSettings SavedSettings() {
    const std::string folder = ConfigFolderPath();
    if (folder.empty()) return {};
    const std::string path = IncludeTrailingSlash(folder) + SettingsFileName;
    if (!RegularFileExists(path)) return {};
    TextLines lines;
    lines.SetText(AdjustLineBreaks(ReadFileBytes(path)));
    return ReadStoredSettings(lines.Lines());
}

struct Choice {
    CodecDefinition format;
    int step = DefaultQualityStep;
    std::string channels = DefaultChannels;
    std::string dest;
    int jobs = 0;
};

Choice Choose(const ConvertOptions& o, const std::vector<CodecDefinition>& formats) {
    std::vector<std::string> names;
    for (const CodecDefinition& f : formats) names.push_back(f.name);
    Choice c;
    int format = PreselectedFormat(names);
    if (o.useSettings) {
        const StoredSettings saved = SavedSettings();
        auto number = [](const std::optional<std::string>& text) -> std::optional<int> {
            try {
                if (text) return StrToInt(*text);
            } catch (const Error&) {
            }
            return std::nullopt;
        };
        const auto index = number(saved[static_cast<size_t>(SettingKey::Codec)]);
        if (index && *index >= 0 && *index < static_cast<int>(formats.size())) format = *index;
        if (const auto step = number(saved[static_cast<size_t>(SettingKey::Audio)]))
            c.step = std::clamp(*step, 2, 12);
        if (const auto& mode = saved[static_cast<size_t>(SettingKey::AMode)]) c.channels = *mode;
        if (const auto& dest = saved[static_cast<size_t>(SettingKey::Destination)]) c.dest = *dest;
        if (const auto jobs = number(saved[static_cast<size_t>(SettingKey::Jobs)]))
            c.jobs = std::max(1, *jobs);
    }
    if (o.format) {
        format = -1;
        for (size_t i = 0; i < formats.size(); ++i)
            if (SameText(formats[i].name, *o.format)) format = static_cast<int>(i);
        if (format < 0) throw UsageError(UnknownFormatText(*o.format, names));
    }
    if (format < 0) throw UsageError("no output format: give one with --format");
    c.format = formats[static_cast<size_t>(format)];
    if (o.step) c.step = *o.step;
    if (o.mono) c.channels = *o.mono ? "Mono" : "Stereo";
    // The window's rules: low bitrates are mono, high ones stereo, Ogg always stereo.
    c.channels = ChannelCaptionForStep(c.step, c.channels);
    if (IsOggFormat(c.format.name)) c.channels = "Stereo";
    const std::string notice = ChannelNotice(o.mono, c.channels, c.step, c.format.name);
    if (!notice.empty()) Say(kStandardError, "varnalo-kesh: " + notice + "\n");
    if (o.dest) c.dest = *o.dest;
    if (c.dest.empty()) {
        const std::string documents = DocumentsFolderPath();
        if (documents.empty()) throw Error("Could not determine My Documents path");
        c.dest = IncludeTrailingSlash(documents) + DestinationFolderName;
    }
    c.dest = IncludeTrailingSlash(AbsolutePath(c.dest));
    if (const std::string problem = DestinationProblem(c.dest); !problem.empty())
        throw UsageError(problem);
    if (o.jobs) c.jobs = *o.jobs;
    return c;
}

// The listed files: each file as a file add takes it, each folder as a folder add (the
// destination folder is not scanned when it lies inside).
std::vector<PlanFile> ListFiles(const std::vector<std::string>& paths, const std::string& dest) {
    for (const std::string& path : paths) {
        if (!PathExists(path)) throw UsageError("no such file or folder: " + path);
        if (!DirectoryExists(path) && !RegularFileExists(path))
            throw UsageError(path + " is not a regular file (a pipe, socket or device)");
    }
    std::vector<PlanFile> files;
    for (const std::string& given : paths) {
        const std::string path = AbsolutePath(given);
        if (DirectoryExists(path)) {
            const std::string root = IncludeTrailingSlash(path);
            for (std::string& music : FindMusicFiles(root, dest)) {
                std::string name = DisplayNameOf(music);
                files.push_back({std::move(name), std::move(music), root});
            }
        } else {
            files.push_back({DisplayNameOf(path), path, ExtractFilePath(path)});
        }
    }
    return files;
}

class Batch {
public:
    Batch(const BatchPlan& plan, const std::string& dest, int atOnce, ExistingAnswer existing)
        : plan_(plan),
          made_(dest),
          existing_(existing),
          progress_(static_cast<int>(plan.jobs.size())),
          live_(IsTerminal(kStandardError)),
          engine_(atOnce, Hooks()) {}

    int Run() {
        started_ = MonotonicMs();
        OnTerminationSignals([this](int) {
            tally_.interrupted = true;
            engine_.TerminateAll();
        });
        engine_.Run(static_cast<int>(plan_.jobs.size()));
        if (!tally_.interrupted) AlbumSteps();
        made_.RemoveEmpty();
        const int handled = tally_.converted + tally_.failed + tally_.kept;
        tally_.notStarted = static_cast<int>(plan_.jobs.size()) - handled;
        if (live_) Say(kStandardError, "\r\x1b[K");
        Say(kStandardError, SummaryLine(tally_, Elapsed()) + "\n");
        const int code = ExitCodeOf(tally_);
        return albumFailed_ && code == ExitAllConverted ? ExitSomeFailed : code;
    }

private:
    BatchEngine::Hooks Hooks() {
        BatchEngine::Hooks h;
        h.prepare = [this](int job) { return Prepare(job); };
        h.commandLine = [this](int job) { return plan_.CommandLine(Job(job)); };
        h.started = [this](int job) {
            progress_.Started(job);
            Redraw(true);
        };
        h.read = [this](int job, const std::string& line) {
            progress_.Read(job, ParseToolLine(line));
            Redraw(false);
        };
        h.ended = [this](int job, const RunEnd& end) {
            const JobOutcome outcome = OutcomeOf(end);
            // A tool ended by the stop is no failure of its file, nor done.
            if (outcome == JobOutcome::Skipped) {
                progress_.Stopped(job);
                return Redraw(true);
            }
            progress_.Ended(job);
            Report(job, outcome == JobOutcome::Done ? FileResult::Converted : FileResult::Failed,
                   FailureHint(end));
        };
        h.stopped = [this] { return tally_.interrupted; };
        return h;
    }

    const PlannedJob& Job(int job) const { return plan_.jobs[static_cast<size_t>(job)]; }

    // Album gain needs every track of the album written: one tool run per album, after
    // the jobs. A failed album step fails the batch, its files stay as converted.
    void AlbumSteps() {
        if (!plan_.albumGain) return;
        const std::vector<std::vector<std::string>> albums = AlbumsOf(albumTracks_);
        BatchEngine::Hooks h;
        h.prepare = [](int) { return true; };
        h.commandLine = [&](int album) {
            return AlbumGainCommand(plan_.appfolder, albums[static_cast<size_t>(album)]);
        };
        h.started = [](int) {};
        h.read = [](int, const std::string&) {};
        h.ended = [&](int album, const RunEnd& end) {
            if (end.exitCode == 0) return;
            albumFailed_ = true;
            Say(kStandardError, albums[static_cast<size_t>(album)].front() +
                                    ": album gain failed: " + end.lastLine + "\n");
        };
        h.stopped = [this] { return tally_.interrupted; };
        BatchEngine(1, h).Run(static_cast<int>(albums.size()));
    }

    bool Prepare(int job) {
        const PlannedJob& j = Job(job);
        if (j.settled.ownSource) {
            Report(job, FileResult::Failed, "the output would be the source file itself");
            return false;
        }
        const std::string output = plan_.Output(j);
        if (j.settled.listedOutput || (existing_ == ExistingAnswer::Skip && PathExists(output))) {
            Report(job, FileResult::Kept, "");
            return false;
        }
        if (const int error = made_.Make(j.outputFolder); error != 0) {
            Report(job, FileResult::Failed,
                   "cannot create the folder " + j.outputFolder + ": " + SystemErrorText(error));
            return false;
        }
        return true;
    }

    void Report(int job, FileResult result, const std::string& reason) {
        progress_.Ended(job);
        if (result == FileResult::Converted) ++tally_.converted;
        if (result == FileResult::Converted && plan_.albumGain)
            if (const auto tags = ReadSourceTags(Job(job).path))
                albumTracks_.push_back({plan_.Output(Job(job)), tags->album});
        if (result == FileResult::Failed) ++tally_.failed;
        if (result == FileResult::Kept) ++tally_.kept;
        const std::string line = ResultLine(Job(job).path, result, reason);
        if (!live_) {
            Say(kStandardError, line + "\n");
        } else if (result == FileResult::Failed) {
            // A failure stays above the live line.
            Say(kStandardError, "\r\x1b[K" + line + "\n");
        }
        Redraw(true);
    }

    double Elapsed() const { return static_cast<double>(MonotonicMs() - started_) / 1000.0; }

    void Redraw(bool always) {
        if (!live_) return;
        const int64_t now = MonotonicMs();
        if (!always && now - drawnAt_ < kRedrawMs) return;
        drawnAt_ = now;
        std::vector<std::string> running;
        for (int job : engine_.Running())
            running.push_back(EscapeControls(ExtractFileName(Job(job).path)));
        const int max = progress_.Max();
        const int percent = max > 0 ? static_cast<int>(100LL * progress_.Value() / max) : 0;
        Say(kStandardError, "\r" +
                                ProgressLine(progress_.EndedCount(), progress_.Jobs(), percent,
                                             Elapsed(), progress_.SecondsLeft(Elapsed()), running,
                                             TerminalWidth(kStandardError)) +
                                "\x1b[K");
    }

    const BatchPlan& plan_;
    MadeFolders made_;
    const ExistingAnswer existing_;
    BatchProgress progress_;
    const bool live_;
    BatchEngine engine_;
    Tally tally_;
    std::vector<AlbumTrack> albumTracks_;
    bool albumFailed_ = false;
    int64_t started_ = 0;
    int64_t drawnAt_ = -kRedrawMs;
};
}  // namespace

bool WantsCommandLineBatch(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--convert" || a == "--list-formats") return true;
    }
    return false;
}

int RunCommandLineBatch(int argc, char** argv, const std::vector<std::string>& args) {
    const ParsedConvert parsed = ParseConvertOptions(args);
    if (!parsed.error.empty()) {
        Say(kStandardError, "varnalo-kesh: " + parsed.error + "\n");
        return ExitUsage;
    }
    const ConvertOptions& o = parsed.options;
    if (o.help) {
        Say(kStandardOutput, ConvertUsage());
        return ExitAllConverted;
    }
    // Errors of the tools' runners and of this program go to standard error.
    SetMessageBoxHook([](const std::string&, const std::string& text) {
        Say(kStandardError, "varnalo-kesh: " + text + "\n");
    });
    try {
        ConsoleApplication application(argc, argv);
        const std::string appfolder = ExecutableFolder();
        const std::vector<CodecDefinition> formats = ReadCodecDefinitions(appfolder + "codecs");
        if (o.listFormats) {
            for (const CodecDefinition& f : formats) Say(kStandardOutput, f.name + "\n");
            return ExitAllConverted;
        }
        const Choice choice = Choose(o, formats);
        BatchInputs in;
        in.codec = choice.format;
        in.bitrate = BitrateOf(choice.step);
        in.channels = choice.channels == "Mono" ? 1 : 2;
        in.appfolder = appfolder;
        in.destfolder = choice.dest;
        in.files = ListFiles(o.paths, choice.dest);
        const BatchPlan plan = PlanBatch(in);
        if (!plan.command.known) throw Error(NoToolReason(choice.format.name));
        return Batch(plan, choice.dest, JobsAtOnce(choice.jobs, UsableProcessors()), o.existing)
            .Run();
    } catch (const UsageError& e) {
        Say(kStandardError, std::string("varnalo-kesh: ") + e.what() + "\n");
        return ExitUsage;
    } catch (const std::exception& e) {
        Say(kStandardError, std::string("varnalo-kesh: ") + e.what() + "\n");
        return ExitSomeFailed;
    }
}

}  // namespace vk
