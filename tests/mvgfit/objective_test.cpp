// The settings' derived inputs (RF, mu, the default C), the Gaussian objective
// of the controller base checked against a direct evaluation of the model,
// its refusals, and the free parametrisation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/treeless_controller.hpp"
#include "mvgfit_test_util.hpp"

namespace
{
    using namespace tarn::test::mvgfit;
    typedef tarn::basic_treeless_controller<double> treeless;

    // The value an unusable C has to return exactly. It is finite, so neither an infinity nor a
    // NaN would compare equal to it.
    const double refused = std::numeric_limits<double>::max();
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();

    // Four individuals, six markers; marker 5 is all "2" so that its mean is
    // clamped to f_epsilon, and marker 4 has a missing call.
    const std::vector<std::string> genotypes = {"012122", "112022", "221132", "001302"};

    // K = 4 components by J = 6 markers. Row 0 is the root that rooted() subtracts from the
    // others, so K rows give a C of K - 1 dimensions.
    const rows_type frequencies = {
        {0.50, 0.40, 0.30, 0.60, 0.20, 0.70},
        {0.62, 0.35, 0.21, 0.71, 0.28, 0.66},
        {0.45, 0.52, 0.26, 0.49, 0.33, 0.80},
        {0.58, 0.31, 0.40, 0.66, 0.19, 0.75},
    };

    // Keeps the leading rows, so component 0 remains the root for every K. count must not exceed
    // the number of rows, since the end iterator is not checked.
    rows_type take_rows(const rows_type& rows, std::size_t count)
    {
        return rows_type(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
    }

    /// The symmetric C whose lower triangle, read column by column, is params.
    rows_type c_of(const std::vector<double>& params, std::size_t rk)
    {
        rows_type c(rk, std::vector<double>(rk));
        std::size_t n = 0;
        // For rk = 3 the cells are filled in the order (0,0), (1,0), (2,0), (1,1), (2,1), (2,2),
        // so params must hold rk (rk + 1) / 2 values. Each is mirrored above the diagonal because
        // direct_objective solves with the full matrix.
        for (std::size_t k = 0; k < rk; ++k)
            for (std::size_t i = k; i < rk; ++i)
                c[i][k] = c[k][i] = params[n++];
        return c;
    }

    // The input files for a model of k components. The genotypes are the same for every k, so mu
    // does not depend on it; only the rows of F do. Tests write further inputs, such as a starting
    // C or a tree, into the same dir.
    struct fixture_files
    {
        tarn::test::temp_dir dir;
        std::string g;
        std::string f;

        explicit fixture_files(std::size_t k)
        {
            g = dir.write("g.dgm", dgm_text(genotypes));
            f = dir.write("f.matrix", matrix_text(take_rows(frequencies, k)));
        }
    };
}

TEST(mvgfit_settings, rooted_frequencies_mu_and_default_c)
{
    fixture_files files(4);
    const auto settings = make_settings({files.g, files.f});
    const rows_type rf = rooted(frequencies);
    ASSERT_EQ(settings->rf.get_height(), 3u);
    ASSERT_EQ(settings->rf.get_width(), 6u);
    // Exact equality is fair here: matrix_text writes 17 digits, so the program reads back the
    // same doubles, and each cell is a single subtraction.
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 6; ++j)
            EXPECT_EQ(settings->rf(k, j), rf[k][j]);

    const std::vector<double> mu = dgm_mu(genotypes, 1e-6);
    ASSERT_EQ(settings->mu.get_height(), 6u);
    ASSERT_EQ(settings->mu.get_width(), 1u);
    for (std::size_t j = 0; j < 6; ++j)
        EXPECT_DOUBLE_EQ(settings->mu[j], mu[j]) << "marker " << j;
    // No copy of the counted allele is seen at marker 5, so its mean is 0 and mu is the bound
    // itself, to the bit.
    EXPECT_EQ(settings->mu[5], 1e-6);

    // Four times the sample covariance, by the two-pass textbook formula.
    ASSERT_EQ(settings->c.get_height(), 3u);
    ASSERT_EQ(settings->c.get_width(), 3u);
    for (std::size_t a = 0; a < 3; ++a)
    {
        for (std::size_t b = 0; b < 3; ++b)
        {
            double ma = 0, mb = 0;
            for (std::size_t j = 0; j < 6; ++j)
            {
                ma += rf[a][j] / 6;
                mb += rf[b][j] / 6;
            }
            double cov = 0;
            for (std::size_t j = 0; j < 6; ++j)
                cov += (rf[a][j] - ma) * (rf[b][j] - mb);
            // The divisor is J - 1 = 5, that of a sample covariance, while the means above divide
            // by J = 6.
            cov = 4 * cov / 5;
            EXPECT_NEAR(settings->c(a, b), cov, 1e-15) << a << "," << b;
        }
    }
    EXPECT_EQ(settings->c(0, 2), settings->c(2, 0));
    EXPECT_EQ(settings->f.get_height(), 4u);
    EXPECT_TRUE(settings->agi == nullptr);
}

TEST(mvgfit_settings, f_epsilon_bounds_mu)
{
    fixture_files files(3);
    const auto settings = make_settings({"-fe", "0.01", files.g, files.f});
    // The unclamped means are 0.625, 0.5, 0.25, 0.5, 0.25 and 0, so raising the bound from 1e-6 to
    // 0.01 moves marker 5 alone.
    const std::vector<double> mu = dgm_mu(genotypes, 0.01);
    for (std::size_t j = 0; j < 6; ++j)
        EXPECT_DOUBLE_EQ(settings->mu[j], mu[j]) << "marker " << j;
    EXPECT_EQ(settings->mu[5], 0.01);
}

TEST(mvgfit_settings, modes_choose_the_starting_c)
{
    fixture_files files(3);
    // These values are exact in binary, so the text comparison below sees no rounding. A given C
    // must come through unchanged, not be replaced by the covariance default.
    const std::string cin = files.dir.write("c.matrix", "2 2\n0.5 0.25\n0.25 0.75\n");
    const auto given = make_settings({"-ci", cin, files.g, files.f});
    EXPECT_EQ(given->c.str(), "2 2\n0.5\t0.25\n0.25\t0.75\n");

    // The leaves are the three components of F. With a tree the starting C is all zeros instead of
    // the covariance default.
    const std::string tree = files.dir.write("t.newick", "(0,1,2);\n");
    const auto zero = make_settings({"--tin", tree, files.g, files.f});
    EXPECT_EQ(zero->c.str(), "2 2\n0\t0\n0\t0\n");
}

TEST(mvgfit_objective, matches_a_direct_evaluation_of_the_model)
{
    struct objective_case
    {
        std::size_t k;
        std::vector<double> params;
    };
    // Every covariance is positive, because the objective refuses zero or negative ones. The set
    // {0.2, 0.199, 0.2} is close to singular, with determinant 0.04 - 0.039601 = 0.000399, which
    // strains the factorisation most among the K = 3 cases.
    const std::vector<objective_case> cases = {
        {2, {0.04}},
        {2, {1.0}},
        {2, {3.5}},
        {3, {0.04, 0.01, 0.05}},
        {3, {1.0, 0.5, 2.0}},
        {3, {0.2, 0.199, 0.2}},
        {4, {0.05, 0.02, 0.01, 0.06, 0.015, 0.04}},
        {4, {1.0, 0.3, 0.2, 1.5, 0.4, 2.0}},
    };
    for (const objective_case& c : cases)
    {
        SCOPED_TRACE("K = " + std::to_string(c.k) + ", first parameter " + std::to_string(c.params[0]));
        fixture_files files(c.k);
        const auto settings = make_settings({files.g, files.f});
        treeless controller(*settings);
        const std::size_t rk = c.k - 1;
        const double expected = direct_objective(c_of(c.params, rk), rooted(take_rows(frequencies, c.k)),
                                                 dgm_mu(genotypes, 1e-6));
        const double actual = controller.compute_objfunc(c.params);
        EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected));
        // Repeatable: the work space left by one evaluation does not leak
        // into the next.
        controller.compute_objfunc(std::vector<double>(c.params.size(), 7.0));
        // Compared to the bit, after an evaluation at a C of all sevens: a usable variance for K =
        // 2, a singular matrix for larger K.
        EXPECT_EQ(controller.compute_objfunc(c.params), actual);
    }
}

// With K = 2 the objective is 1/2 (J ln C + sum_j (x_j^2 / (C c_j) + ln(2 pi c_j))).
TEST(mvgfit_objective, one_parameter_by_hand)
{
    fixture_files files(2);
    const auto settings = make_settings({files.g, files.f});
    treeless controller(*settings);
    const std::vector<double> mu = dgm_mu(genotypes, 1e-6);
    const double cval = 0.03;
    double sum = 6 * std::log(cval);
    for (std::size_t j = 0; j < 6; ++j)
    {
        // For marker 0, x = 0.62 - 0.50 = 0.12 and c_j = 0.625 * 0.375 = 0.234375, so the
        // quadratic term is 0.0144 / (0.03 * 0.234375) = 2.048.
        const double x = frequencies[1][j] - frequencies[0][j];
        const double cj = mu[j] * (1 - mu[j]);
        sum += x * x / (cval * cj) + std::log(2 * 3.141592653589793 * cj);
    }
    EXPECT_NEAR(controller.compute_objfunc({cval}), 0.5 * sum, 1e-12 * std::fabs(sum));
}

TEST(mvgfit_objective, refuses_unusable_c_with_the_largest_finite_value)
{
    struct refusal_case
    {
        const char* name;
        std::size_t k;
        std::vector<double> params;
    };
    // Each case breaks one rule. Covariances must be strictly positive even where C is positive
    // definite, as in {1, 0, 1}. In the last case the leading 2 x 2 block is fine (1 - 0.81 =
    // 0.19) and only the full determinant, -0.468, is negative, so a check that stops early would
    // miss it.
    const std::vector<refusal_case> cases = {
        {"zero variance", 2, {0.0}},
        {"negative variance", 2, {-0.5}},
        {"nan variance", 2, {not_a_number}},
        {"zero covariance, positive definite", 3, {1.0, 0.0, 1.0}},
        {"negative covariance, positive definite", 3, {1.0, -0.1, 1.0}},
        {"zero diagonal", 3, {1.0, 0.1, 0.0}},
        {"not positive definite", 3, {1.0, 2.0, 1.0}},
        {"singular", 3, {1.0, 1.0, 1.0}},
        {"nan covariance", 3, {1.0, not_a_number, 1.0}},
        {"negative cell far below the diagonal", 4, {1.0, 0.1, -0.1, 1.0, 0.1, 1.0}},
        {"not positive definite in three dimensions", 4, {1.0, 0.9, 0.9, 1.0, 0.1, 1.0}},
    };
    for (const refusal_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fixture_files files(c.k);
        const auto settings = make_settings({files.g, files.f});
        treeless controller(*settings);
        EXPECT_EQ(controller.compute_objfunc(c.params), refused);
        // A second call shows that a refusal repeats, and the literal pins the value independently
        // of numeric_limits.
        EXPECT_EQ(controller.compute_objfunc(c.params), 1.7976931348623157e308);
    }
}

// A subclass that refuses every vector: the objective must not look at C.
namespace
{
    // Ignores its parameters and reports failure through the return value, leaving NaN in C.
    // decodes counts how often the base class asks.
    class refusing_controller : public tarn::basic_controller<double>
    {
    public:
        using tarn::basic_controller<double>::basic_controller;
        int decodes = 0;
        std::vector<double> init_parameters() override { return {1.0}; }
        bool _decode_lower(tarn::basic_matrix<double>& c, const std::vector<double>&) override
        {
            ++decodes;
            c.fill(not_a_number);
            return false;
        }
    };
}

TEST(mvgfit_objective, a_decoding_refusal_is_refused)
{
    fixture_files files(3);
    const auto settings = make_settings({files.g, files.f});
    refusing_controller controller(*settings);
    // As a lower triangle these parameters would be a positive definite C with positive
    // covariance, so the refusal comes from the decoder and not from the numbers passed in.
    EXPECT_EQ(controller.compute_objfunc({1.0, 0.5, 1.0}), refused);
    EXPECT_EQ(controller.decodes, 1);
}

TEST(mvgfit_treeless, parameters_are_the_lower_triangle_by_columns)
{
    fixture_files files(4);
    const std::string cin = files.dir.write("c.matrix", "3 3\n4 1 2\n1 5 3\n2 3 6\n");
    const auto settings = make_settings({"--cin", cin, files.g, files.f});
    treeless controller(*settings);
    // Reading the triangle by rows would give 4, 1, 5, 2, 3, 6 instead, so this C tells the two
    // orders apart.
    EXPECT_EQ(controller.init_parameters(), (std::vector<double>{4, 1, 2, 5, 3, 6}));

    tarn::basic_matrix<double> c(3, 3);
    // The marker value shows which cells decoding writes: those above the diagonal keep -9, so
    // code that uses the decoded matrix must read the lower triangle only.
    c.fill(-9.0);
    EXPECT_TRUE(controller._decode_lower(c, {10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(c.str(), "3 3\n10\t-9\t-9\n11\t13\t-9\n12\t14\t15\n");
}

TEST(mvgfit_treeless, the_starting_point_is_the_settings_c)
{
    fixture_files files(3);
    const auto settings = make_settings({files.g, files.f});
    treeless controller(*settings);
    const auto& c = settings->c;
    // c(0, 1) stands in for the lower cell c(1, 0), which holds only while the default C is
    // symmetric to the bit.
    EXPECT_EQ(controller.init_parameters(), (std::vector<double>{c(0, 0), c(0, 1), c(1, 1)}));
    EXPECT_EQ(controller.get_rk(), 2u);
}
