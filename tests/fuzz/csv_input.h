#pragma once

#include <cstddef>
#include <cstdint>

// Runs one fuzz input through the CSV reader; aborts on a broken invariant. Needs Qt Core
// only.
void runCsvInput(const uint8_t* data, size_t size);
