#ifndef TARN_TESTS_AGI_TEST_DATA_HPP
#define TARN_TESTS_AGI_TEST_DATA_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::test::agi
{
    /// The three-component graph with one admixture event, rooted at A:
    /// B is admixed with proportion p.
    inline const char* const example_graph = "#         f/ \\\n"
                                             "#         /   \\g\n"
                                             "#        /\\    \\\n"
                                             "#       / d\\   /\\\n"
                                             "#     a/    \\ /e \\\n"
                                             "#     / <-p  |b   \\c\n"
                                             "#    A       B     C\n"
                                             "#\n"
                                             "# Branch length parameters\n"
                                             "a b c d e f g\n"
                                             "\n"
                                             "# Admixture proportion parameters\n"
                                             "p\n"
                                             "\n"
                                             "# K value\n"
                                             "3\n"
                                             "\n"
                                             "# Matrix entries\n"
                                             "(1 - p) * (b + e + g + f + a) + p * (b + d + a)\n"
                                             "p * a + (1 - p) * (g + f + a)\n"
                                             "c + g + f + a\n";

    /// A small consistent input for the example graph: G [4x5] and F [3x5].
    inline const char* const small_g = "4 5\n"
                                       "0 1 2 1 0\n"
                                       "1 1 0 2 2\n"
                                       "2 0 1 1 3\n"
                                       "1 2 1 0 1\n";
    inline const char* const small_f = "3 5\n"
                                       "0.5 0.4 0.6 0.3 0.55\n"
                                       "0.6 0.35 0.7 0.4 0.5\n"
                                       "0.45 0.5 0.65 0.2 0.6\n";

    /// Four components rooted at A, with D admixed from a point on B's
    /// branch (proportion p, at distance b from the split) and from C
    /// (proportion 1 - p). The six cells of C determine the six parameters:
    ///   BB = a + b + e, CB = a, CC = a + c,
    ///   DB = a + p b, DC = a + (1 - p) c, DD = a + p^2 b + (1 - p)^2 c + d,
    /// so the fit of a C can be checked against a closed-form solution.
    inline const char* const identifiable_graph = "# rooted at A; D = p * (B side) + (1 - p) * C\n"
                                                  "a b c d e\n"
                                                  "p\n"
                                                  "4\n"
                                                  "a + b + e\n"
                                                  "a\n"
                                                  "a + c\n"
                                                  "a + p * b\n"
                                                  "a + (1 - p) * c\n"
                                                  "a + p * p * b + (1 - p) * (1 - p) * c + d\n";

    struct graph_parameters
    {
        double a, b, c, d, e, p;

        /// The rooted covariance matrix of identifiable_graph, row-major 3x3.
        std::vector<double> covariance() const
        {
            const double bb = a + b + e, cb = a, cc = a + c;
            const double db = a + p * b, dc = a + (1 - p) * c;
            const double dd = a + p * p * b + (1 - p) * (1 - p) * c + d;
            return { bb, cb, db, cb, cc, dc, db, dc, dd };
        }

        /// Inverts covariance() for a symmetric 3x3 matrix s.
        static graph_parameters from_covariance(const std::vector<double>& s)
        {
            graph_parameters g{};
            g.a = s[3];
            g.c = s[4] - g.a;
            g.p = 1 - (s[7] - g.a) / g.c;
            g.b = (s[6] - g.a) / g.p;
            g.e = s[0] - g.a - g.b;
            g.d = s[8] - g.a - g.p * g.p * g.b - (1 - g.p) * (1 - g.p) * g.c;
            return g;
        }
    };

    /// Data drawn from the model mvgfit fits: each marker's rooted
    /// frequencies x_j = F[1..3][j] - F[0][j] are Gaussian with covariance
    /// c_j C, where c_j = mu_j (1 - mu_j) and mu_j is what the program derives
    /// from G. Rare alleles (mu_j of 0.01 or 0.02) keep c_j small, so that
    /// branch lengths of order 0.1 leave every frequency well inside (0, 1).
    struct simulated_data
    {
        std::string g_text;
        std::string f_text;

        /// (1 / J) sum_j x_j x_j' / c_j, row-major 3x3: the unconstrained
        /// maximum-likelihood C of the data, computed from the frequencies
        /// exactly as written to the file.
        std::vector<double> sample_c;

        simulated_data(const graph_parameters& truth, std::size_t markers, std::uint64_t seed)
            : sample_c(9, 0.0)
        {
            const std::size_t individuals = 50;
            const std::vector<double> cov = truth.covariance();
            double l[3][3] = {};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k <= i; ++k)
                {
                    double s = cov[i * 3 + k];
                    for (int m = 0; m < k; ++m)
                        s -= l[i][m] * l[k][m];
                    l[i][k] = i == k ? std::sqrt(s) : s / l[k][k];
                }

            std::mt19937_64 engine(seed);
            std::uniform_real_distribution<double> uniform(0.0, 1.0);
            const double two_pi = 6.283185307179586;
            auto gaussian = [&]() {
                // Box-Muller from the engine, so the data do not depend on
                // how the standard library shapes its normal distribution.
                const double u1 = 1.0 - uniform(engine);
                const double u2 = uniform(engine);
                return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
            };

            std::vector<std::string> g_rows(individuals, std::string(markers, '2'));
            std::vector<std::vector<double>> f(4, std::vector<double>(markers, 0.5));
            for (std::size_t j = 0; j < markers; ++j)
            {
                // One or two heterozygotes among homozygotes for the other
                // allele: mu_j = (2 c0 + c1) / (2 I) = 0.01 or 0.02.
                const std::size_t hets = 1 + engine() % 2;
                for (std::size_t h = 0; h < hets; ++h)
                    g_rows[(j * 7 + h * 13) % individuals][j] = '1';
                const double mu = double(hets) / double(2 * individuals);
                const double cj = mu * (1.0 - mu);

                const double z[3] = { gaussian(), gaussian(), gaussian() };
                double x[3];
                for (int k = 0; k < 3; ++k)
                {
                    double s = 0.0;
                    for (int m = 0; m <= k; ++m)
                        s += l[k][m] * z[m];
                    f[k + 1][j] = 0.5 + std::sqrt(cj) * s;
                    x[k] = f[k + 1][j] - 0.5;
                }
                for (int r = 0; r < 3; ++r)
                    for (int s = 0; s < 3; ++s)
                        sample_c[r * 3 + s] += x[r] * x[s] / cj;
            }
            for (double& cell : sample_c)
                cell /= double(markers);

            std::ostringstream g;
            g << individuals << ' ' << markers << '\n';
            for (const std::string& row : g_rows)
                g << row << '\n';
            g_text = g.str();

            std::ostringstream fs;
            fs << std::setprecision(std::numeric_limits<double>::max_digits10);
            fs << 4 << ' ' << markers << '\n';
            for (const auto& row : f)
            {
                for (std::size_t j = 0; j < markers; ++j)
                    fs << (j == 0 ? "" : " ") << row[j];
                fs << '\n';
            }
            f_text = fs.str();
        }
    };
}

#endif
