// The simulator's populations along a tree: the covariance a tree and a pulse
// give (by hand), the drift actually drawn against it (within the sampling
// error of the number of markers), clamping, genotypes and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/tree_simulation.hpp"

namespace
{
    typedef tarn::bench::basic_tree_simulation<double> tree_simulation;

    const char* const three_leaves = "((A:0.1,B:0.2)AB:0.3,C:0.4);";

    tree_simulation::pulse pulse(const std::string& text) { return tree_simulation::pulse::parse(text); }

    // Hand-solved: the pulse from A's edge (split at 0.05 below AB) into C's
    // (split at 0.2 below the root) gives C = 0.75 (upper half of C) +
    // 0.25 (AB's drift + A's upper half) + lower half of C.
    TEST(TreeSimulation, CovarianceOfTreeAndPulse)
    {
        struct expected_case
        {
            std::vector<tree_simulation::pulse> pulses;
            std::vector<double> cells; // A-A, A-B, A-C, B-B, B-C, C-C
        };
        const std::vector<expected_case> cases{
            {{}, {0.4, 0.3, 0.0, 0.5, 0.0, 0.4}},
            {{pulse("A,C,0.25")}, {0.4, 0.3, 0.25 * 0.35, 0.5, 0.25 * 0.3, 0.75 * 0.75 * 0.2 + 0.0625 * 0.35 + 0.2}},
            // The pulse's own edge adds w^2 x its length to C alone.
            {{pulse("A,C,0.25,0.16")},
             {0.4, 0.3, 0.25 * 0.35, 0.5, 0.25 * 0.3, 0.75 * 0.75 * 0.2 + 0.0625 * (0.35 + 0.16) + 0.2}},
            // Named by leaves, in any order, or by the inner label.
            {{pulse("B+A,C,0.5")}, {0.4, 0.3, 0.5 * 0.15, 0.5, 0.5 * 0.15, 0.25 * 0.2 + 0.25 * 0.15 + 0.2}},
            {{pulse("AB,C,0.5")}, {0.4, 0.3, 0.5 * 0.15, 0.5, 0.5 * 0.15, 0.25 * 0.2 + 0.25 * 0.15 + 0.2}},
        };
        for (const expected_case& c : cases)
        {
            const tree_simulation tree(three_leaves, c.pulses);
            ASSERT_EQ(tree.get_names(), (std::vector<std::string>{"A", "B", "C"}));
            const tarn::basic_matrix<double> v = tree.covariance();
            std::size_t n = 0;
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t b = a; b < 3; ++b, ++n)
                {
                    EXPECT_NEAR(v(a, b), c.cells[n], 1e-12) << a << ' ' << b;
                    EXPECT_EQ(v(a, b), v(b, a));
                }
            // Rooted at A: cov(x_a - x_A, x_b - x_A).
            const tarn::basic_matrix<double> r = tree.rooted_covariance();
            EXPECT_NEAR(r(0, 0), v(1, 1) - 2 * v(0, 1) + v(0, 0), 1e-12);
            EXPECT_NEAR(r(0, 1), v(1, 2) - v(0, 1) - v(0, 2) + v(0, 0), 1e-12);
        }
    }

    // The drift drawn has the covariance the tree says: each cell's sample
    // covariance over J markers has standard deviation sqrt((V_aa V_bb +
    // V_ab^2) / J) about V_ab; allow 4 of them (a false alarm about once in
    // 15,000 cells; the seed is fixed anyway).
    TEST(TreeSimulation, DrawnDriftHasTheTreesVariance)
    {
        const char* const tree_text = "(((A:0.05,B:0.1):0.08,C:0.12):0.04,(D:0.07,E:0.03):0.06);";
        for (const char* pulse_text : {"", "C,D,0.3,0.02"})
        {
            std::vector<tree_simulation::pulse> pulses;
            if (*pulse_text != '\0')
                pulses.push_back(pulse(pulse_text));
            const tree_simulation tree(tree_text, pulses);
            const std::size_t markers = 40000;
            tarn::bench::basic_rng rng(20261218);
            const tree_simulation::sample s = tree.draw(markers, 0.1, 0.9, rng);
            const tarn::basic_matrix<double> v = tree.covariance();
            const std::size_t k = tree.get_names().size();
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = a; b < k; ++b)
                {
                    double sum = 0.0;
                    for (std::size_t j = 0; j < markers; ++j)
                    {
                        const double c = s.mu[j] * (1 - s.mu[j]);
                        sum += s.drift(a, j) * s.drift(b, j) / c;
                    }
                    const double observed = sum / double(markers);
                    const double sd = std::sqrt((v(a, a) * v(b, b) + v(a, b) * v(a, b)) / double(markers));
                    EXPECT_NEAR(observed, v(a, b), 4 * sd) << pulse_text << ' ' << a << ' ' << b;
                }
            // The drift is centred, and mu stays in its range.
            for (std::size_t a = 0; a < k; ++a)
            {
                double sum = 0.0;
                for (std::size_t j = 0; j < markers; ++j)
                    sum += s.drift(a, j) / std::sqrt(s.mu[j] * (1 - s.mu[j]));
                EXPECT_NEAR(sum / double(markers), 0.0, 4 * std::sqrt(v(a, a) / double(markers)));
            }
            for (const double mu : s.mu)
                ASSERT_TRUE(mu >= 0.1 && mu <= 0.9) << mu;
        }
    }

    // Frequencies used are mu + drift clamped into [1e-4, 1 - 1e-4];
    // genotypes carry them (mean copies 2f within binomial error), population
    // by population in the given sizes.
    TEST(TreeSimulation, ClampedFrequenciesAndGenotypes)
    {
        const tree_simulation tree("((A:2,B:0.01):0.01,C:0.02);", {});
        tarn::bench::basic_rng rng(7);
        const tree_simulation::sample s = tree.draw(3000, 0.05, 0.95, rng);
        std::size_t clamped = 0;
        for (std::size_t p = 0; p < 3; ++p)
            for (std::size_t j = 0; j < 3000; ++j)
            {
                const double raw = s.mu[j] + s.drift(p, j);
                const double expected = std::min(std::max(raw, 1e-4), 1 - 1e-4);
                ASSERT_EQ(s.frequencies(p, j), expected);
                clamped += raw != expected;
            }
        EXPECT_GT(clamped, 100u); // A drifts far: the clamp is exercised

        const std::vector<std::size_t> sizes{3, 0, 5};
        const tarn::basic_matrix<char> g = tree_simulation::genotypes(s.frequencies, sizes, rng);
        ASSERT_EQ(g.get_height(), 8u);
        ASSERT_EQ(g.get_width(), 3000u);
        // Individuals 0-2 are A, 3-7 are C.
        for (const auto& range : {std::vector<std::size_t>{0, 3, 0}, std::vector<std::size_t>{3, 8, 2}})
        {
            double copies = 0.0;
            double expected = 0.0;
            double variance = 0.0;
            for (std::size_t i = range[0]; i < range[1]; ++i)
                for (std::size_t j = 0; j < 3000; ++j)
                {
                    ASSERT_TRUE(g(i, j) >= '0' && g(i, j) <= '2');
                    const double f = s.frequencies(range[2], j);
                    copies += g(i, j) - '0';
                    expected += 2 * f;
                    variance += 2 * f * (1 - f);
                }
            EXPECT_NEAR(copies, expected, 5 * std::sqrt(variance));
        }
    }

    TEST(TreeSimulation, Refusals)
    {
        struct refusal
        {
            const char* tree;
            const char* pulse;
            const char* message;
        };
        const std::vector<refusal> cases{
            {"((A:0.1,B:0.2):0.3,C);", "", "every edge of the --tree needs a length"},
            {"((A:0.1,B:-0.2):0.3,C:1);", "", "every edge of the --tree needs a length of at least 0"},
            {"((A:0.1,:0.2):0.3,C:1);", "", "every leaf of the --tree needs a name"},
            {"((A:0.1,A:0.2):0.3,C:1);", "", "names 'A' twice"},
            {"((A:0.1,B:0.2)A:0.3,C:1);", "", "names 'A' twice"},
            {"A;", "", "fewer than 2 leaves"},
            {"((A:1):1,B:1);", "", "single child"},
            {"((A+B:0.1,C:0.2):0.3,D:1);", "", "contains '+' or ','"},
            {three_leaves, "X,C,0.5", "the pulse's source 'X' names no edge"},
            {three_leaves, "A,A+C,0.5", "the pulse's target 'A+C' names no edge"},
            {three_leaves, "A+B+C,C,0.5", "is the root, which has no edge"},
            {three_leaves, "A,AB,0.5", "is at or below its target"},
            {three_leaves, "A,A,0.5", "is at or below its target"},
            {three_leaves, "A,C", "expected SOURCE,TARGET,WEIGHT[,LENGTH]"},
            {three_leaves, "A,C,0.5,1,2", "expected SOURCE,TARGET,WEIGHT[,LENGTH]"},
            {three_leaves, ",C,0.5", "expected SOURCE,TARGET,WEIGHT[,LENGTH]"},
            {three_leaves, "A,C,1", "the weight must be in (0, 1)"},
            {three_leaves, "A,C,0", "the weight must be in (0, 1)"},
            {three_leaves, "A,C,nan", "is not a number"},
            {three_leaves, "A,C,0.5x", "'0.5x' is not a number"},
            {three_leaves, "A,C,0.5,-1", "the length must be at least 0"},
        };
        for (const refusal& c : cases)
        {
            try
            {
                std::vector<tree_simulation::pulse> pulses;
                if (*c.pulse != '\0')
                    pulses.push_back(pulse(c.pulse));
                const tree_simulation tree(c.tree, pulses);
                ADD_FAILURE() << "accepted " << c.tree << " with pulse '" << c.pulse << "'";
            }
            catch (const std::exception& e)
            {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.tree << " / " << c.pulse << ": " << e.what();
            }
        }
    }
}
