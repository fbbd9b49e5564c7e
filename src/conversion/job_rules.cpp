#include "conversion/job_rules.h"

#include <unordered_set>

std::string NumberedName(const std::string& name, int number, const std::string& ext) {
    const std::string numbered =
        number > 1 ? name + " (" + std::to_string(number) + ")" : name;
    return numbered + "." + ext;
}

std::vector<SettledOutput> SettleOutputs(
    const std::vector<PlannedOutput>& outputs,
    const std::function<std::string(const std::string& path)>& identity) {
    std::vector<std::string> sourceIds;
    sourceIds.reserve(outputs.size());
    std::unordered_set<std::string> taken;  // listed sources and outputs settled so far
    for (const PlannedOutput& o : outputs) {
        sourceIds.push_back(identity(o.source));
        taken.insert(sourceIds.back());
    }
    std::vector<SettledOutput> settled(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        const PlannedOutput& o = outputs[i];
        std::string id = identity(o.folder + NumberedName(o.name, 1, o.ext));
        // Converting a file onto itself is refused when its turn comes; it takes no name.
        if (id == sourceIds[i]) {
            settled[i].ownSource = true;
            continue;
        }
        int number = 1;
        while (taken.count(id) != 0) id = identity(o.folder + NumberedName(o.name, ++number, o.ext));
        settled[i].number = number;
        taken.insert(id);
    }
    return settled;
}
