#ifndef TARN_MVGFIT_RESIDUALS_HPP
#define TARN_MVGFIT_RESIDUALS_HPP

#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"

namespace tarn
{
    /// How far the fitted C is from the observed S = (1/J) sum_j x_j x_j' / c_j,
    /// the matrix that maximises the Gaussian likelihood when C is free: the
    /// residual S - C, the residual in units of S's standard error, and the
    /// share of the variation among S's cells that C explains.
    template <typename T>
    class basic_residuals
    {
    public:
        basic_matrix<T> s;
        basic_matrix<T> c;
        basic_matrix<T> residual;
        basic_matrix<T> s_error;
        basic_matrix<T> standardized;
        T explained;

        /// s_error holds the standard errors of S's lower-triangle cells, row
        /// by row; a zero error makes its standardised residual infinite or
        /// NaN, which is printed as such.
        basic_residuals(const basic_matrix<T>& s_in, const basic_matrix<T>& c_in, const std::vector<T>& s_cells_error)
            : s(s_in)
            , c(c_in)
            , s_error(basic_symmetric<T>::from_lower_cells(s_cells_error, s_in.get_height()))
            , explained(variance_explained(s_in, c_in))
        {
            const std::vector<T> s_cells = basic_symmetric<T>::lower_cells(s);
            const std::vector<T> c_cells = basic_symmetric<T>::lower_cells(c);
            std::vector<T> r(s_cells.size());
            std::vector<T> z(s_cells.size());
            for (std::size_t n = 0; n < s_cells.size(); ++n)
            {
                r[n] = s_cells[n] - c_cells[n];
                z[n] = r[n] / s_cells_error[n];
            }
            residual = basic_symmetric<T>::from_lower_cells(r, s.get_height());
            standardized = basic_symmetric<T>::from_lower_cells(z, s.get_height());
        }

        /// 1 - sum (S - C)^2 / sum (S - mean S)^2 over the cells on and below
        /// the diagonal; NaN when S's cells do not vary (a single cell, for
        /// one).
        static T variance_explained(const basic_matrix<T>& s, const basic_matrix<T>& c)
        {
            const std::vector<T> s_cells = basic_symmetric<T>::lower_cells(s);
            const std::vector<T> c_cells = basic_symmetric<T>::lower_cells(c);
            T sum = T(0);
            for (const T x : s_cells)
                sum += x;
            const T mean = sum / static_cast<T>(s_cells.size());
            T total = T(0);
            T error = T(0);
            for (std::size_t n = 0; n < s_cells.size(); ++n)
            {
                total += (s_cells[n] - mean) * (s_cells[n] - mean);
                error += (s_cells[n] - c_cells[n]) * (s_cells[n] - c_cells[n]);
            }
            if (!(total > T(0)))
                return std::numeric_limits<T>::quiet_NaN();
            return T(1) - error / total;
        }

        /// The blocks of the residuals file, each under a one-line heading;
        /// notes, when there are any, list what parts of the model the data
        /// only see together.
        std::string text(const std::vector<std::string>& notes) const
        {
            std::ostringstream out;
            out << std::scientific << std::setprecision(16);
            out << "[S]\n";
            s.write(out);
            out << "[C]\n";
            c.write(out);
            out << "[S - C]\n";
            residual.write(out);
            out << "[Standard Error of S]\n";
            s_error.write(out);
            out << "[(S - C) / Standard Error of S]\n";
            standardized.write(out);
            out << "[Variance Explained]\n" << explained << '\n';
            if (!notes.empty())
            {
                out << "[Fitted Only By Their Sum]\n";
                for (const std::string& note : notes)
                    out << note << '\n';
            }
            return out.str();
        }
    };
}

#endif
