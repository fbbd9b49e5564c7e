// dffmpeg.exe --serve: jobs given one after another to one process come out as they do
// from a process each (codes, lines, decoded audio, tags), a failing job fails alone,
// a stop ends the worker with the code a job's own process would have, and the worker
// does not grow from job to job.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/posix/command_line.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

const std::string kEndHead = std::string(1, '\x1e') + "job-end ";

std::string Record(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) line += (line.empty() ? "" : " ") + vk::QuoteArgument(arg);
    return line + '\0';
}

// The worker's mark from its first line; empty when the line is not its greeting.
std::string MarkOf(const std::string& output) {
    const std::string head = std::string(1, '\x1e') + "serve ";
    if (output.compare(0, head.size(), head) != 0) return "";
    return output.substr(head.size(), output.find('\n') - head.size());
}

struct ServedJob {
    int code = -1;
    std::string output;
};

// The jobs' outputs and codes, split at the end lines.
std::vector<ServedJob> SplitJobs(const std::string& output, const std::string& mark) {
    std::vector<ServedJob> jobs;
    size_t at = output.find('\n') + 1;
    const std::string head = kEndHead + mark + " ";
    for (size_t end = output.find(head, at); end != std::string::npos;
         end = output.find(head, at)) {
        const size_t lineEnd = output.find('\n', end);
        ServedJob job;
        job.output = output.substr(at, end - at);
        job.code = std::atoi(output.substr(end + head.size(), lineEnd - end - head.size()).c_str());
        jobs.push_back(job);
        at = lineEnd + 1;
    }
    return jobs;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string MakeClip(const TempDir& temp, const std::string& name,
                     const std::vector<std::string>& encode, double seconds = 1.3) {
    const std::string path = temp / name;
    std::vector<std::string> args = {
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:duration=" + std::to_string(seconds) + ":sample_rate=44100",
        "-metadata",
        "title=Clip " + name,
        "-metadata",
        "artist=The Artist"};
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(path);
    Ffmpeg(args);
    return path;
}

TEST(ToolServe, JobsComeOutAsFromAProcessEach) {
    TempDir temp;
    const std::string wav = MakeClip(temp, "plain.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
    const std::string flac =
        MakeClip(temp, "deep.flac", {"-ac", "2", "-c:a", "flac", "-sample_fmt", "s32"});
    const std::string mp3 = MakeClip(temp, "song.mp3", {"-ac", "2", "-c:a", "libmp3lame"});
    const std::string ogg = MakeClip(temp, "song.ogg", {"-ac", "1", "-c:a", "libvorbis"});
    const std::string surround = MakeClip(temp, "surround.wav", {"-ac", "6", "-c:a", "pcm_s16le"});
    // A WAV cut to its header: audio that cannot be read, a failure (not a file that
    // holds no audio at all, which has its own status).
    const std::string bad = temp / "bad.wav";
    WriteFile(bad, ReadFile(wav).substr(0, 44));
    const struct {
        std::string source, format;
        bool mono;
        std::vector<std::string> switches;  // the tool's own, before the options
        bool viaFfmpeg;                     // the in-process engine declines it
    } jobs[] = {
        {wav, "Ogg Vorbis", false, {}, false},
        {wav, "MP3", true, {}, false},
        {flac, "FLAC", false, {"--verify-exact"}, false},
        {bad, "MP3", false, {}, false},
        {mp3, "Opus", true, {}, false},
        {surround, "MP3", false, {}, true},
        {ogg, "Ogg Vorbis", true, {"--verify"}, false},
        {wav, "WAV", false, {}, false},
        {wav, "Ogg Vorbis", false, {}, false},
    };
    const std::string fresh = temp / "fresh", served = temp / "served";
    MakeDirs(fresh);
    MakeDirs(served);
    std::vector<std::vector<std::string>> commands;
    std::string records;
    for (size_t i = 0; i < std::size(jobs); ++i) {
        const CodecDef codec = LoadCodec(jobs[i].format);
        const std::string name = "/" + std::to_string(i) + "." + codec.ext;
        std::vector<std::string> argv =
            JobCommand(codec, 8, jobs[i].mono, jobs[i].source, fresh + name);
        argv.insert(argv.begin() + 3, jobs[i].switches.begin(), jobs[i].switches.end());
        commands.push_back(argv);
        argv.back() = served + name;
        records += Record(argv);
    }

    ToolProcess worker({ToolPath("dffmpeg.exe"), "--serve"});
    worker.WriteStdin(records);
    worker.CloseStdin();
    ASSERT_EQ(worker.Wait(120s), 0) << worker.Output();
    const std::string mark = MarkOf(worker.Output());
    ASSERT_GE(mark.size(), 16u) << worker.Output();
    const std::vector<ServedJob> results = SplitJobs(worker.Output(), mark);
    ASSERT_EQ(results.size(), std::size(jobs)) << worker.Output();

    for (size_t i = 0; i < std::size(jobs); ++i) {
        SCOPED_TRACE("job " + std::to_string(i) + ": " + jobs[i].format + " from " +
                     jobs[i].source);
        ToolProcess own(commands[i]);
        const int code = own.Wait(60s);
        std::string lines = results[i].output;
        Replace(lines, served, fresh);
        EXPECT_EQ(results[i].code, code);
        if (jobs[i].viaFfmpeg) {
            // ffmpeg's progress comes by the clock: the length and the end agree.
            EXPECT_EQ(lines.substr(0, lines.find('\n')),
                      own.Output().substr(0, own.Output().find('\n')));
            EXPECT_NE(lines.find("time="), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines, own.Output());
        }
        const std::string name = commands[i].back().substr(commands[i].back().rfind('/') + 1);
        if (code != 0) {
            EXPECT_FALSE(Exists(served + "/" + name));
            continue;
        }
        const MediaInfo a = ProbeMedia(served + "/" + name), b = ProbeMedia(fresh + "/" + name);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.codec, b.codec);
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_EQ(a.rate, b.rate);
        EXPECT_EQ(a.bitrate, b.bitrate);
        EXPECT_TRUE(Decoded(served + "/" + name) == Decoded(fresh + "/" + name))
            << "the decoded audio differs";
        EXPECT_EQ(ProbedTags(served + "/" + name), ProbedTags(fresh + "/" + name));
    }
    // The bad source failed alone: the jobs after it converted.
    EXPECT_EQ(results[3].code, 1);
    EXPECT_EQ(results[4].code, 0);
    EXPECT_EQ(ListDir(served).size(), std::size(jobs) - 1);
}

// A stop ends the worker with the code the job's own process ends with, whether the
// job runs (the job's stop) or the worker waits for one (ended as a tool at rest).
TEST(ToolServe, AStopEndsTheWorkerAsItsJobsProcess) {
    TempDir temp;
    const std::string clip = MakeClip(temp, "clip.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
    // Long enough to be stopped mid-file.
    const std::string longSource =
        MakeClip(temp, "long.wav", {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s16le"}, 1200);
    const CodecDef codec = LoadCodec("MP3");
    const struct {
        int signal;
        bool inJob;
    } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGTERM, false}, {SIGINT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.inJob ? " in a job" : " at rest"));
        const std::string folder =
            temp / ("served " + std::to_string(c.signal) + (c.inJob ? " job" : ""));
        MakeDirs(folder);
        ToolProcess worker({ToolPath("dffmpeg.exe"), "--serve"});
        worker.WriteStdin(Record(JobCommand(codec, 8, false, clip, folder + "/clip.mp3")));
        ASSERT_TRUE(worker.WaitForOutput(kEndHead, 30s)) << worker.Output();
        int expected = 128 + c.signal;
        if (c.inJob) {
            const size_t shown = Count(worker.Output(), "time=");
            worker.WriteStdin(
                Record(JobCommand(codec, 8, false, longSource, folder + "/long.mp3")));
            ASSERT_TRUE(worker.WaitForOutput("time=", 30s, shown + 1)) << worker.Output();
            worker.SignalGroup(c.signal);
            // The same job in its own process, stopped alike.
            ToolProcess own(JobCommand(codec, 8, false, longSource, temp / "own.mp3"));
            ASSERT_TRUE(own.WaitForOutput("time=", 30s)) << own.Output();
            own.SignalGroup(c.signal);
            expected = own.Wait(30s);
            EXPECT_NE(expected, 0) << own.Output();
        } else {
            // The end line is out: the worker waits for its next job.
            worker.SignalTool(c.signal);
        }
        EXPECT_EQ(worker.Wait(30s), expected) << worker.Output();
        EXPECT_TRUE(WaitUntil([&] { return LiveMembers(worker.Pid()).empty(); }, 5s));
        // One end line: the stopped job's end is the worker's.
        EXPECT_EQ(SplitJobs(worker.Output(), MarkOf(worker.Output())).size(), 1u);
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{"clip.mp3"});
    }
}

long ResidentKb(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

size_t OpenFiles(pid_t pid) { return ListDir("/proc/" + std::to_string(pid) + "/fd").size(); }

// What one job takes it gives back: many jobs later the worker holds no more memory
// than after the first few, which loaded the libraries and their tables, and no more
// open files.
TEST(ToolServe, MemoryDoesNotGrowFromJobToJob) {
    TempDir temp;
    const std::string clip = MakeClip(temp, "clip.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
#ifdef __SANITIZE_ADDRESS__
    // The address checker holds freed memory back for a while, which would read as
    // growth; without that hold, freed memory is used again as in a plain build.
    const char* const options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options ? options : "";
    setenv("ASAN_OPTIONS",
           (saved + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
    ToolProcess worker({ToolPath("dffmpeg.exe"), "--serve"});
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
#else
    ToolProcess worker({ToolPath("dffmpeg.exe"), "--serve"});
#endif
    const CodecDef formats[] = {LoadCodec("Ogg Vorbis"), LoadCodec("MP3"), LoadCodec("Opus")};
    long settled = -1;
    size_t files = 0;
    const int kWarm = 15, kJobs = 120;
    for (int i = 0; i < kJobs; ++i) {
        const CodecDef& codec = formats[i % std::size(formats)];
        worker.WriteStdin(Record(JobCommand(codec, 8, i % 2 == 1, clip,
                                            temp / ("out" + std::to_string(i) + "." + codec.ext))));
        ASSERT_TRUE(worker.WaitForOutput(kEndHead, 30s, static_cast<size_t>(i) + 1))
            << worker.Output();
        if (i + 1 == kWarm) {
            settled = ResidentKb(worker.Pid());
            files = OpenFiles(worker.Pid());
        }
    }
    const long last = ResidentKb(worker.Pid());
    ASSERT_GT(settled, 0);
    EXPECT_LT(last - settled, 1024)
        << settled << " kB after " << kWarm << " jobs, " << last << " kB after " << kJobs;
    EXPECT_EQ(OpenFiles(worker.Pid()), files);
    const std::vector<ServedJob> jobs = SplitJobs(worker.Output(), MarkOf(worker.Output()));
    ASSERT_EQ(jobs.size(), static_cast<size_t>(kJobs));
    for (const ServedJob& job : jobs) EXPECT_EQ(job.code, 0) << job.output;
    worker.CloseStdin();
    EXPECT_EQ(worker.Wait(30s), 0);
}

}  // namespace
