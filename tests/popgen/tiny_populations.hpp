#ifndef TARN_TESTS_POPGEN_TINY_POPULATIONS_HPP
#define TARN_TESTS_POPGEN_TINY_POPULATIONS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace tarn::test
{
    /// Nine individuals in four populations at four markers, two on each of
    /// two chromosomes; '3' is a missing call. The f-statistics of these
    /// calls are worked out by hand in the tests.
    ///
    ///   marker       0         1          2          3
    ///   W (2)   2 1 -> 3/4   0 1 -> 1/4   1 _ -> 1/2 (n 1)  2 2 -> 1
    ///   X (2)   0 0 -> 0     1 2 -> 3/4   2 1 -> 3/4        1 0 -> 1/4
    ///   Y (3)   1 1 0 -> 1/3 2 2 1 -> 5/6 0 0 1 -> 1/6      1 2 1 -> 2/3
    ///   Z (2)   2 2 -> 1     0 _ -> 0 (n 1) 1 1 -> 1/2      2 1 -> 3/4
    struct tiny_populations
    {
        static constexpr std::size_t individuals = 9;
        static constexpr std::size_t markers = 4;
        static constexpr std::size_t W = 0, X = 1, Y = 2, Z = 3;

        /// Rows are individuals.
        static std::vector<std::string> rows()
        {
            return {"2012", "1132", "0121", "0210", "1201", "1202", "0111", "2012", "2311"};
        }

        static std::vector<std::string> labels() { return {"W", "W", "X", "X", "Y", "Y", "Y", "Z", "Z"}; }
        static std::vector<std::string> chromosomes() { return {"1", "1", "2", "2"}; }
        static std::vector<std::string> positions() { return {"10", "20", "10", "20"}; }
    };
}

#endif
