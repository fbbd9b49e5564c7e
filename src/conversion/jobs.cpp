#include "conversion/jobs.h"

#include <memory>
#include <set>
#include <vector>

#include "conversion/batch.h"
#include "conversion/batch_run.h"
#include "conversion/batch_window.h"
#include "conversion/job_plan.h"
#include "conversion/job_rules.h"
#include "conversion/mirror_run.h"
#include "filelist/cue_rules.h"
#include "filelist/file_list.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "settings/codecs.h"
#include "settings/quality_rules.h"
#include "settings/window_options.h"

namespace vk {

namespace {
std::shared_ptr<const BatchPlan> jobGridPlan;

// Reads the inputs once: the selected codec row, the quality controls, every file row.
BatchPlan PlanJobs() {
    const BatchWindow& f = TheBatchWindow();
    const StringGrid& codecs = f.StringGrid1;
    const int k = f.spSkinComboBox1.ItemIndex();
    if (k < 0 || k >= codecs.RowCount())
        throw Error("List index out of bounds (" + IntToStr(k) + ")");
    BatchInputs in;
    in.codec.tool = codecs.Cell(CodecColumn::Tool, k);
    in.codec.code = codecs.Cell(CodecColumn::Code, k);
    in.codec.ext = codecs.Cell(CodecColumn::Ext, k);
    in.codec.vbr = codecs.Cell(CodecColumn::Vbr, k);
    in.codec.engine = codecs.Cell(CodecColumn::Engine, k);
    in.bitrate = f.spSkinTrackBar1.Value() * 16;
    // A lossless format keeps each file's own channels.
    in.channels = JobChannels(in.codec, f.spSkinButton1.Caption());
    in.appfolder = f.appfolder;
    in.destfolder = f.destfolder;
    in.options = WindowOptions().options;
    const StringGrid& files = f.stringgrid2;
    const int fileCount = files.RowCount();
    in.files.reserve(static_cast<size_t>(fileCount));
    for (int j = 0; j < fileCount; ++j)
        in.files.push_back({files.Cell(FileColumn::Name, j), files.Cell(FileColumn::Path, j),
                            files.Cell(FileColumn::Root, j),
                            PartOfText(files.Cell(FileColumn::Part, j))});
    return PlanBatch(in);
}

void EmptyJobGrid(StringGrid& grid) {
    for (int col = 0; col < grid.ColCount(); ++col)
        for (int row = 0; row < grid.RowCount(); ++row) grid.SetCell(col, row, "");
    // Marks of an earlier batch go with its rows.
    for (int row = 0; row < grid.RowCount(); ++row) {
        grid.SetRowColor(row, -1);
        grid.SetRowHint(row, "");
    }
    grid.SetRowCount(1);
}

// A mirror of the destination over the folders the files were added from; it holds on
// to the job grid's plan.
std::unique_ptr<MirrorRun> mirrorRun;

void PlanMirrorOf(const BatchWindow& w, const BatchPlan& plan, const BatchOptions& options) {
    mirrorRun.reset();
    if (!Mirrors(options)) return;
    const StringGrid& files = w.stringgrid2;
    std::set<std::string> roots;
    for (int j = 0; j < files.RowCount(); ++j)
        if (const std::string root = files.Cell(FileColumn::Root, j); !root.empty())
            roots.insert(root);
    mirrorRun = std::make_unique<MirrorRun>(plan, w.destfolder,
                                            std::vector<std::string>(roots.begin(), roots.end()),
                                            MirrorSettingsFor(options));
    mirrorRun->Plan();
}
}  // namespace

std::shared_ptr<const BatchPlan> JobGridPlan() { return jobGridPlan; }

MirrorRun* BatchMirror() { return mirrorRun.get(); }

int ExistingOutputCount(int* jobs) { return ExistingOutputs(PlanJobs(), jobs); }

void WriteJobGrid() {
    const std::shared_ptr<const BatchPlan> planned = std::make_shared<const BatchPlan>(PlanJobs());
    const BatchPlan& plan = *planned;
    BatchWindow& w = TheBatchWindow();
    StringGrid& grid = w.convertgrid;
    EmptyJobGrid(grid);
    mirrorRun.reset();  // it looks at the plan it was made for
    jobGridPlan = planned;
    PlanMirrorOf(w, plan, WindowOptions().options);
    const MirrorRun* mirror = BatchMirror();
    w.batch.format = w.StringGrid1.Cell(CodecColumn::Name, w.spSkinComboBox1.ItemIndex());
    for (size_t j = 0; j < plan.jobs.size(); ++j) {
        if (!grid.Cell(JobColumn::OutputName, grid.RowCount() - 1).empty())
            grid.SetRowCount(grid.RowCount() + 1);
        const int r = grid.RowCount() - 1;
        const PlannedJob& row = plan.jobs[j];
        const std::string name = plan.OutputName(row);
        const std::string output = plan.Output(row);
        grid.SetCell(JobColumn::Number, r, RowNumberText(grid.RowCount()));
        grid.SetCell(JobColumn::OutputName, r, row.subFolder + name);
        grid.SetCell(JobColumn::OutputFolder, r, row.outputFolder);
        grid.SetCell(JobColumn::Source, r, row.path);
        grid.SetCell(JobColumn::Output, r, output);
        if (plan.command.known) {
            grid.SetCell(JobColumn::Head, r, plan.Head(row));
            grid.SetCell(JobColumn::Args, r, plan.Args(row));
            grid.SetCell(JobColumn::Tail, r, plan.Tail(row));
        }
        // The user chose to keep the files that are there already (or those whose
        // source has not changed since); a listed file is kept whatever the answer.
        // A mirror's own output of the source as it is, or one a move brings, is kept
        // too; one of another source in its place is converted over.
        const int i = static_cast<int>(j);
        const bool moved = mirror && mirror->Moved(i);
        if (KeepsOutput(w.existinganswer, plan, i, mirror)) {
            grid.SetCell(JobColumn::OutputName, r,
                         (moved ? MovedMark : ExistsMark) + grid.Cell(JobColumn::OutputName, r));
            grid.SetRowColor(r, ExistsColor);
            grid.SetRowHint(r, moved ? MovedHint : ExistsHint);
        }
    }
}

void BuildJobs() {
    // An error thrown here leaves before RunJobs, so no batch starts on the rows of an earlier
    // one.
    WriteJobGrid();
    RunJobs();
}

}  // namespace vk
