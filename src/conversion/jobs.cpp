#include "conversion/jobs.h"

#include <vector>

#include "conversion/batch.h"
#include "conversion/job_rules.h"
#include "main/main_window.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strutil.h"

namespace {
// One placeholder and its value; applied in order, first occurrence only.
struct Substitution {
    const char* placeholder;
    std::string value;
};

// How one tool kind is called: what stands before the arguments and after them.
struct ToolCall {
    std::string prefix;      // the quoted tool (and script)
    std::string inputPart;   // between the prefix and the quoted source
    std::string outputPart;  // between the arguments and the quoted output
};

// Each substitution is followed by a trim of the whole template, whether the
// placeholder occurred or not.
std::string Substitute(std::string text, const std::vector<Substitution>& subs) {
    for (const Substitution& s : subs) text = Trim(ReplaceFirst(text, s.placeholder, s.value));
    return text;
}

std::string Tool(const std::string& name) { return QuoteArgument(appfolder + "tools/" + name); }

// The rows' paths: the folder below the source root, rebuilt below the destination.
struct JobPaths {
    std::string subFolder;
    std::string outputFolder;
};

JobPaths PathsOf(const std::string& path, const std::string& sourceRoot) {
    const std::string dir = ExtractFilePath(path);
    return {ExtractFilePath(Trim(ReplaceFirst(dir, sourceRoot, ""))),
            ExtractFilePath(Trim(ReplaceFirst(dir, sourceRoot, destfolder)))};
}

void EmptyJobGrid(StringGrid& grid) {
    for (int col = 0; col < grid.ColCount(); ++col)
        for (int row = 0; row < grid.RowCount(); ++row) grid.SetCell(col, row, "");
    // Marks of an earlier batch go with its rows.
    for (int row = 0; row < grid.RowCount(); ++row) grid.SetRowColor(row, -1);
    grid.SetRowCount(1);
}
}  // namespace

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

namespace {
// Everything the job grid gets, decided before any of it is written.
struct JobPlan {
    bool known = false;  // a tool kind that builds a command
    ToolCall call;
    std::string args, ext;
    struct Row {
        std::string path, subFolder, outputFolder, name;
        SettledOutput settled;
    };
    std::vector<Row> rows;
};

JobPlan PlanJobs() {
    TForm1& f = *Form1;
    const StringGrid& codecs = f.StringGrid1;
    const int k = f.spSkinComboBox1.ItemIndex();
    if (k < 0 || k >= codecs.RowCount())
        throw Error("List index out of bounds (" + IntToStr(k) + ")");
    JobPlan plan;
    // Codec table columns: 1 tool kind, 2 argument template, 3 extension.
    const std::string tool = Lower(codecs.Cell(1, k));
    std::string args = codecs.Cell(2, k);
    plan.ext = codecs.Cell(3, k);
    const int bitrate = f.spSkinTrackBar1.Value() * 16;
    const int channels = f.spSkinButton1.Caption() == "Mono" ? 1 : 2;
    const std::string ac = channels == 1 ? "1" : "2";
    const std::string abr = IntToStr(bitrate);

    plan.known = true;
    if (tool == "mencoder") {
        plan.call = {Tool("dmencoder.exe"), " ", " -o "};
        args = Substitute(args, {{"$ac", ac}, {"$abr", abr}, {"$vol", "3"}, {"$vm1:", ""}});
    } else if (tool == "ffmpeg") {
        plan.call = {Tool("dffmpeg.exe"), " -i ", " "};
        args = Substitute(args, {{"$ac", ac}, {"$abr", abr}, {"$vol", "256"}, {"$vm2", ""}});
    } else if (tool == "wencoder") {
        plan.call = {Tool("dcscript.exe") + " " + Tool("wmcmd.vbs"), " -input ", " -output "};
        args = Substitute(args, {{"$abr", WencoderProfile(bitrate, channels)}, {"$vm3", "0"}});
    } else {
        plan.known = false;
    }
    plan.args = args;

    const StringGrid& files = f.stringgrid2;
    const int fileCount = files.RowCount();
    std::vector<PlannedOutput> outputs;
    outputs.reserve(static_cast<size_t>(fileCount));
    plan.rows.reserve(static_cast<size_t>(fileCount));
    for (int j = 0; j < fileCount; ++j) {
        const JobPaths paths = PathsOf(files.Cell(2, j), files.Cell(3, j));
        plan.rows.push_back({files.Cell(2, j), paths.subFolder, paths.outputFolder,
                             files.Cell(1, j), {}});
        outputs.push_back({files.Cell(2, j), paths.outputFolder, files.Cell(1, j), plan.ext});
    }
    // Two jobs never write one file, and no job writes over a listed file.
    const std::vector<SettledOutput> settled = SettleOutputs(outputs, FileIdentity);
    for (size_t i = 0; i < settled.size(); ++i) plan.rows[i].settled = settled[i];
    return plan;
}

std::string OutputName(const JobPlan& plan, const JobPlan::Row& row) {
    return NumberedName(row.name, row.settled.number, plan.ext);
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
    existingskipped.assign(plan.rows.size(), false);
    for (size_t j = 0; j < plan.rows.size(); ++j) {
        if (!grid.Cell(JobOutputName, grid.RowCount() - 1).empty())
            grid.SetRowCount(grid.RowCount() + 1);
        const int r = grid.RowCount() - 1;
        const JobPlan::Row& row = plan.rows[j];
        const std::string name = OutputName(plan, row);
        const std::string output = row.outputFolder + name;
        grid.SetCell(JobNumber, r, RowNumberText(grid.RowCount()));
        grid.SetCell(JobOutputName, r, row.subFolder + name);
        grid.SetCell(JobOutputFolder, r, row.outputFolder);
        grid.SetCell(JobSource, r, row.path);
        grid.SetCell(JobOutput, r, output);
        if (plan.known) {
            grid.SetCell(JobHead, r,
                         plan.call.prefix + plan.call.inputPart + QuoteArgument(row.path) + " ");
            grid.SetCell(JobArgs, r, plan.args);
            grid.SetCell(JobTail, r, plan.call.outputPart + QuoteArgument(output));
        }
        // The user chose to keep the files that are there already.
        if (existinganswer == ExistingAnswer::Skip && !row.settled.ownSource &&
            PathExists(output)) {
            existingskipped[j] = true;
            grid.SetCell(JobOutputName, r, ExistsMark + grid.Cell(JobOutputName, r));
            grid.SetRowColor(r, ExistsColor);
        }
    }
}

void BuildJobs() {
    WriteJobGrid();
    RunJobs();
}
