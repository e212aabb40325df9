#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "popgen/f_statistics.hpp"
#include "popgen/tiny_populations.hpp"

namespace
{
    using tarn::basic_matrix;
    using tarn::block_size;
    using tarn::f_statistics;
    using tarn::genome_blocks;
    using tarn::population_frequencies;

    using tarn::test::tiny_populations;

    struct tiny : tiny_populations
    {
        tiny()
        {
            basic_matrix<char> codes(individuals, markers);
            for (std::size_t i = 0; i < individuals; ++i)
                for (std::size_t j = 0; j < markers; ++j)
                    codes(i, j) = rows()[i][j];
            g = tarn::basic_discrete_genotype_matrix<double>(codes);
            f = population_frequencies(g, labels(), chromosomes(), positions());
        }

        tarn::basic_discrete_genotype_matrix<double> g;
        population_frequencies f;
    };

    TEST(FStatistics, TermsByHand)
    {
        const tiny t;
        double term = 0;
        // f2(W, X) at marker 0: (3/4 - 0)^2 - (3/4)(1/4)/3 - 0 = 1/2.
        ASSERT_TRUE(f_statistics::f2_term(t.f, t.W, t.X, 0, term));
        EXPECT_DOUBLE_EQ(term, 0.5);
        // Marker 1: (1/4 - 3/4)^2 - (3/16)/3 - (3/16)/3 = 1/8.
        ASSERT_TRUE(f_statistics::f2_term(t.f, t.W, t.X, 1, term));
        EXPECT_DOUBLE_EQ(term, 0.125);
        // W has one individual with a call at marker 2: no f2 with W there.
        EXPECT_FALSE(f_statistics::f2_term(t.f, t.W, t.X, 2, term));
        // ... but W can be a source of f3: f3(Y; W, X) at marker 2 is
        // (1/6 - 1/2)(1/6 - 3/4) - (1/6)(5/6)/5 = 7/36 - 1/36 = 1/6.
        ASSERT_TRUE(f_statistics::f3_term(t.f, t.Y, t.W, t.X, 2, term));
        EXPECT_DOUBLE_EQ(term, 1.0 / 6.0);
        // ... and not its target.
        EXPECT_FALSE(f_statistics::f3_term(t.f, t.W, t.X, t.Y, 2, term));
        // f3(Y; W, X) at marker 0: (1/3 - 3/4)(1/3 - 0) - (1/3)(2/3)/5
        // = -5/36 - 2/45 = -11/60.
        ASSERT_TRUE(f_statistics::f3_term(t.f, t.Y, t.W, t.X, 0, term));
        EXPECT_DOUBLE_EQ(term, -11.0 / 60.0);
        // f4(W, X; Y, Z) at marker 1 (Z has one individual: enough for f4):
        // (1/4 - 3/4)(5/6 - 0) = -5/12; D's denominator there
        // (1/4 + 3/4 - 3/8)(5/6 + 0 - 0) = 25/48.
        const f_statistics::populations q{{t.W, t.X, t.Y, t.Z}};
        double numerator = 0, denominator = 0;
        ASSERT_TRUE(f_statistics::f4_term(t.f, q, 1, term));
        EXPECT_DOUBLE_EQ(term, -5.0 / 12.0);
        ASSERT_TRUE(f_statistics::d_terms(t.f, q, 1, numerator, denominator));
        EXPECT_DOUBLE_EQ(numerator, -5.0 / 12.0);
        EXPECT_DOUBLE_EQ(denominator, 25.0 / 48.0);
    }

    TEST(FStatistics, MeansByHand)
    {
        const tiny t;
        const genome_blocks markers(t.f.get_chromosomes(), t.f.get_positions(), block_size::of_markers(1));
        const struct
        {
            const char* name;
            std::vector<f_statistics::result> (*compute)(const population_frequencies&, const genome_blocks&,
                                                         const std::vector<f_statistics::populations>&);
            f_statistics::populations p;
            double value;
            std::size_t markers;
        } cases[] = {
            // Markers 0, 1, 3: (1/2 + 1/8 + 1/2) / 3.
            {"f2(W, X)", f_statistics::f2, {{tiny::W, tiny::X, 0, 0}}, 3.0 / 8.0, 3},
            // Markers 0 to 3: (1/15 - 1/12 + 1/4 + 1/15) / 4.
            {"f2(X, Y)", f_statistics::f2, {{tiny::X, tiny::Y, 0, 0}}, 3.0 / 40.0, 4},
            // Markers 0 and 3 (Z has one call at 1, W at 2): 0 and 0.
            {"f2(W, Z)", f_statistics::f2, {{tiny::W, tiny::Z, 0, 0}}, 0.0, 2},
            // (-11/60 + 1/48 + 1/6 - 11/60) / 4.
            {"f3(Y; W, X)", f_statistics::f3, {{tiny::Y, tiny::W, tiny::X, 0}}, -43.0 / 960.0, 4},
            // Markers 0, 1, 3: (-1/4 - 3/16 + 3/16) / 3.
            {"f3(W; X, Z)", f_statistics::f3, {{tiny::W, tiny::X, tiny::Z, 0}}, -1.0 / 12.0, 3},
            // (-1/2 - 5/12 + 1/12 - 1/16) / 4.
            {"f4(W, X; Y, Z)", f_statistics::f4, {{tiny::W, tiny::X, tiny::Y, tiny::Z}}, -43.0 / 192.0, 4},
            // (-1/2 - 5/12 + 1/12 - 1/16) / (1/2 + 25/48 + 1/4 + 5/16).
            {"D(W, X; Y, Z)", f_statistics::d, {{tiny::W, tiny::X, tiny::Y, tiny::Z}}, -43.0 / 76.0, 4},
        };
        for (const auto& c : cases)
        {
            const auto r = c.compute(t.f, markers, {c.p});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_NEAR(r[0].estimate.value, c.value, 1e-15) << c.name;
            EXPECT_EQ(r[0].markers, c.markers) << c.name;
        }
    }

    TEST(FStatistics, ErrorsByHand)
    {
        const tiny t;
        const std::vector<f_statistics::populations> wx = {{{tiny::W, tiny::X, 0, 0}}};
        // Blocks of one marker: f2(W, X)'s terms 1/2, 1/8, 1/2 are three
        // single-marker blocks (marker 2 has none), so the error is that of
        // their mean, s / sqrt(3) = sqrt(3/64) / sqrt(3) = 1/8.
        const genome_blocks single(t.f.get_chromosomes(), t.f.get_positions(), block_size::of_markers(1));
        const auto one = f_statistics::f2(t.f, single, wx);
        EXPECT_NEAR(one[0].estimate.standard_error, 0.125, 1e-15);
        EXPECT_NEAR(one[0].estimate.z, 3.0, 1e-14);
        // One block per chromosome: sums 5/8 over 2 markers and 1/2 over 1.
        // Left out: 1/2 and 5/16; h = 3/2 and 3; pseudo-values 5/16 and 1/2,
        // their weighted mean 3/8; variance (1/2)((1/16)^2 / (1/2) +
        // (1/8)^2 / 2) = 1/128.
        const genome_blocks chromosomes(t.f.get_chromosomes(), t.f.get_positions(), block_size::parse("100"));
        ASSERT_EQ(chromosomes.get_count(), 2u);
        const auto two = f_statistics::f2(t.f, chromosomes, wx);
        EXPECT_NEAR(two[0].estimate.standard_error, std::sqrt(1.0 / 128.0), 1e-15);
        // One block: no error.
        const genome_blocks whole({"1", "1", "1", "1"}, t.f.get_positions(), block_size::parse("100"));
        EXPECT_TRUE(std::isnan(f_statistics::f2(t.f, whole, wx)[0].estimate.standard_error));
    }

    std::vector<std::size_t> indices(const f_statistics::populations& s, std::size_t n)
    {
        return std::vector<std::size_t>(s.p, s.p + n);
    }

    TEST(FStatistics, Lists)
    {
        EXPECT_EQ(f_statistics::all_pairs(4).size(), 6u);
        const auto triples = f_statistics::all_triples(4);
        ASSERT_EQ(triples.size(), 12u);
        EXPECT_EQ(indices(triples[0], 3), (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(indices(triples[3], 3), (std::vector<std::size_t>{1, 0, 2}));
        for (const auto& s : triples)
            EXPECT_TRUE(s.p[0] != s.p[1] && s.p[0] != s.p[2] && s.p[1] < s.p[2]);
        const auto quartets = f_statistics::all_quartets(5);
        ASSERT_EQ(quartets.size(), 15u);
        EXPECT_EQ(indices(quartets[1], 4), (std::vector<std::size_t>{0, 2, 1, 3}));
        EXPECT_EQ(indices(quartets[14], 4), (std::vector<std::size_t>{1, 4, 2, 3}));
    }

    /// Population frequencies drift independently from an ancestral one by
    /// uniform steps of known variance v (and v_c for C); a few individuals
    /// are sampled from each. Then f2(A, B) = 2v, f3(C; A, B) = v_c and
    /// f4(A, B; C, D) = 0, and the sampling of so few individuals would
    /// inflate uncorrected f2 tenfold.
    TEST(FStatistics, SimulatedDriftHasTheKnownExpectation)
    {
        const std::size_t markers = 20000;
        const std::size_t per = 4;
        const std::size_t populations = 4;
        const double w = 0.1, w_c = 0.06;
        const double v = w * w / 3, v_c = w_c * w_c / 3;
        std::mt19937_64 engine(2024);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        basic_matrix<char> codes(per * populations, markers);
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double p = 0.1 + 0.8 * unit(engine);
            for (std::size_t k = 0; k < populations; ++k)
            {
                const double width = k == 2 ? w_c : w;
                const double q = p + width * (2 * unit(engine) - 1);
                for (std::size_t i = 0; i < per; ++i)
                    codes(k * per + i, j) = char('0' + (unit(engine) < q) + (unit(engine) < q));
            }
        }
        const tarn::basic_discrete_genotype_matrix<double> g(codes);
        std::vector<std::string> labels;
        for (const char* name : {"A", "B", "C", "D"})
            labels.insert(labels.end(), per, name);
        std::vector<std::string> chromosomes(markers), positions(markers);
        for (std::size_t j = 0; j < markers; ++j)
        {
            chromosomes[j] = std::to_string(1 + j / 5000);
            positions[j] = std::to_string(1000 * (j % 5000));
        }
        const population_frequencies f(g, labels, chromosomes, positions);
        const genome_blocks blocks(chromosomes, positions, block_size::parse("200"));
        const auto f2 = f_statistics::f2(f, blocks, {{{0, 1, 0, 0}}})[0].estimate;
        const auto f3 = f_statistics::f3(f, blocks, {{{2, 0, 1, 0}}})[0].estimate;
        const auto f4 = f_statistics::f4(f, blocks, {{{0, 1, 2, 3}}})[0].estimate;
        const auto d = f_statistics::d(f, blocks, {{{0, 1, 2, 3}}})[0].estimate;
        EXPECT_LT(std::fabs(f2.value - 2 * v), 4 * f2.standard_error) << f2.value << " " << f2.standard_error;
        EXPECT_LT(std::fabs(f3.value - v_c), 4 * f3.standard_error) << f3.value << " " << f3.standard_error;
        EXPECT_LT(std::fabs(f4.z), 4.0);
        EXPECT_LT(std::fabs(d.z), 4.0);
        // The errors are honest: small against the values they qualify.
        EXPECT_LT(f2.standard_error, 2 * v / 5);
        double naive = 0;
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double x = f.get_frequency(0, j) - f.get_frequency(1, j);
            naive += x * x / markers;
        }
        EXPECT_GT(naive, 2 * v * 5);
    }
}
