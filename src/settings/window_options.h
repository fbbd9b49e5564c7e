// The window's choices of the Options dialog: read from the settings file at start-up,
// changed by the dialog, handed to every batch, written back at shutdown.
#pragma once

#include "settings/options_rules.h"

namespace vk {

struct WindowOptionsState {
    BatchOptions options;
    // The settings file's option lines were read (or there was no file): the options
    // are written as they are now. Otherwise the file's own lines stay.
    bool loaded = false;
};

WindowOptionsState& WindowOptions();

}  // namespace vk
