#ifndef BENCH_RANDOM_NUMBERS_HPP
#define BENCH_RANDOM_NUMBERS_HPP

// Every draw of the simulator comes from std::mt19937_64 turned into numbers
// by hand, never through the standard distributions, whose output may differ
// between library builds: the same seed gives the same data with any
// standard library.

#include <cmath>
#include <cstdint>
#include <random>

namespace tarn::bench
{
    class basic_rng
    {
    public:
        explicit basic_rng(std::uint64_t seed) : _engine(seed) {}

        /// Uniform on [0, 1) from the top 53 bits of one step of any engine:
        /// tests that keep an engine of their own draw the same numbers.
        static double uniform(std::mt19937_64& engine)
        {
            return double(engine() >> 11) * (1.0 / 9007199254740992.0);
        }

        double uniform() { return uniform(_engine); }

        /// Uniform on (0, 1): safe for logarithms.
        double open_uniform()
        {
            double u;
            do
                u = uniform();
            while (u == 0.0);
            return u;
        }

        /// Box-Muller, one value per call (the second is dropped for simplicity).
        double normal()
        {
            const double u = open_uniform();
            const double v = uniform();
            return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
        }

        /// Marsaglia and Tsang; shapes below 1 are boosted by U^(1/shape).
        double gamma(double shape)
        {
            if (shape < 1.0)
            {
                // Two statements: the order of the draws must not be left to
                // the compiler.
                const double boosted = gamma(shape + 1.0);
                return boosted * std::pow(open_uniform(), 1.0 / shape);
            }
            const double d = shape - 1.0 / 3.0;
            const double c = 1.0 / std::sqrt(9.0 * d);
            for (;;)
            {
                double x, v;
                do
                {
                    x = normal();
                    v = 1.0 + c * x;
                } while (v <= 0.0);
                v = v * v * v;
                const double u = open_uniform();
                if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v))
                    return d * v;
            }
        }

        double beta(double a, double b)
        {
            const double x = gamma(a);
            const double y = gamma(b);
            return x / (x + y);
        }

    private:
        std::mt19937_64 _engine;
    };
}

#endif
