/*
 * Keeps one shared options state, built on the first call.
 */
#include "settings/window_options.h"

namespace vk {

WindowOptionsState& WindowOptions() {
    static WindowOptionsState state;
    return state;
}

}  // namespace vk
