/*
 * Splits a tool's console line into its two effects: log entries, appended at any time, and gauge
 * changes, applied in order.
 */
#include "toolproc/output_parser.h"

#include "toolproc/output_rules.h"
#include "toolproc/tool_runner.h"
#include "toolproc/tool_window.h"

namespace vk {

void ParseToolOutput(const std::string& line) {
    const ToolLine read = ParseToolLine(line);
    for (const std::string& entry : read.log) AppendToolLog(entry);
    // The gauge follows only a conversion.
    ToolWindow& w = TheToolWindow();
    // Tested after the log is written, so lines outside a conversion are still logged.
    if (!w.converting()) return;
    Gauge& gauge = w.spSkinGauge1;
    for (const GaugeChange& change : read.gauge) {
        if (change.field == GaugeChange::Field::Max)
            gauge.SetMax(change.amount);
        else
            gauge.SetValue(change.amount);
    }
}

}  // namespace vk
