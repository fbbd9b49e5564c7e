// dcscript.exe WMCMD.vbs -input SRC [--verify] ARGS... -output OUT
// The script host of the WMA encoder: wmcmd.vbs names the switches, the encoding
// modes and the profiles (see its head); the encoding itself is done by ffmpeg.
// --verify decodes the written file once and holds its length against the source's
// before it takes the output's name.
// Prints "Encoded: N KB (P.P%) Elapsed: S s" progress lines.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "convert.h"
#include "engine.h"
#include "output_file.h"
#include "tag_limits.h"
#include "track.h"

using namespace vktools;

namespace {

// Turns a small script of statements plus a command line into one ffmpeg run. ReadScript fills a
// Script with lookup tables, and ReadSwitches uses its switch table to lay the command line's
// values over the script's defaults, so it must run second. Run then picks the profile, builds the
// ffmpeg arguments from it, and feeds the engine's output lines to a progress printer and an error
// collector until the conversion is finished. Complaints about the script or the switches end with
// exit code 2, before any engine is looked for.
struct Profile {
    int kbps = 0;
    int rate = 0;
    int channels = 0;
};

// Switch names, mode numbers and profile names are kept as written and matched case-sensitively;
// roles are lowercased on both sides, so "Option -input Input" and "Default INPUT x" meet at the
// key "input".
struct Script {
    std::map<std::string, std::string> roleOfSwitch;
    std::map<std::string, std::string> defaults;  // by role
    std::string encoder, container;
    std::map<std::string, std::string> modes;  // number -> name
    std::map<std::string, Profile> profiles;
};

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, stay
// as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Accepts a whole word that is a positive int. For "64k" stoi reads 64 but uses 2 of 3 characters,
// so it is refused; zero, negative, non-numeric and overflowing words are refused too. `*value`
// may already be overwritten when the result is false.
bool ToInt(const std::string& text, int* value) {
    try {
        size_t used = 0;
        *value = std::stoi(text, &used);
        return used == text.size() && *value > 0;
    } catch (...) {
        return false;
    }
}

// Reads the script; an empty result means success, otherwise the complaint.
std::string ReadScript(const std::string& path, Script* script) {
    std::string reason = CheckReadable(path);
    if (!reason.empty()) return "cannot read the script " + path + ": " + reason;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the script " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A quote starts a comment wherever it stands, even inside a word. Without one, find gives
        // npos and substr keeps the whole line.
        line = line.substr(0, line.find('\''));
        std::istringstream words(line);
        std::vector<std::string> w;
        // Splitting on whitespace also drops the "\r" that binary reading leaves at the end of a
        // CRLF line.
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        std::string where = path + " line " + std::to_string(number) + ": ";
        std::string statement = Lower(w[0]);
        // Fresh for each line: the profile condition below fills it field by field, and it is
        // stored only if all three numbers parse.
        Profile profile;
        if (statement == "option" && w.size() == 3) {
            // As with the other statements, a later one for the same key replaces the earlier.
            script->roleOfSwitch[w[1]] = Lower(w[2]);
        } else if (statement == "default" && w.size() == 3) {
            script->defaults[Lower(w[1])] = w[2];
        } else if (statement == "encoder" && w.size() == 3) {
            script->encoder = w[1];
            script->container = w[2];
        } else if (statement == "mode" && w.size() == 3) {
            script->modes[w[1]] = w[2];
        } else if (statement == "profile" && w.size() == 5 && ToInt(w[2], &profile.kbps) &&
                   ToInt(w[3], &profile.rate) && ToInt(w[4], &profile.channels)) {
            script->profiles[w[1]] = profile;
        } else {
            return where + "cannot read \"" + line + "\"";
        }
    }
    if (script->encoder.empty()) return path + ": no Encoder statement";
    return "";
}

// Reads the switches after the script into `values` by their roles, and the tool's own
// --verify; an empty result means success, otherwise the complaint.
std::string ReadSwitches(int argc, char** argv, const Script& script,
                         std::map<std::string, std::string>& values, bool& verify) {
    // Switches go in pairs from argv[2] on. In "-input a.wav --verify -output b.wma" i goes 2, 4,
    // then 5 past --verify, so the pairs stay aligned. A --verify standing where a value belongs
    // is taken as that value.
    for (int i = 2; i < argc; i += 2) {
        // The tool's own switch, which takes no value.
        while (i < argc && std::string(argv[i]) == "--verify") {
            verify = true;
            ++i;
        }
        // A trailing --verify leaves no switch to read.
        if (i >= argc) break;
        auto role = script.roleOfSwitch.find(argv[i]);
        if (role == script.roleOfSwitch.end()) return std::string("unknown option ") + argv[i];
        if (i + 1 >= argc) return std::string("the option ") + argv[i] + " needs a value";
        values[role->second] = argv[i + 1];
    }
    // A default from the script satisfies this as well as a switch does.
    for (const char* role : {"input", "output", "profile"})
        if (!values.count(role)) return std::string("no ") + role + " given";
    return "";
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        PrintError("usage: dcscript.exe WMCMD.vbs -input SOURCE [OPTIONS...] -output OUTPUT");
        return 2;
    }
    Script script;
    std::string complaint = ReadScript(argv[1], &script);
    if (!complaint.empty()) {
        PrintError(complaint);
        return 2;
    }
    std::map<std::string, std::string> values = script.defaults;  // by role
    bool verify = false;
    complaint = ReadSwitches(argc, argv, script, values, verify);
    if (!complaint.empty()) {
        PrintError(complaint);
        return 2;
    }
    std::string source = values["input"], output = values["output"];
    auto profile = script.profiles.find(values["profile"]);
    if (profile == script.profiles.end()) {
        PrintError("unknown profile " + values["profile"]);
        return 2;
    }
    if (values.count("mode") && !script.modes.count(values["mode"])) {
        PrintError("unsupported encoding mode " + values["mode"]);
        return 2;
    }

    auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
    if (!ffmpeg) return 1;
    auto ffprobe = RequireEngine("ffprobe", "ffmpeg");
    if (!ffprobe) return 1;
    if (!CheckPaths(source, output)) return 1;
    int exitCode = 0;
    std::optional<Probe> probed = ProbeSource(*ffprobe, *ffmpeg, source, exitCode);
    if (!probed) return exitCode;
    const Probe& probe = *probed;

    PrivateDir dir;
    OutputFile out;
    if (!PrepareOutput(output, dir, out)) return 1;
    const Profile& p = profile->second;
    EngineRun run;
    run.argv = {*ffmpeg};
    // Errors as before, and what was encoded, each line with its level prefix.
    for (auto& option : FfmpegQuietOptions("level+verbose")) run.argv.push_back(option);
    run.argv.insert(run.argv.end(),
                    {"-i", FfmpegUrl(source), "-vn", "-c:a", script.encoder, "-b:a",
                     std::to_string(p.kbps) + "k", "-ac", std::to_string(p.channels), "-ar",
                     std::to_string(p.rate), "-f", script.container});
    for (const std::string& option : ResamplerOptions(SampleRateOf(source)))
        run.argv.push_back(option);
    // What a WMA file cannot hold of the source's tags is left out, and named.
    for (const std::string& option : FitSourceTags(source, output, {}, "", false).options)
        run.argv.push_back(option);
    for (auto& option : StreamTagOptions(source)) run.argv.push_back(option);
    run.argv.push_back(FfmpegUrl(out.EnginePath()));
    run.inheritFds = {out.InheritFd()};

    double started = Now();
    double length = probe.seconds.value_or(0);
    auto elapsed = [started]() { return static_cast<long long>(Now() - started); };
    FfmpegProgress progress([&](long long bytes, double seconds) {
        PrintLine(EncodedLine(bytes, length > 0 ? seconds * 100 / length : 0, elapsed()));
    });
    ErrorTail errors(FfmpegUrl(source));
    EncodedAudio encoded;
    run.onLine = [&progress](const std::string& line) { progress.Line(line); };
    run.onErrLine = [&errors, &encoded](const std::string& line) {
        encoded.Line(line);
        if (std::optional<std::string> text = EngineErrorText(line)) errors.Add(*text);
    };
    if (Signals::Poll()) return Stopped(0, Signals::Stop());
    EngineResult result = RunEngine(run);
    if (result.started && result.status == 0 && !result.stopSignal)
        PrintLine(EncodedLine(progress.Bytes(), 100, elapsed()));
    double declared = DeclaredLength(source, probe.estimated ? 0 : length);
    return FinishConversion(
        result, "ffmpeg", source, out, errors, progress.Written(declared, &encoded), [&] {
            return verify ? CheckWritten(*ffmpeg, source, out, false, declared) : std::nullopt;
        });
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dcscript.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
