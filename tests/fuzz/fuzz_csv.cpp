// libFuzzer entry point for the CSV reader (built by bench/fuzz_csv.sh with clang).
#include "csv_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    runCsvInput(data, size);
    return 0;
}
