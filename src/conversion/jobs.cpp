#include "conversion/jobs.h"

#include "conversion/batch.h"
#include "main/main_window.h"

void BuildJobs() { RunJobs(); }
