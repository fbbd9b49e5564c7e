// The details of the selected file: its ID3v1 block and its size.
#pragma once

#include <cstdint>
#include <string>
