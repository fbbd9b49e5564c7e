#include "settings/codecs.h"

#include "main/main_window.h"
#include "main/wizard.h"

void LoadCodecs() { ShowSelectStep(); }
