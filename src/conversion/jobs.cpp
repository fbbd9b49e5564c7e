#include "conversion/jobs.h"

#include <vector>

#include "conversion/batch.h"
#include "conversion/job_rules.h"
#include "filelist/file_list.h"
#include "main/main_window.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "settings/codecs.h"

namespace vk {

namespace {
// Everything the job grid gets, decided before any of it is written.
struct JobPlan {
    JobCommand command;
    std::string ext;
    struct Row {
        std::string path, subFolder, outputFolder, name;
        SettledOutput settled;
    };
    std::vector<Row> rows;
};

// Reads the inputs once: the selected codec row, the quality controls, every file row.
JobPlan PlanJobs() {
    TForm1& f = *Form1;
    const StringGrid& codecs = f.StringGrid1;
    const int k = f.spSkinComboBox1.ItemIndex();
    if (k < 0 || k >= codecs.RowCount())
        throw Error("List index out of bounds (" + IntToStr(k) + ")");
    JobSettings settings;
    settings.tool = Lower(codecs.Cell(CodecColumn::Tool, k));
    settings.templ = codecs.Cell(CodecColumn::Code, k);
    settings.ext = codecs.Cell(CodecColumn::Ext, k);
    settings.bitrate = f.spSkinTrackBar1.Value() * 16;
    settings.channels = f.spSkinButton1.Caption() == "Mono" ? 1 : 2;
    settings.appfolder = app.appfolder;
    JobPlan plan;
    plan.command = CommandFor(settings);
    plan.ext = settings.ext;

    const StringGrid& files = f.stringgrid2;
    const int fileCount = files.RowCount();
    std::vector<PlannedOutput> outputs;
    outputs.reserve(static_cast<size_t>(fileCount));
    plan.rows.reserve(static_cast<size_t>(fileCount));
    for (int j = 0; j < fileCount; ++j) {
        const std::string& path = files.Cell(FileColumn::Path, j);
        const std::string& name = files.Cell(FileColumn::Name, j);
        const JobPaths paths = PathsOf(path, files.Cell(FileColumn::Root, j), app.destfolder);
        plan.rows.push_back({path, paths.subFolder, paths.outputFolder, name, {}});
        outputs.push_back({path, paths.outputFolder, name, plan.ext});
    }
    // Two jobs never write one file, and no job writes over a listed file.
    const std::vector<SettledOutput> settled = SettleOutputs(outputs, FileIdentity);
    for (size_t i = 0; i < settled.size(); ++i) plan.rows[i].settled = settled[i];
    return plan;
}

std::string OutputName(const JobPlan& plan, const JobPlan::Row& row) {
    return NumberedName(row.name, row.settled.number, plan.ext);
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
}  // namespace

int ExistingOutputCount(int* jobs) {
    const JobPlan plan = PlanJobs();
    int existing = 0, writing = 0;
    for (const JobPlan::Row& row : plan.rows) {
        if (row.settled.ownSource) continue;
        ++writing;
        if (PathExists(row.outputFolder + OutputName(plan, row))) ++existing;
    }
    if (jobs) *jobs = writing;
    return existing;
}

void WriteJobGrid() {
    const JobPlan plan = PlanJobs();
    StringGrid& grid = Form1->convertgrid;
    EmptyJobGrid(grid);
    std::vector<bool>& kept = app.batch.existingskipped;
    kept.assign(plan.rows.size(), false);
    for (size_t j = 0; j < plan.rows.size(); ++j) {
        if (!grid.Cell(JobColumn::OutputName, grid.RowCount() - 1).empty())
            grid.SetRowCount(grid.RowCount() + 1);
        const int r = grid.RowCount() - 1;
        const JobPlan::Row& row = plan.rows[j];
        const std::string name = OutputName(plan, row);
        const std::string output = row.outputFolder + name;
        grid.SetCell(JobColumn::Number, r, RowNumberText(grid.RowCount()));
        grid.SetCell(JobColumn::OutputName, r, row.subFolder + name);
        grid.SetCell(JobColumn::OutputFolder, r, row.outputFolder);
        grid.SetCell(JobColumn::Source, r, row.path);
        grid.SetCell(JobColumn::Output, r, output);
        if (plan.command.known) {
            grid.SetCell(JobColumn::Head, r, CommandHead(plan.command, row.path));
            grid.SetCell(JobColumn::Args, r, plan.command.args);
            grid.SetCell(JobColumn::Tail, r, CommandTail(plan.command, output));
        }
        // The user chose to keep the files that are there already.
        if (app.existinganswer == ExistingAnswer::Skip && !row.settled.ownSource &&
            PathExists(output)) {
            kept[j] = true;
            grid.SetCell(JobColumn::OutputName, r,
                         ExistsMark + grid.Cell(JobColumn::OutputName, r));
            grid.SetRowColor(r, ExistsColor);
            grid.SetRowHint(r, ExistsHint);
        }
    }
}

void BuildJobs() {
    WriteJobGrid();
    RunJobs();
}

}  // namespace vk
