// A batch planned from its inputs, without the window: each job's paths, its output
// name settled over the whole batch, and its command line. The window's job builder and
// the command-line batch both plan with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/copy_rules.h"
#include "conversion/job_rules.h"
#include "conversion/sound_rules.h"
#include "filelist/cue_rules.h"
#include "library/portable_names_rules.h"
#include "platform/posix/files.h"
#include "settings/codec_rules.h"
#include "settings/options_rules.h"

namespace vk {

// One listed file: its display name, path and source root; for a track of a CUE
// sheet, its part of the file and its tags.
struct PlanFile {
    std::string name, path, root;
    std::optional<TrackPart> part = std::nullopt;
};

struct BatchInputs {
    CodecDefinition codec;
    int bitrate = 128;
    int channels = 2;        // 1, 2, or SourceChannels (0): each source keeps its own
    std::string appfolder;   // ending in '/'
    std::string destfolder;  // ending in '/'
    std::vector<PlanFile> files;
    BatchOptions options;  // the defaults: a batch as it always was
    // The batch updates existing outputs: the plan reads the source size each existing
    // output records when it looks at it.
    bool readsSourceMarks = false;
    // The destination's kind of file system as far as names go; unset: read from the
    // mount table.
    std::optional<PlayerFileSystem> destFileSystem = std::nullopt;
};

// How a written output is checked: not at all, by its decoded length against the
// source's, or sample by sample (lossless from lossless).
enum class VerifyMode { None, Length, SampleExact };

struct PlannedJob {
    std::string path, subFolder, outputFolder, name;
    SettledOutput settled;
    std::optional<TrackPart> part = std::nullopt;
    bool copy = false;  // the source's bytes become the output
    VerifyMode verify = VerifyMode::None;
    std::string args;  // the job's own arguments (a lower bitrate); empty: the plan's
    // What the plan saw of the source and of the settled output when it told the
    // files apart.
    SeenFile seenSource = {}, seenOutput = {};
    // The output's extension where it is not the format's: a copy of a lossy source keeps
    // its own. Empty: the format's.
    std::string ext = {};
};

struct BatchPlan {
    JobCommand command;
    std::string ext;
    std::vector<PlannedJob> jobs;
    // After the jobs, each album's outputs get their album gain (see AlbumsOf).
    bool albumGain = false;
    std::string appfolder;

    std::string OutputName(const PlannedJob& job) const;   // "name (2).ext"
    std::string ExtOf(const PlannedJob& job) const;        // the job's own, else the format's
    std::string Output(const PlannedJob& job) const;       // folder + name
    std::string CommandLine(const PlannedJob& job) const;  // empty for an unknown tool
    // The command line in three parts: Head(job) + Args(job) + Tail(job).
    std::string Head(const PlannedJob& job) const;
    std::string Args(const PlannedJob& job) const;
    std::string Tail(const PlannedJob& job) const;

    JobCommand copyCommand;          // the tool that copies a source as it is
    LinkMode link = LinkMode::Copy;  // how a copy is put at its output

    // What the outputs are written as: the codec, the batch's bitrate and channels.
    TargetCodec target;
    int bitrate = 0;
    int channels = 2;
    // The destination is a player's file system (names follow its rules; FAT holds
    // no file of 4 GiB), or the names were asked to be portable.
    PlayerFileSystem destFileSystem = PlayerFileSystem::None;
    bool portableNames = false;
};

// The destination's kind of file system, from the mount table.
PlayerFileSystem DestinationFileSystem(const std::string& destfolder);

// Why a job's output cannot be written where it goes: on FAT, an output of 4 GiB or
// more (about: its source's length at the bitrate, or a copy's size). Empty when it
// can; the source is read only on FAT.
std::string OutputSizeProblem(const BatchPlan& plan, const PlannedJob& job);

// Reads the files on disk to tell them apart (same file through another name), their
// tags when a name template uses them, and the sources' audio properties when the
// options copy or verify. Rows passed over (see SettleOutputs) get no job. A name
// template that does not read raises its error.
BatchPlan PlanBatch(const BatchInputs& inputs);

// How many planned outputs exist already (and are no listed file), and in `writing` how
// many files the batch would write (listed outputs are kept and not counted).
int ExistingOutputs(const BatchPlan& plan, int* writing = nullptr);

// Whether a job's output that may exist already is kept rather than written, for the
// answer: Skip keeps any existing output, Update one that is up to date with its source
// (OutputUpToDate), Replace none.
bool KeepsExistingOutput(ExistingAnswer answer, const std::string& source,
                         const std::string& output);
// The same for a planned job, from what the plan saw where it saw enough.
bool KeepsExistingOutput(ExistingAnswer answer, const BatchPlan& plan, const PlannedJob& job);
// Whether the job's output is kept as it is, without a run: a listed file that is its
// own output, or an existing output the answer keeps (never a job's own source).
bool KeepsOutput(ExistingAnswer answer, const BatchPlan& plan, const PlannedJob& job);
// The source's size and time as the plan saw them; nothing when it is gone.
std::optional<FileStamp> SourceStampOf(const PlannedJob& job);
// A converted job's place in the album step (AlbumsOf): its output and the album tag the
// output carries, a CUE track's own or else its source's. Nothing without album gain,
// for a copy (it gets no gain) or for an output without an album tag.
std::optional<AlbumTrack> AlbumTrackOf(const BatchPlan& plan, int job);

// The deepest folder that holds every job's output folder ("/" at the least; empty for a
// plan without jobs): where outputs placed beside their sources are to be seen together.
std::string FolderOfOutputs(const BatchPlan& plan);

// After a job wrote its output: records the source's size on it, for a later update.
void RecordSourceOf(const std::string& source, const std::string& output);

}  // namespace vk
