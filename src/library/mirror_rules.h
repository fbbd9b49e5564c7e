// Keeping a converted copy of a library in step, as rules: from the jobs of a run and
// the mirror's list of what it made, which outputs are moved (their source was moved or
// renamed: same content), which are removed (their source is gone), and which outputs
// in the way are the mirror's own from another source. Only what the list names, and
// is still exactly as the list says, is ever moved or removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "library/mirror_manifest.h"

namespace vk {

// One job of the run as the mirror sees it.
struct MirrorJob {
    std::string source;             // absolute
    std::string output;             // relative to the destination
    std::optional<FileStamp> seen;  // what is at the output now; nothing: no file
    int64_t sourceSize = -1;        // -1: not known
    int64_t sourceMtimeNs = 0;
    bool track = false;     // a track of an album file: converted, never moved
    bool deferred = false;  // its source is still changing: left for a later run
};

struct MirrorInputs {
    std::vector<MirrorJob> jobs;
    MirrorEntries entries;
    // The folders mirrored (absolute, ending in '/'): an entry whose source lies
    // elsewhere is another run's and stays as it is.
    std::vector<std::string> roots;
    std::string ext;  // the run's output extension; only outputs of it are moved
    // Sources that are there besides the jobs' (companions, playlists): their entries
    // are not removed.
    std::unordered_set<std::string> otherSources;
    // What the run writes besides the jobs' outputs (companions, relative to the
    // destination): what the list says of them is the run's own affair, never free.
    std::vector<std::string> otherOutputs;
    // Whether a source that is no job's is still there (a file of the library that was
    // not listed this time): its output is neither removed nor moved to another.
    // Unset: such a source counts as gone.
    std::function<bool(const std::string& source)> sourceThere;
    // What is at an output no job names; nothing when no file is there.
    std::function<std::optional<FileStamp>(const std::string& output)> stampOf;
    // A job's source content; asked only where it decides something.
    std::function<std::optional<ContentId>(size_t job)> contentOf;
    // Whether the output at a job's place, which the list does not name, is this
    // program's: the update rule keeps it and it records its source's size (an
    // extended attribute). Such an output made before there was a list is taken into
    // it. Asked only for those.
    std::function<bool(size_t job)> madeHere;
};

// What a mirror's run did besides converting.
struct MirrorTally {
    int moved = 0, removed = 0;
    int companions = 0;  // companions copied
    int playlists = 0;   // playlists written
    int leftOut = 0;     // playlist entries left out: their file has no output
    int deferred = 0;    // sources left for a later run
    // Outputs whose source is gone that were not removed, because not every file of
    // the run was converted.
    int held = 0;
    bool Changed() const { return moved + removed + companions + playlists > 0; }
};

struct MirrorMove {
    std::string from, to;  // relative to the destination
    size_t job = 0;
    // Where the output was before the run (`from` differs after a park); a park moves
    // it aside to a temporary name, to break a cycle of moves.
    std::string origin;
    bool park = false;
};

struct MirrorPlan {
    // In the order they can be made: no move's target is a later move's origin; a
    // cycle goes through a temporary name (`from` of the first, `to` of the last).
    std::vector<MirrorMove> moves;
    std::vector<std::string> removals;  // outputs whose source is gone
    std::vector<bool> moved;            // per job: its output comes by a move
    // Per job: the file at its output is the mirror's, made from another source that
    // is gone: it is converted anew whatever its time says.
    std::vector<bool> replaces;
    // Per job: its output is the mirror's own, made from the source as it is now (the
    // same size and time): it is kept, whatever the output's own time says.
    std::vector<bool> keeps;
    // Roots in which no music was found: nothing made from them is removed (a library
    // that is not mounted looks like this).
    std::vector<std::string> untouchedRoots;
    // The list after the moves and what was taken into it; removed outputs are taken
    // out as they go.
    MirrorEntries entries;
    bool entriesChanged = false;  // the list differs from the one read
};

// Takes the inputs' entries over.
MirrorPlan PlanMirror(MirrorInputs in);

// Runs `work` over 0 to `count` - 1 in runs side by side, one per processor (at most
// 8), each of at least `worth` items; `work` must touch nothing shared but what its
// own run owns.
void InParts(size_t count, const std::function<void(size_t from, size_t to)>& work,
             size_t worth = 10000);

// Whether `path` lies below one of `roots` (each ending in '/').
bool BelowAnyRoot(const std::string& path, const std::vector<std::string>& roots);

// The extension of a path's name, without its dot; empty when it has none.
std::string ExtensionOf(const std::string& path);

// A name beside `path` for a move in a cycle, not used by any of `taken`.
std::string CycleName(const std::string& path, int number);

}  // namespace vk
