// The output formats, read from the scrambled codec definition files.
#pragma once

void LoadCodecs();
