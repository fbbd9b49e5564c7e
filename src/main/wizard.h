// The three wizard steps.
#pragma once

void ShowSelectStep();
void ShowListStep();
void ShowConvertStep();
