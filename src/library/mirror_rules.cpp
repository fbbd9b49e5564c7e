#include "library/mirror_rules.h"

#include <unordered_map>

namespace vk {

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
    std::unordered_map<std::string, size_t> jobAt;  // output -> job
    std::set<std::string> sources;                  // every source that is there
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

// Only entries whose output is still exactly as made are the mirror's.
void KeepValidEntries(Planning& p) {
    for (auto it = p.plan.entries.begin(); it != p.plan.entries.end();) {
        const auto job = p.jobAt.find(it->first);
        const std::optional<FileStamp> stamp =
            job != p.jobAt.end() ? p.in.jobs[job->second].seen
                                 : (p.in.stampOf ? p.in.stampOf(it->first) : std::nullopt);
        it = StillAsMade(it->second, stamp) ? std::next(it) : p.plan.entries.erase(it);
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
    if (!job.kept || !job.sourceMark || *job.sourceMark != job.sourceSize) return;
    if (const std::optional<ContentId>& id = p.ContentOf(j))
        p.plan.entries[job.output] = {MadeKind::Audio, job.source, *id, job.sourceMtimeNs,
                                      *job.seen};
}

// Each job against what the list says of its output.
void ClassifyJobs(Planning& p) {
    for (size_t j = 0; j < p.in.jobs.size(); ++j) {
        const MirrorJob& job = p.in.jobs[j];
        const auto entry = p.plan.entries.find(job.output);
        if (entry == p.plan.entries.end()) {
            TakeUnlisted(p, j);
            continue;
        }
        const MirrorEntry& e = entry->second;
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
            entry->second.source = job.source;
            entry->second.sourceMtimeNs = job.sourceMtimeNs;
            p.plan.keeps[j] = true;
            continue;
        }
        // The mirror's own output of another source: converted anew unless a move
        // brings this job's own; it may be moved away to the job of its source.
        p.needs[j] = true;
        p.plan.replaces[j] = true;
        if (BelowAnyRoot(entry->second.source, p.in.roots))
            p.free.push_back({job.output, true, false});
    }
}

void CollectFree(Planning& p) {
    for (const auto& [output, entry] : p.plan.entries)
        if (p.jobAt.count(output) == 0 && BelowAnyRoot(entry.source, p.in.roots))
            p.free.push_back({output, false, false});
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
    for (const MirrorMove& m : moves) p.plan.entries.erase(m.from);
    for (auto& [output, entry] : arriving) p.plan.entries[output] = std::move(entry);
}

void PlanRemovals(Planning& p) {
    for (const std::string& root : p.in.roots) {
        bool found = false;
        for (const std::string& source : p.sources)
            if (BelowAnyRoot(source, {root})) found = true;
        if (!found) p.plan.untouchedRoots.push_back(root);
    }
    for (const Planning::Free& f : p.free) {
        if (f.taken) continue;
        // One at a job's output is written over by that job's conversion.
        if (f.atJob) {
            p.plan.entries.erase(f.output);
            continue;
        }
        const MirrorEntry& e = p.plan.entries.at(f.output);
        if (p.sources.count(e.source) != 0) continue;
        if (BelowAnyRoot(e.source, p.plan.untouchedRoots)) continue;
        p.plan.removals.push_back(f.output);
    }
}
}  // namespace

MirrorPlan PlanMirror(const MirrorInputs& in) {
    Planning p{in, {}, {}, {}, {}, {}, {}, {}};
    const size_t count = in.jobs.size();
    p.plan.entries = in.entries;
    p.plan.moved.assign(count, false);
    p.plan.replaces.assign(count, false);
    p.plan.keeps.assign(count, false);
    p.needs.assign(count, false);
    p.content.assign(count, std::nullopt);
    p.contentAsked.assign(count, false);
    p.sources = in.otherSources;
    for (size_t j = 0; j < count; ++j) {
        p.jobAt.emplace(in.jobs[j].output, j);
        p.sources.insert(in.jobs[j].source);
    }
    KeepValidEntries(p);
    ClassifyJobs(p);
    CollectFree(p);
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
    return p.plan;
}

}  // namespace vk
