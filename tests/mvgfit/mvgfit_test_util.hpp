#ifndef TARN_TESTS_MVGFIT_TEST_UTIL_HPP
#define TARN_TESTS_MVGFIT_TEST_UTIL_HPP

#include <cmath>
#include <cstddef>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/args.hpp"
#include "mvgfit/settings.hpp"

namespace tarn::test::mvgfit
{
    typedef std::vector<std::vector<double>> rows_type;

    /// A matrix in the text format, each value with enough digits to read
    /// back as the same double.
    inline std::string matrix_text(const rows_type& rows)
    {
        std::ostringstream out;
        out << std::setprecision(17);
        out << rows.size() << ' ' << (rows.empty() ? 0 : rows[0].size()) << '\n';
        for (const auto& row : rows)
        {
            for (std::size_t c = 0; c < row.size(); ++c)
                out << (c ? " " : "") << row[c];
            out << '\n';
        }
        return out.str();
    }

    /// Rows 1 to K-1 of F minus row 0.
    inline rows_type rooted(const rows_type& f)
    {
        rows_type rf(f.size() - 1, std::vector<double>(f[0].size()));
        for (std::size_t k = 0; k + 1 < f.size(); ++k)
            for (std::size_t j = 0; j < f[0].size(); ++j)
                rf[k][j] = f[k + 1][j] - f[0][j];
        return rf;
    }

    /// A .dgm file from rows of genotype characters.
    inline std::string dgm_text(const std::vector<std::string>& rows)
    {
        std::ostringstream out;
        out << rows.size() << ' ' << (rows.empty() ? 0 : rows[0].size()) << '\n';
        for (const auto& row : rows)
        {
            for (std::size_t c = 0; c < row.size(); ++c)
                out << (c ? " " : "") << row[c];
            out << '\n';
        }
        return out.str();
    }

    /// The mean frequency of the allele that code 0 carries twice, over all
    /// individuals (missing ones included), clamped to [fe, 1 - fe].
    inline std::vector<double> dgm_mu(const std::vector<std::string>& rows, double fe)
    {
        const std::size_t j_size = rows[0].size();
        std::vector<double> mu(j_size);
        for (std::size_t j = 0; j < j_size; ++j)
        {
            double count = 0;
            for (const auto& row : rows)
                count += row[j] == '0' ? 2 : row[j] == '1' ? 1 : 0;
            double m = count / (2.0 * rows.size());
            if (!(m > fe))
                m = fe;
            if (m > 1 - fe)
                m = 1 - fe;
            mu[j] = m;
        }
        return mu;
    }

    /// Settings built exactly as the program builds them from its command line.
    inline std::unique_ptr<basic_settings<double>> make_settings(const std::vector<std::string>& arguments)
    {
        std::vector<const char*> argv = {"mvgfit"};
        for (const auto& a : arguments)
            argv.push_back(a.c_str());
        basic_args<char> args(static_cast<int>(argv.size()), argv.data());
        return std::make_unique<basic_settings<double>>(args);
    }

    /// Solves a x = b by Gaussian elimination with partial pivoting and returns
    /// x; det receives the determinant. Independent of LAPACK on purpose.
    inline std::vector<double> solve(rows_type a, std::vector<double> b, double& det)
    {
        const std::size_t n = a.size();
        det = 1.0;
        for (std::size_t col = 0; col < n; ++col)
        {
            std::size_t pivot = col;
            for (std::size_t r = col + 1; r < n; ++r)
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                    pivot = r;
            if (pivot != col)
            {
                std::swap(a[pivot], a[col]);
                std::swap(b[pivot], b[col]);
                det = -det;
            }
            det *= a[col][col];
            for (std::size_t r = col + 1; r < n; ++r)
            {
                const double factor = a[r][col] / a[col][col];
                for (std::size_t c = col; c < n; ++c)
                    a[r][c] -= factor * a[col][c];
                b[r] -= factor * b[col];
            }
        }
        std::vector<double> x(n);
        for (std::size_t i = n; i-- > 0;)
        {
            double sum = b[i];
            for (std::size_t c = i + 1; c < n; ++c)
                sum -= a[i][c] * x[c];
            x[i] = sum / a[i][i];
        }
        return x;
    }

    /// The negative log-likelihood of C, written straight from the model:
    /// 1/2 (J ln det C + sum_j [x_j' C^-1 x_j / c_j + rk ln(2 pi c_j)]).
    inline double direct_objective(const rows_type& c, const rows_type& rf, const std::vector<double>& mu)
    {
        const std::size_t rk = c.size();
        const std::size_t j_size = mu.size();
        const double pi = 3.14159265358979323846;
        double det = 1.0;
        double sum = 0.0;
        for (std::size_t j = 0; j < j_size; ++j)
        {
            std::vector<double> x(rk);
            for (std::size_t k = 0; k < rk; ++k)
                x[k] = rf[k][j];
            const std::vector<double> y = solve(c, x, det);
            double quad = 0.0;
            for (std::size_t k = 0; k < rk; ++k)
                quad += x[k] * y[k];
            const double cj = mu[j] * (1 - mu[j]);
            sum += quad / cj + rk * std::log(2 * pi * cj);
        }
        return 0.5 * (j_size * std::log(det) + sum);
    }
}

#endif
