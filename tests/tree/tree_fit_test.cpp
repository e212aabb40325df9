#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/newick_node.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::matrix;
    using tarn::newick_node;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // The simulated tree, unrooted with four leaves:
    //
    //     0        2
    //      \a    d/
    //       x--c--y
    //      /b    e\     (y is the root of the file, written as a trifurcation)
    //     1        3
    //
    // Rooted at leaf 0 its C has C[0][0] = a+b, C[1][1] = a+c+d,
    // C[2][2] = a+c+e, C[1][0] = C[2][0] = a and C[2][1] = a+c.
    const double a = 0.02, b = 0.03, c = 0.02, d = 0.04, e = 0.05;
    const std::size_t markers = 20000;
    const std::size_t individuals = 25;

    /// Leaf-to-leaf distances of the true tree.
    std::map<std::pair<int, int>, double> true_distances()
    {
        return {{{0, 1}, a + b}, {{0, 2}, a + c + d}, {{0, 3}, a + c + e},
                {{1, 2}, b + c + d}, {{1, 3}, b + c + e}, {{2, 3}, d + e}};
    }

    double distance(const newick_node& root, const std::string& from, const std::string& to)
    {
        std::map<const newick_node*, double> up;
        double sum = 0.0;
        for (const newick_node* p = root.find_name(from); p != nullptr; p = p->get_parent())
        {
            up[p] = sum;
            if (p->get_parent() != nullptr)
                sum += p->get_length();
        }
        sum = 0.0;
        for (const newick_node* p = root.find_name(to);; p = p->get_parent())
        {
            if (up.count(p) != 0)
                return sum + up[p];
            sum += p->get_length();
        }
    }

    /// mu of marker j as the genotype file below makes it: one or two
    /// individuals carry copies of the counted allele, the rest carry none.
    double mu_of(std::size_t j)
    {
        const double copies[3] = {1, 2, 3};
        return copies[j % 3] / (2.0 * individuals);
    }

    std::string genotype_text()
    {
        std::string text = std::to_string(individuals) + " " + std::to_string(markers) + "\n";
        for (std::size_t i = 0; i < individuals; ++i)
        {
            for (std::size_t j = 0; j < markers; ++j)
            {
                char code = '2';
                if (i == 0)
                    code = j % 3 == 0 ? '1' : '0';
                else if (i == 1 && j % 3 == 2)
                    code = '1';
                text += code;
                text += j + 1 < markers ? '\t' : '\n';
            }
        }
        return text;
    }

    /// Standard normal draws by the polar method on a fixed engine, so that
    /// the data are the same with every standard library.
    class normal_source
    {
    public:
        double next()
        {
            if (_has_spare)
            {
                _has_spare = false;
                return _spare;
            }
            for (;;)
            {
                const double u = 2.0 * _uniform() - 1.0;
                const double v = 2.0 * _uniform() - 1.0;
                const double s = u * u + v * v;
                if (s <= 0.0 || s >= 1.0)
                    continue;
                const double f = std::sqrt(-2.0 * std::log(s) / s);
                _spare = v * f;
                _has_spare = true;
                return u * f;
            }
        }

    private:
        double _uniform() { return static_cast<double>(_engine() >> 11) * 0x1.0p-53; }

        std::mt19937_64 _engine{20261217};
        bool _has_spare = false;
        double _spare = 0.0;
    };

    /// The log-likelihood of a 3 x 3 C for rooted frequencies x (3 x J) and
    /// scales s, by cofactors rather than by the program's LAPACK route.
    double log_likelihood(const double cm[3][3], const std::vector<double>& x, const std::vector<double>& s)
    {
        const double det = cm[0][0] * (cm[1][1] * cm[2][2] - cm[1][2] * cm[2][1]) -
                           cm[0][1] * (cm[1][0] * cm[2][2] - cm[1][2] * cm[2][0]) +
                           cm[0][2] * (cm[1][0] * cm[2][1] - cm[1][1] * cm[2][0]);
        double inv[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                inv[i][j] = (cm[r0][c0] * cm[r1][c1] - cm[r0][c1] * cm[r1][c0]) / det;
            }
        const std::size_t n = s.size();
        double total = 0.0;
        for (std::size_t j = 0; j < n; ++j)
        {
            double q = 0.0;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    q += x[r * n + j] * inv[r][k] * x[k * n + j];
            total += q / s[j] + 3.0 * std::log(2.0 * M_PI * s[j]);
        }
        return -0.5 * (static_cast<double>(n) * std::log(det) + total);
    }

    TEST(tree_fit, recovers_the_path_lengths_of_a_simulated_tree)
    {
        const double truth[3][3] = {{a + b, a, a}, {a, a + c + d, a + c}, {a, a + c, a + c + e}};
        // Cholesky factor of the true C, for drawing x_j = sqrt(s_j) L z.
        double l[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
            {
                double sum = truth[i][j];
                for (int k = 0; k < j; ++k)
                    sum -= l[i][k] * l[j][k];
                l[i][j] = i == j ? std::sqrt(sum) : sum / l[j][j];
            }

        // F row 0 is 0.5 everywhere and rows 1 to 3 add the rooted
        // frequencies; the largest standard deviation, sqrt(0.0564 * 0.09),
        // is 0.071, so every cell stays well inside (0, 1).
        normal_source normal;
        std::vector<double> s(markers), x(3 * markers);
        std::ostringstream f;
        f << std::setprecision(17);
        std::vector<std::vector<double>> rows(4, std::vector<double>(markers, 0.5));
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double mu = mu_of(j);
            s[j] = mu * (1.0 - mu);
            const double z[3] = {normal.next(), normal.next(), normal.next()};
            for (int r = 0; r < 3; ++r)
            {
                double v = 0.0;
                for (int k = 0; k <= r; ++k)
                    v += l[r][k] * z[k];
                rows[r + 1][j] = 0.5 + std::sqrt(s[j]) * v;
                ASSERT_GT(rows[r + 1][j], 1e-6);
                ASSERT_LT(rows[r + 1][j], 0.999999);
            }
        }
        f << 4 << ' ' << markers << '\n';
        for (const auto& row : rows)
        {
            for (std::size_t j = 0; j < markers; ++j)
                f << row[j] << (j + 1 < markers ? '\t' : '\n');
        }
        // What the program sees: the differences of the values as written.
        for (int r = 0; r < 3; ++r)
            for (std::size_t j = 0; j < markers; ++j)
                x[r * markers + j] = rows[r + 1][j] - rows[0][j];

        temp_dir dir;
        dir.write("g.dgm", genotype_text());
        dir.write("f.matrix", f.str());
        dir.write("start.nwk", "((0:0.1,1:0.1)x:0.1,2:0.1,3:0.1)y;");
        // The simplex settles within about 400 iterations on these data;
        // twice that leaves it at its minimum.
        const run_result r = tarn::test::run_mvgfit(
            {"--tin", "start.nwk", "--tout", "fit.nwk", "--cout", "c.matrix", "-mi", "800", "g.dgm", "f.matrix"},
            dir.path());
        ASSERT_EQ(0, r.status) << r.err;

        // Each leaf-to-leaf distance is the variance of the difference of two
        // components' rooted frequencies (per unit of scale). Estimated from J
        // independent Gaussian draws, a variance has a relative standard
        // deviation of sqrt(2 / J), 1% here; 5% allows five of those for the
        // data and leaves room for the simplex's finish, while a wrong edge
        // or a misplaced leaf would move some distance by 25% or more.
        const double tolerance = 5.0 * std::sqrt(2.0 / static_cast<double>(markers));
        const newick_node::pointer fit = newick_node::read(dir.file("fit.nwk"));
        for (const auto& entry : true_distances())
        {
            const double fitted = distance(*fit, std::to_string(entry.first.first), std::to_string(entry.first.second));
            EXPECT_NEAR(entry.second, fitted, tolerance * entry.second)
                << "distance " << entry.first.first << "-" << entry.first.second;
        }

        // The maximum: the fitted C is at least as likely as the truth, and
        // no more likely than the unconstrained maximum, the scaled sample
        // covariance S = (1/J) sum_j x_j x_j' / s_j.
        matrix cfit;
        cfit.read(dir.file("c.matrix").c_str());
        ASSERT_EQ(3u, cfit.get_height());
        double fitted[3][3], sample[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
            {
                fitted[i][k] = cfit(i, k);
                double sum = 0.0;
                for (std::size_t j = 0; j < markers; ++j)
                    sum += x[i * markers + j] * x[k * markers + j] / s[j];
                sample[i][k] = sum / static_cast<double>(markers);
            }
        const double lle_fit = log_likelihood(fitted, x, s);
        const double lle_truth = log_likelihood(truth, x, s);
        const double lle_sample = log_likelihood(sample, x, s);
        EXPECT_GE(lle_fit, lle_truth - 1e-6);
        EXPECT_LE(lle_fit, lle_sample + 1e-6);
        // The tree's own constraint, C[1][0] = C[2][0], holds in the fit.
        EXPECT_NEAR(fitted[1][0], fitted[2][0], 1e-12);

        // The log-likelihood printed is that of the C written, to its six digits.
        const std::string marker = "log likelihood = ";
        const std::size_t at = r.out.find(marker);
        ASSERT_NE(std::string::npos, at);
        const double printed = std::stod(r.out.substr(at + marker.size()));
        EXPECT_NEAR(lle_fit, printed, 1e-5 * std::fabs(lle_fit));
    }
}
