#include "conversion/job_plan.h"

#include "conversion/name_template_rules.h"
#include "filelist/source_tags.h"
#include "platform/posix/error.h"
#include "platform/posix/file_stamp.h"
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
    return CommandHead(command, job.path) + (job.part ? PartSwitches(*job.part) : "") +
           command.args + CommandTail(command, Output(job));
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
    plan.ext = settings.ext;

    std::vector<PlannedOutput> outputs;
    outputs.reserve(in.files.size());
    plan.jobs.reserve(in.files.size());
    std::optional<NameTemplate> names;
    if (!in.options.nameTemplate.empty()) {
        ParsedNameTemplate parsed = ParseNameTemplate(in.options.nameTemplate);
        if (!parsed.error.empty()) throw Error(parsed.error);
        names = std::move(parsed.name);
    }
    for (const PlanFile& file : in.files) {
        JobPaths paths = PathsOf(file.path, file.root, in.destfolder);
        std::string name = file.name;
        if (names) {
            // Names from tags: the tags are read only when the template uses them.
            const TemplatedName t = ExpandNameTemplate(
                *names, names->NeedsTags() ? ReadSourceTags(file.path) : std::nullopt, file.name,
                paths.subFolder);
            paths = {t.folder, in.destfolder + t.folder};
            name = t.name;
        }
        outputs.push_back({file.path, paths.outputFolder, name, plan.ext,
                           file.part ? IntToStr(file.part->start) : std::string()});
        plan.jobs.push_back({file.path,
                             std::move(paths.subFolder),
                             std::move(paths.outputFolder),
                             std::move(name),
                             {},
                             file.part});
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

void RecordSourceOf(const std::string& source, const std::string& output) {
    if (const std::optional<FileStamp> in = StampOf(source)) MarkSourceSize(output, in->size);
}

}  // namespace vk
