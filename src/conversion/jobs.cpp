#include "conversion/jobs.h"

#include <vector>

#include "conversion/batch.h"
#include "main/main_window.h"
#include "platform/command_line.h"
#include "platform/error.h"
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

void WriteJobGrid() {
    TForm1& f = *Form1;
    const StringGrid& codecs = f.StringGrid1;
    const int k = f.spSkinComboBox1.ItemIndex();
    if (k < 0 || k >= codecs.RowCount())
        throw Error("List index out of bounds (" + IntToStr(k) + ")");
    // Codec table columns: 1 tool kind, 2 argument template, 3 extension.
    const std::string tool = Lower(codecs.Cell(1, k));
    std::string args = codecs.Cell(2, k);
    const std::string ext = codecs.Cell(3, k);
    const int bitrate = f.spSkinTrackBar1.Value() * 16;
    const int channels = f.spSkinButton1.Caption() == "Mono" ? 1 : 2;
    const std::string ac = channels == 1 ? "1" : "2";
    const std::string abr = IntToStr(bitrate);

    ToolCall call;
    bool known = true;
    if (tool == "mencoder") {
        call = {Tool("dmencoder.exe"), " ", " -o "};
        args = Substitute(args, {{"$ac", ac}, {"$abr", abr}, {"$vol", "3"}, {"$vm1:", ""}});
    } else if (tool == "ffmpeg") {
        call = {Tool("dffmpeg.exe"), " -i ", " "};
        args = Substitute(args, {{"$ac", ac}, {"$abr", abr}, {"$vol", "256"}, {"$vm2", ""}});
    } else if (tool == "wencoder") {
        call = {Tool("dcscript.exe") + " " + Tool("wmcmd.vbs"), " -input ", " -output "};
        args = Substitute(args, {{"$abr", WencoderProfile(bitrate, channels)}, {"$vm3", "0"}});
    } else {
        known = false;
    }

    StringGrid& grid = f.convertgrid;
    const StringGrid& files = f.stringgrid2;
    EmptyJobGrid(grid);
    const int fileCount = files.RowCount();
    for (int j = 0; j < fileCount; ++j) {
        if (!grid.Cell(JobOutputName, grid.RowCount() - 1).empty())
            grid.SetRowCount(grid.RowCount() + 1);
        const int r = grid.RowCount() - 1;
        const std::string& name = files.Cell(1, j);
        const std::string& path = files.Cell(2, j);
        const JobPaths paths = PathsOf(path, files.Cell(3, j));
        const std::string output = paths.outputFolder + name + "." + ext;
        grid.SetCell(JobNumber, r, RowNumberText(grid.RowCount()));
        grid.SetCell(JobOutputName, r, paths.subFolder + name + "." + ext);
        grid.SetCell(JobOutputFolder, r, paths.outputFolder);
        grid.SetCell(JobSource, r, path);
        grid.SetCell(JobOutput, r, output);
        if (known) {
            grid.SetCell(JobHead, r, call.prefix + call.inputPart + QuoteArgument(path) + " ");
            grid.SetCell(JobArgs, r, args);
            grid.SetCell(JobTail, r, call.outputPart + QuoteArgument(output));
        }
    }
}

void BuildJobs() {
    WriteJobGrid();
    RunJobs();
}
