#include "conversion/job_plan.h"

#include "conversion/sound_rules.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

std::string BatchPlan::OutputName(const PlannedJob& job) const {
    return NumberedName(job.name, job.settled.number, ext);
}

std::string BatchPlan::Output(const PlannedJob& job) const {
    return job.outputFolder + OutputName(job);
}

std::string BatchPlan::CommandLine(const PlannedJob& job) const {
    if (!command.known) return "";
    return CommandHead(command, job.path) + command.args + CommandTail(command, Output(job));
}

BatchPlan PlanBatch(const BatchInputs& in) {
    JobSettings settings;
    settings.tool = Lower(in.codec.tool);
    settings.templ = in.codec.code;
    settings.ext = in.codec.ext;
    settings.bitrate = in.bitrate;
    settings.channels = in.channels;
    settings.appfolder = in.appfolder;
    BatchPlan plan;
    plan.command = CommandFor(settings);
    // The tool that runs ffmpeg takes the cap and the gains as switches of its own.
    if (settings.tool == "ffmpeg") {
        plan.command.args += SoundSwitches(in.options, in.codec.code);
        plan.albumGain = in.options.replayGain == ReplayGainMode::Album;
    }
    plan.appfolder = in.appfolder;
    plan.ext = settings.ext;

    std::vector<PlannedOutput> outputs;
    outputs.reserve(in.files.size());
    plan.jobs.reserve(in.files.size());
    for (const PlanFile& file : in.files) {
        const JobPaths paths = PathsOf(file.path, file.root, in.destfolder);
        plan.jobs.push_back({file.path, paths.subFolder, paths.outputFolder, file.name, {}});
        outputs.push_back({file.path, paths.outputFolder, file.name, plan.ext});
    }
    // Two jobs never write one file, and no job writes over a listed file. A file
    // listed twice, or written by another job, is no job of its own.
    const std::vector<SettledOutput> settled = SettleOutputs(outputs, FileIdentity);
    size_t kept = 0;
    for (size_t i = 0; i < settled.size(); ++i) {
        if (settled[i].passedOver) continue;
        if (kept != i) plan.jobs[kept] = std::move(plan.jobs[i]);
        plan.jobs[kept++].settled = settled[i];
    }
    plan.jobs.resize(kept);
    return plan;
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

}  // namespace vk
