// A fit on data simulated from a known C: mvgfit must reach the maximum of the
// likelihood (which for the free C has a closed form) and that maximum must
// lie near the C the data came from.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit_test_util.hpp"

namespace
{
    using namespace tarn::test::mvgfit;

    struct simulation
    {
        std::vector<std::string> genotypes; // I rows of J codes
        rows_type f;                        // K x J
    };

    /// Genotypes with a random allele frequency per marker, then rooted
    /// frequencies x_j ~ N(0, c_j C) with c_j = mu_j (1 - mu_j) from those very
    /// genotypes, around a component 0 fixed at 0.5.
    simulation simulate(const rows_type& c, std::size_t individuals, std::size_t markers, unsigned seed)
    {
        const std::size_t rk = c.size();
        rows_type l(rk, std::vector<double>(rk, 0.0)); // Cholesky factor of C
        for (std::size_t i = 0; i < rk; ++i)
        {
            for (std::size_t k = 0; k <= i; ++k)
            {
                double sum = c[i][k];
                for (std::size_t m = 0; m < k; ++m)
                    sum -= l[i][m] * l[k][m];
                l[i][k] = i == k ? std::sqrt(sum) : sum / l[k][k];
            }
        }

        std::mt19937_64 engine(seed);
        std::uniform_real_distribution<double> frequency(0.1, 0.9);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::normal_distribution<double> normal(0.0, 1.0);

        simulation s;
        s.genotypes.assign(individuals, std::string(markers, '0'));
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double p = frequency(engine);
            for (std::size_t i = 0; i < individuals; ++i)
                s.genotypes[i][j] = char('0' + (uniform(engine) < p) + (uniform(engine) < p));
        }
        const std::vector<double> mu = dgm_mu(s.genotypes, 1e-6);

        s.f.assign(rk + 1, std::vector<double>(markers, 0.5));
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double scale = std::sqrt(mu[j] * (1 - mu[j]));
            for (bool inside = false; !inside;)
            {
                std::vector<double> z(rk);
                for (double& v : z)
                    v = normal(engine);
                inside = true;
                for (std::size_t i = 0; i < rk; ++i)
                {
                    double x = 0;
                    for (std::size_t k = 0; k <= i; ++k)
                        x += l[i][k] * z[k];
                    s.f[i + 1][j] = 0.5 + scale * x;
                    inside = inside && s.f[i + 1][j] > 0.001 && s.f[i + 1][j] < 0.999;
                }
            }
        }
        return s;
    }

    /// The maximum-likelihood C for known scales: (1/J) sum_j x_j x_j' / c_j.
    rows_type closed_form(const rows_type& rf, const std::vector<double>& mu)
    {
        const std::size_t rk = rf.size();
        const std::size_t j_size = mu.size();
        rows_type c(rk, std::vector<double>(rk, 0.0));
        for (std::size_t j = 0; j < j_size; ++j)
        {
            const double cj = mu[j] * (1 - mu[j]);
            for (std::size_t a = 0; a < rk; ++a)
                for (std::size_t b = 0; b < rk; ++b)
                    c[a][b] += rf[a][j] * rf[b][j] / cj;
        }
        for (auto& row : c)
            for (double& v : row)
                v /= static_cast<double>(j_size);
        return c;
    }

    rows_type parse_c(const std::string& out)
    {
        const std::size_t at = out.find("[C Matrix]\n");
        EXPECT_NE(at, std::string::npos);
        std::istringstream in(out.substr(at + 11));
        std::size_t h = 0, w = 0;
        in >> h >> w;
        rows_type c(h, std::vector<double>(w));
        for (auto& row : c)
            for (double& v : row)
                in >> v;
        return c;
    }

    double parse_lle(const std::string& out)
    {
        const std::string key = "\nlog likelihood = ";
        const std::size_t at = out.find(key);
        EXPECT_NE(at, std::string::npos);
        return std::stod(out.substr(at + key.size()));
    }
}

// Tolerances. The closed form is the exact optimum of the objective, so the
// simplex must reach it to within its own convergence (relative 1e-4 per cell
// is loose for 6 parameters after thousands of iterations and tight against any
// real fault). The closed form itself estimates C from J markers with standard
// deviation sqrt((C_aa C_bb + C_ab^2) / J) per cell (the Wishart variance); 5
// of those keeps a false alarm below one in a million per cell whatever the
// seed.
TEST(mvgfit_fit, recovers_a_known_c_from_simulated_data)
{
    const rows_type truth = {{0.020, 0.008, 0.006}, {0.008, 0.030, 0.010}, {0.006, 0.010, 0.025}};
    const std::size_t markers = 4000;
    const simulation s = simulate(truth, 40, markers, 20261217u);

    tarn::test::temp_dir dir;
    const std::string g = dir.write("g.dgm", dgm_text(s.genotypes));
    const std::string f = dir.write("f.matrix", matrix_text(s.f));
    const tarn::test::run_result r = tarn::test::run_mvgfit({"-mi", "4000", g, f});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<double> mu = dgm_mu(s.genotypes, 1e-6);
    const rows_type rf = rooted(s.f);
    const rows_type optimum = closed_form(rf, mu);
    const rows_type fitted = parse_c(r.out);
    ASSERT_EQ(fitted.size(), 3u);
    for (std::size_t a = 0; a < 3; ++a)
    {
        for (std::size_t b = 0; b < 3; ++b)
        {
            SCOPED_TRACE("cell " + std::to_string(a) + "," + std::to_string(b));
            EXPECT_NEAR(fitted[a][b], optimum[a][b], 1e-4 * std::fabs(optimum[a][b]));
            const double sd = std::sqrt((truth[a][a] * truth[b][b] + truth[a][b] * truth[a][b]) / markers);
            EXPECT_NEAR(optimum[a][b], truth[a][b], 5 * sd);
            EXPECT_NEAR(fitted[a][b], truth[a][b], 5 * sd);
        }
    }

    // The reported log likelihood is that of the fitted C, and no worse than
    // that of the closed-form optimum or of the truth by more than rounding.
    const double lle = parse_lle(r.out);
    const double at_fitted = -direct_objective(fitted, rf, mu);
    const double at_optimum = -direct_objective(optimum, rf, mu);
    const double at_truth = -direct_objective(truth, rf, mu);
    EXPECT_NEAR(lle, at_fitted, 1e-5 * std::fabs(at_fitted)); // printed with 6 digits
    EXPECT_NEAR(at_fitted, at_optimum, 1e-6 * std::fabs(at_optimum));
    EXPECT_GE(at_optimum, at_truth);
}

// With K = 2 the optimum is a single variance, reached from a starting C given
// with --cin far from it.
TEST(mvgfit_fit, recovers_a_single_variance_from_a_distant_start)
{
    const rows_type truth = {{0.03}};
    const std::size_t markers = 3000;
    const simulation s = simulate(truth, 30, markers, 7u);
    tarn::test::temp_dir dir;
    const std::string g = dir.write("g.dgm", dgm_text(s.genotypes));
    const std::string f = dir.write("f.matrix", matrix_text(s.f));
    const std::string c = dir.write("c.matrix", "1 1\n2.5\n");
    const tarn::test::run_result r = tarn::test::run_mvgfit({"-mi", "300", "-ci", c, g, f});
    ASSERT_EQ(r.status, 0) << r.err;
    const rows_type optimum = closed_form(rooted(s.f), dgm_mu(s.genotypes, 1e-6));
    const rows_type fitted = parse_c(r.out);
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_NEAR(fitted[0][0], optimum[0][0], 1e-6 * optimum[0][0]);
    EXPECT_NEAR(optimum[0][0], 0.03, 5 * std::sqrt(2 * 0.03 * 0.03 / markers));
}
