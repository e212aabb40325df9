// The benchmark data simulator against its model: moments of the Dirichlet
// Q, the Balding-Nichols F and the rooted frequencies for mvgfit, genotype
// frequencies, the missing rate, covariances read off a tree by hand, and
// every refusal with its message.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/simulation.hpp"
#include "bench/tree_distances.hpp"
#include "core/test_util.hpp"

using tarn::matrix;
using simulation = tarn::bench::basic_simulation<double>;
using tree_distances = tarn::bench::basic_tree_distances;

namespace
{
    double mean(const std::vector<double>& x)
    {
        double s = 0;
        for (double v : x)
            s += v;
        return s / double(x.size());
    }

    double variance(const std::vector<double>& x)
    {
        const double m = mean(x);
        double s = 0;
        for (double v : x)
            s += (v - m) * (v - m);
        return s / double(x.size() - 1);
    }
}

TEST(simulation, dirichlet_rows_of_q)
{
    // Dirichlet(alpha) with K components: mean 1/K, variance
    // (1/K)(1 - 1/K) / (K alpha + 1).
    simulation::options opts;
    opts.individuals = 20000;
    opts.markers = 1;
    opts.components = 3;
    opts.alpha = 0.5;
    const simulation::data d = simulation::create(opts);
    for (std::size_t k = 0; k < 3; ++k)
    {
        std::vector<double> column;
        for (std::size_t i = 0; i < opts.individuals; ++i)
            column.push_back(d.q(i, k));
        EXPECT_NEAR(1.0 / 3.0, mean(column), 0.01) << k;
        EXPECT_NEAR((1.0 / 3.0) * (2.0 / 3.0) / 2.5, variance(column), 0.005) << k;
    }
    for (std::size_t i = 0; i < opts.individuals; ++i)
    {
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k)
        {
            ASSERT_GE(d.q(i, k), 0.0);
            sum += d.q(i, k);
        }
        ASSERT_NEAR(1.0, sum, 1e-12);
    }
}

TEST(simulation, balding_nichols_frequencies)
{
    // With one ancestral frequency p for every marker, F is Beta with mean p
    // and variance F_ST p (1 - p).
    simulation::options opts;
    opts.individuals = 1;
    opts.markers = 40000;
    opts.components = 2;
    opts.fst = 0.1;
    opts.p_min = 0.3;
    opts.p_max = 0.3;
    const simulation::data d = simulation::create(opts);
    for (std::size_t k = 0; k < 2; ++k)
    {
        std::vector<double> row;
        for (std::size_t j = 0; j < opts.markers; ++j)
            row.push_back(d.f(k, j));
        EXPECT_NEAR(0.3, mean(row), 0.005) << k;
        EXPECT_NEAR(0.1 * 0.3 * 0.7, variance(row), 0.021 * 0.05) << k;
    }
}

TEST(simulation, genotypes_follow_q_f_and_the_missing_rate)
{
    simulation::options opts;
    opts.individuals = 300;
    opts.markers = 2000;
    opts.components = 4;
    opts.missing = 0.05;
    const simulation::data d = simulation::create(opts);
    const matrix p = matrix::multiply(d.q, d.f);
    double copies = 0;
    double expected = 0;
    std::size_t missing = 0;
    std::size_t present = 0;
    for (std::size_t n = 0; n < d.g.get_length(); ++n)
    {
        const char c = d.g[n];
        ASSERT_TRUE(c == '0' || c == '1' || c == '2' || c == '3') << int(c);
        if (c == '3')
        {
            ++missing;
            continue;
        }
        ++present;
        copies += c - '0';
        expected += 2 * p[n];
    }
    EXPECT_NEAR(0.05, double(missing) / double(d.g.get_length()), 0.003);
    // 570,000 cells: the total count of copies is within a few standard
    // deviations (at most sqrt(2 n) / 2 each) of its expectation.
    EXPECT_NEAR(expected / double(present), copies / double(present), 0.005);
}

TEST(simulation, rooted_frequencies_have_covariance_c)
{
    // x_j = F_k - F_0 scaled by sqrt(p (1 - p)) is N(0, C); p fixed at 0.5
    // and C small enough that no frequency reaches the clamp.
    simulation::options opts;
    opts.individuals = 1;
    opts.markers = 50000;
    opts.components = 3;
    opts.p_min = 0.5;
    opts.p_max = 0.5;
    opts.c = matrix(2, 2);
    opts.c(0, 0) = 0.010;
    opts.c(0, 1) = 0.004;
    opts.c(1, 0) = 0.004;
    opts.c(1, 1) = 0.006;
    const simulation::data d = simulation::create(opts);
    for (std::size_t a = 0; a < 2; ++a)
    {
        for (std::size_t b = 0; b < 2; ++b)
        {
            double s = 0;
            for (std::size_t j = 0; j < opts.markers; ++j)
                s += (d.f(a + 1, j) - d.f(0, j)) * (d.f(b + 1, j) - d.f(0, j)) / 0.25;
            EXPECT_NEAR(opts.c(a, b), s / double(opts.markers), 0.0004) << a << "," << b;
        }
    }
    for (std::size_t j = 0; j < opts.markers; ++j)
        ASSERT_EQ(0.5, d.f(0, j));
}

TEST(simulation, covariance_read_off_a_tree)
{
    // Rooted at leaf 0, C(k, l) is the length of the path that leaves k and
    // l share from leaf 0, worked out by hand for this tree.
    const matrix c = tree_distances::create_c("((1:0.05,2:0.04):0.03,(3:0.06,0:0.02):0.01);", 4);
    const double expected[3][3] = {{0.11, 0.06, 0.02}, {0.06, 0.10, 0.02}, {0.02, 0.02, 0.08}};
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b)
            EXPECT_NEAR(expected[a][b], c(a, b), 1e-15) << a << "," << b;
    // A caterpillar with inner labels and blanks.
    const matrix chain = tree_distances::create_c(" ( 0:1 , ( 1:2 , 2:3 ) x:4 ) root ; ", 3);
    EXPECT_NEAR(7.0, chain(0, 0), 1e-15);
    EXPECT_NEAR(5.0, chain(0, 1), 1e-15);
    EXPECT_NEAR(8.0, chain(1, 1), 1e-15);
}

TEST(simulation, refusals)
{
    struct refusal
    {
        const char* tree;
        std::size_t k;
        const char* message;
    };
    const refusal cases[] = {
        {"((1:0.1,2:0.2):0.1,0:0.3", 3, "expected symbol ')' but encountered end of stream"},
        {"((1:0.1,2:0.2):0.1,0:0.3)", 3, "expected symbol ';' but encountered end of stream"},
        {"((1:0.1,2:0.2):0.1,0:0.3);x", 3, "expected end of stream but encountered  'x'"},
        {"((1:0.1,1:0.2):0.1,0:0.3);", 3, "invalid Newick tree; duplicate leaf node name '1'"},
        {"((1:0.1,3:0.2):0.1,0:0.3);", 3, "invalid Newick tree: missing leaf named '2'"},
        {"((1:0.1,a:0.2):0.1,0:0.3);", 3, "invalid Newick tree: missing leaf named '2'"},
        {"((1:0.1,2:0.2):0.1,0:0.3);", 4, "a tree of 3 leaves does not fit 4 components"},
        {"((1:0.1,2:-0.2):0.1,0:0.3);", 3, "negative branch length -0.2 in the tree"},
        {"((1:0.1,2:x):0.1,0:0.3);", 3, "expected a floating-point value but did not encounter any digits"},
        {"((1:0.1,:0.2):0.1,0:0.3);", 3, "invalid Newick tree: at least one leaf node has no name"},
        {"(1:0.1,2:0.2);", 3, "invalid Newick tree: missing leaf named '0'"},
    };
    for (const refusal& r : cases)
        expect_error([&] { tree_distances::create_c(r.tree, r.k); }, r.message);
    expect_error([&] { tree_distances::create_c(std::string(1200, '(') + "0" + std::string(1200, ')') + ";", 1); },
                 "invalid Newick tree: parentheses nested deeper than 1000 levels");

    simulation::options opts;
    opts.markers = 0;
    expect_error([&] { simulation::create(opts); }, "individuals, markers and components must be positive");
    opts.markers = 10;
    opts.fst = 1.0;
    expect_error([&] { simulation::create(opts); }, "a model parameter is out of range");
    opts.fst = 0.1;
    opts.components = 4;
    opts.c = matrix(2, 2);
    expect_error([&] { simulation::create(opts); }, "C [2x2] does not fit 4 components");
    opts.components = 3;
    opts.c = matrix(2, 2);
    opts.c(0, 0) = 1;
    opts.c(1, 1) = -1;
    expect_error([&] { simulation::create(opts); }, "C is not positive definite");
}

TEST(simulation, same_seed_same_data)
{
    simulation::options opts;
    opts.individuals = 50;
    opts.markers = 300;
    opts.missing = 0.1;
    const simulation::data a = simulation::create(opts);
    const simulation::data b = simulation::create(opts);
    EXPECT_EQ(a.g.str(), b.g.str());
    EXPECT_EQ(0, std::memcmp(a.f.get_data(), b.f.get_data(), a.f.get_length() * sizeof(double)));
    opts.seed = 2;
    const simulation::data c = simulation::create(opts);
    EXPECT_NE(a.g.str(), c.g.str());
}
