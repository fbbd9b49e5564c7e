#include "library/mirror_rules.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace vk {

void InParts(size_t count, const std::function<void(size_t from, size_t to)>& work, size_t worth) {
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t parts = std::clamp<size_t>(count / std::max<size_t>(worth, 1), 1, threads);
    std::vector<std::thread> running;
    for (size_t part = 1; part < parts; ++part)
        running.emplace_back(work, count * part / parts, count * (part + 1) / parts);
    work(0, count / parts);
    for (std::thread& t : running) t.join();
}

bool BelowAnyRoot(const std::string& path, const std::vector<std::string>& roots) {
    for (const std::string& root : roots)
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0) return true;
    return false;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

std::string CycleName(const std::string& path, int number) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + ".vk-move-" + std::to_string(number) + "-" + name;
}

namespace {
// The planning's working state.
struct Planning {
    const MirrorInputs& in;
    MirrorPlan plan;
    // Per job, what the list says of its output; nothing where it names none.
    std::vector<MirrorEntry*> entryOf;
    // Entries that a job may take by a move; `atJob` for one that lies at a job's
    // output (the mirror's own, from another source).
    struct Free {
        std::string output;
        bool atJob = false;
        bool taken = false;
    };
    std::vector<Free> free;
    std::vector<bool> needs;  // per job: it has no output of its own yet
    std::vector<std::optional<ContentId>> content;
    std::vector<bool> contentAsked;

    const std::optional<ContentId>& ContentOf(size_t job) {
        if (!contentAsked[job]) {
            contentAsked[job] = true;
            content[job] = in.contentOf ? in.contentOf(job) : std::nullopt;
        }
        return content[job];
    }
};

// Only entries whose output is still exactly as made are the mirror's. An entry no
// output of the run names, and made from a source below a root, is free: a job may
// take it by a move, else it is removed once its source is gone.
void ValidateEntries(Planning& p) {
    // Looked up side by side (the list is only read), then settled in turn.
    std::vector<char> asMade(p.in.jobs.size(), 0);
    InParts(p.in.jobs.size(), [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j) {
            const auto it = p.plan.entries.find(p.in.jobs[j].output);
            if (it == p.plan.entries.end()) continue;
            p.entryOf[j] = &it->second;
            asMade[j] = StillAsMade(it->second, p.in.jobs[j].seen) ? 1 : 0;
        }
    });
    size_t named = 0;
    for (size_t j = 0; j < p.in.jobs.size(); ++j) {
        if (!p.entryOf[j]) continue;
        if (asMade[j]) {
            ++named;
            continue;
        }
        p.plan.entries.erase(p.in.jobs[j].output);
        p.entryOf[j] = nullptr;
        p.plan.entriesChanged = true;
    }
    for (const std::string& output : p.in.otherOutputs) named += p.plan.entries.count(output);
    // The usual run: every entry is an output of the run.
    if (named == p.plan.entries.size()) return;
    std::unordered_set<std::string_view> outputs;
    outputs.reserve(p.in.jobs.size() + p.in.otherOutputs.size());
    for (const MirrorJob& job : p.in.jobs) outputs.insert(job.output);
    for (const std::string& output : p.in.otherOutputs) outputs.insert(output);
    for (auto it = p.plan.entries.begin(); it != p.plan.entries.end();) {
        if (outputs.count(std::string_view(it->first)) != 0) {
            ++it;
            continue;
        }
        if (!StillAsMade(it->second, p.in.stampOf ? p.in.stampOf(it->first) : std::nullopt)) {
            it = p.plan.entries.erase(it);
            p.plan.entriesChanged = true;
            continue;
        }
        if (BelowAnyRoot(it->second.source, p.in.roots))
            p.free.push_back({it->first, false, false});
        ++it;
    }
}

// A job whose output the list does not name: an output it keeps that records its
// source's size was made by this program before there was a list.
void TakeUnlisted(Planning& p, size_t j) {
    const MirrorJob& job = p.in.jobs[j];
    if (!job.seen) {
        p.needs[j] = true;
        return;
    }
    if (!p.in.madeHere || !p.in.madeHere(j)) return;
    if (const std::optional<ContentId>& id = p.ContentOf(j)) {
        p.plan.entries[job.output] = {MadeKind::Audio, job.source, *id, job.sourceMtimeNs,
                                      *job.seen};
        p.plan.entriesChanged = true;
    }
}

// Each job against what the list says of its output.
void ClassifyJobs(Planning& p) {
    for (size_t j = 0; j < p.in.jobs.size(); ++j) {
        const MirrorJob& job = p.in.jobs[j];
        MirrorEntry* const entry = p.entryOf[j];
        if (!entry) {
            TakeUnlisted(p, j);
            continue;
        }
        const MirrorEntry& e = *entry;
        // Its own output; unless the file under the source's name is now another one
        // (another size): then the output of what it was may move away, and this one
        // may come by a move.
        if (e.source == job.source && (job.sourceSize < 0 || e.sourceId.size == job.sourceSize)) {
            // Up to date while the source keeps its time; converted anew once it changed.
            (job.sourceMtimeNs == e.sourceMtimeNs ? p.plan.keeps : p.plan.replaces)[j] = true;
            continue;
        }
        // The same content under another name (the library itself was moved): its own.
        const std::optional<ContentId>& id = e.source == job.source ? std::nullopt : p.ContentOf(j);
        if (id && *id == e.sourceId) {
            entry->source = job.source;
            entry->sourceMtimeNs = job.sourceMtimeNs;
            p.plan.keeps[j] = true;
            p.plan.entriesChanged = true;
            continue;
        }
        // The mirror's own output of another source: converted anew unless a move
        // brings this job's own; it may be moved away to the job of its source.
        p.needs[j] = true;
        p.plan.replaces[j] = true;
        if (BelowAnyRoot(entry->source, p.in.roots)) p.free.push_back({job.output, true, false});
    }
}

// The free entry that job `j` takes by a move, when one holds its source's content:
// one made from the same source name first.
std::optional<size_t> MoveFor(Planning& p, size_t j,
                              const std::unordered_multimap<int64_t, size_t>& bySize) {
    const MirrorJob& job = p.in.jobs[j];
    const auto [first, last] = bySize.equal_range(job.sourceSize);
    if (first == last) return std::nullopt;
    const std::optional<ContentId>& id = p.ContentOf(j);
    if (!id) return std::nullopt;
    // Of outputs of equal content (the same song twice), the one made from the same
    // source, else from a source of the same name, else the first.
    const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    std::optional<size_t> best;
    int bestScore = 0;
    for (auto it = first; it != last; ++it) {
        const Planning::Free& f = p.free[it->second];
        const MirrorEntry& e = p.plan.entries.at(f.output);
        if (f.taken || f.output == job.output || !(e.sourceId == *id)) continue;
        // The same song as a file that is still there: that file keeps its own output.
        if (e.source != job.source && p.in.sourceThere && p.in.sourceThere(e.source)) continue;
        const int score = e.source == job.source                   ? 3
                          : nameOf(e.source) == nameOf(job.source) ? 2
                                                                   : 1;
        if (score > bestScore) {
            best = it->second;
            bestScore = score;
        }
    }
    return best;
}

void PlanMoves(Planning& p, std::vector<MirrorMove>& moves) {
    std::unordered_multimap<int64_t, size_t> bySize;
    for (size_t i = 0; i < p.free.size(); ++i) {
        const MirrorEntry& e = p.plan.entries.at(p.free[i].output);
        if (e.kind == MadeKind::Audio && ExtensionOf(p.free[i].output) == p.in.ext)
            bySize.emplace(e.sourceId.size, i);
    }
    if (bySize.empty()) return;
    for (size_t j = 0; j < p.in.jobs.size(); ++j) {
        const MirrorJob& job = p.in.jobs[j];
        if (!p.needs[j] || job.track || job.deferred || job.sourceSize < 0) continue;
        const std::optional<size_t> taken = MoveFor(p, j, bySize);
        if (!taken) continue;
        p.free[*taken].taken = true;
        p.plan.moved[j] = true;
        p.plan.replaces[j] = false;
        moves.push_back({p.free[*taken].output, p.in.jobs[j].output, j, p.free[*taken].output});
    }
}

// The moves in an order that never moves onto a file a later move still takes away.
std::vector<MirrorMove> Ordered(std::vector<MirrorMove> moves) {
    std::unordered_map<std::string, size_t> byOrigin;
    for (size_t i = 0; i < moves.size(); ++i) byOrigin[moves[i].from] = i;
    std::vector<bool> done(moves.size(), false);
    std::vector<MirrorMove> ordered;
    int cycles = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (done[i]) continue;
        std::vector<size_t> chain = {i};
        bool cycle = false;
        for (;;) {
            const auto blocker = byOrigin.find(moves[chain.back()].to);
            if (blocker == byOrigin.end() || done[blocker->second]) break;
            if (blocker->second == i) {
                cycle = true;
                break;
            }
            chain.push_back(blocker->second);
        }
        if (cycle) {
            const std::string parked = CycleName(moves[i].from, ++cycles);
            ordered.push_back({moves[i].from, parked, moves[i].job, moves[i].from, true});
            byOrigin.erase(moves[i].from);
            moves[i].from = parked;
        }
        for (size_t k = chain.size(); k-- > 0;) {
            ordered.push_back(moves[chain[k]]);
            done[chain[k]] = true;
            byOrigin.erase(moves[chain[k]].from);
        }
    }
    return ordered;
}

// The list after the moves: each moved entry under its new name, from its new source.
void ApplyMovesToEntries(Planning& p, const std::vector<MirrorMove>& moves) {
    std::vector<std::pair<std::string, MirrorEntry>> arriving;
    for (const MirrorMove& m : moves) {
        MirrorEntry e = p.plan.entries.at(m.from);
        e.source = p.in.jobs[m.job].source;
        e.sourceMtimeNs = p.in.jobs[m.job].sourceMtimeNs;
        arriving.emplace_back(m.to, e);
    }
    if (!moves.empty()) p.plan.entriesChanged = true;
    for (const MirrorMove& m : moves) p.plan.entries.erase(m.from);
    for (auto& [output, entry] : arriving) p.plan.entries[output] = std::move(entry);
}

// The roots below which no job's source lies: nothing made from them is removed.
std::vector<std::string> UntouchedRoots(const Planning& p) {
    std::vector<std::string> untouched;
    for (const std::string& root : p.in.roots) {
        const bool found = std::any_of(p.in.jobs.begin(), p.in.jobs.end(), [&](const MirrorJob& j) {
            return j.source.compare(0, root.size(), root) == 0;
        });
        if (!found) untouched.push_back(root);
    }
    return untouched;
}

// Of `outputs` (covers, playlists), those beside which no music of the mirror is left.
std::vector<std::string> WithoutMusic(const Planning& p, const std::vector<std::string>& outputs) {
    const auto folderOf = [](const std::string& path) {
        return path.substr(0, path.rfind('/') + 1);
    };
    const std::set<std::string> removed(p.plan.removals.begin(), p.plan.removals.end());
    std::unordered_set<std::string> musicFolders;
    for (const auto& [output, entry] : p.plan.entries)
        if (entry.kind == MadeKind::Audio && removed.count(output) == 0)
            musicFolders.insert(folderOf(output));
    std::vector<std::string> alone;
    for (const std::string& output : outputs)
        if (musicFolders.count(folderOf(output)) == 0) alone.push_back(output);
    return alone;
}

void PlanRemovals(Planning& p) {
    if (p.free.empty()) return;
    // Every source that is there; the names are the inputs' own.
    std::unordered_set<std::string_view> sources(p.in.otherSources.begin(),
                                                 p.in.otherSources.end());
    for (const MirrorJob& job : p.in.jobs) sources.insert(job.source);
    p.plan.untouchedRoots = UntouchedRoots(p);
    // Covers and playlists whose source is there but that no run makes (their folder
    // has no music any more) go once no music of the mirror is left beside them.
    std::vector<std::string> besideMusic;
    for (const Planning::Free& f : p.free) {
        if (f.taken) continue;
        // One at a job's output is written over by that job's conversion.
        if (f.atJob) {
            p.plan.entries.erase(f.output);
            p.plan.entriesChanged = true;
            continue;
        }
        const MirrorEntry& e = p.plan.entries.at(f.output);
        if (sources.count(std::string_view(e.source)) != 0) continue;
        if (BelowAnyRoot(e.source, p.plan.untouchedRoots)) continue;
        if (p.in.sourceThere && p.in.sourceThere(e.source)) {
            if (e.kind != MadeKind::Audio) besideMusic.push_back(f.output);
            continue;
        }
        p.plan.removals.push_back(f.output);
    }
    if (!besideMusic.empty())
        for (std::string& output : WithoutMusic(p, besideMusic))
            p.plan.removals.push_back(std::move(output));
    std::sort(p.plan.removals.begin(), p.plan.removals.end());
}
}  // namespace

MirrorPlan PlanMirror(MirrorInputs in) {
    Planning p{in, {}, {}, {}, {}, {}, {}};
    const size_t count = in.jobs.size();
    p.plan.entries = std::move(in.entries);
    p.entryOf.assign(count, nullptr);
    p.plan.moved.assign(count, false);
    p.plan.replaces.assign(count, false);
    p.plan.keeps.assign(count, false);
    p.needs.assign(count, false);
    p.content.assign(count, std::nullopt);
    p.contentAsked.assign(count, false);
    ValidateEntries(p);
    ClassifyJobs(p);
    std::vector<MirrorMove> moves;
    PlanMoves(p, moves);
    ApplyMovesToEntries(p, moves);
    // A free entry that a move lands on is written over by that move.
    std::set<std::string> targets;
    for (const MirrorMove& m : moves) targets.insert(m.to);
    for (Planning::Free& f : p.free)
        if (targets.count(f.output) != 0) f.taken = true;
    PlanRemovals(p);
    p.plan.moves = Ordered(std::move(moves));
    return std::move(p.plan);
}

}  // namespace vk
