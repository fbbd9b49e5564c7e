/*
 * Decides from its arguments alone; StartUp and Convert refuse every drop.
 */
#include "main/wizard_rules.h"

namespace vk {

bool DropAccepted(WizardStep step, bool adding, bool stopping) {
    return (step == WizardStep::Select || step == WizardStep::List) && !adding && !stopping;
}

}  // namespace vk
