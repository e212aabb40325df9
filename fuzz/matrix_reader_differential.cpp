// Differential fuzz target for the matrix reader: basic_matrix::read scans
// the stream's buffer itself and must accept and reject exactly what
// formatted extraction does, with the same values, messages, stream state
// and position. Any difference aborts with a description of it.
//
// Build with -fsanitize=fuzzer and with tests/ on the include path (the
// comparison is shared with the unit test tests/core/matrix_reader_differential_test.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/matrix_reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Size lines asking for more cells than this are refused up front: both
    // readers would only reserve memory and then fail at the first missing
    // cell, which tells nothing and costs the fuzzer its memory limit.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream probe(bytes);
        std::size_t height = 0;
        std::size_t width = 0;
        if ((probe >> height >> width) && width != 0 && height > (std::size_t(1) << 20) / width)
            return 0;
    }
    const std::string diff = tarn::test::compare_matrix_readers(bytes);
    if (!diff.empty())
    {
        std::fprintf(stderr, "matrix readers differ: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
