#ifndef ACTFIT_ACTIVE_SET_HPP
#define ACTFIT_ACTIVE_SET_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/small_solve.hpp"

namespace tarn
{
    /// Primal active-set method for the small quadratic programs of actfit:
    ///
    ///   maximise c.x + 1/2 x'Hx  subject to  A_i x <= b_i (inequality rows),
    ///                                         A_i x  = b_i (the fixed rows)
    ///
    /// The equality rows are the last rows of A and are named by the fixed
    /// active set; all rows before them are inequalities. The caller supplies
    /// the starting point and the starting working set.
    template <typename T>
    class basic_actfit
    {
    public:
        /// Returned by _backtrack when no violated row can block the step.
        static constexpr std::size_t no_row = std::numeric_limits<std::size_t>::max();

        /// Runs the method; on return x holds the result and working_set its
        /// final state. Nothing is reported: a singular KKT system and a step
        /// that nothing can block both simply end with the x reached so far.
        static void loop_over_active_set(const basic_matrix<T>& b, const basic_matrix<T>& a,
                                         const basic_matrix<T>& h, const basic_matrix<T>& c,
                                         const std::vector<std::size_t>& fixed_active_set,
                                         std::vector<std::size_t>& working_set, basic_matrix<T>& x)
        {
            const std::size_t n = a.get_width();
            const std::size_t m = a.get_height();
            const std::size_t inequality_rows = m - fixed_active_set.size();

            // Termination rests on this set alone: every pass either stops or
            // records a working set not seen before, and there are finitely
            // many signatures. Distinct sets may share one (indices that differ
            // by 64 share a bit); that only ends the method earlier.
            std::vector<std::uint64_t> signatures;

            basic_matrix<T> kkt;
            basic_matrix<T> xn;
            std::vector<std::size_t> pivots;
            std::vector<std::size_t> system;
            std::vector<std::size_t> violated;

            for (;;)
            {
                const std::uint64_t signature = get_signature(working_set);
                for (const std::uint64_t seen : signatures)
                    if (seen == signature)
                        return;
                signatures.push_back(signature);

                system.assign(working_set.begin(), working_set.end());
                system.insert(system.end(), fixed_active_set.begin(), fixed_active_set.end());
                const std::size_t s = system.size();
                const std::size_t order = n + s;

                _build_kkt(b, a, h, c, system, kkt);
                // The solution column is the matrix's own last column. A
                // singular system leaves that column as it was, and the
                // method goes on with it: the status is deliberately not
                // looked at.
                basic_small_solve<T>::solve_in_place(kkt.get_data(), order, order + 1, pivots);

                xn.resize(n, 1);
                for (std::size_t r = 0; r < n; ++r)
                    xn[r] = kkt(r, order);

                if (working_set.size() + fixed_active_set.size() < n && inequality_rows > 0)
                {
                    violated.clear();
                    for (std::size_t i = 0; i < inequality_rows; ++i)
                    {
                        if (_contains(system, i))
                            continue;
                        // Strict and without tolerance: a row met only up to
                        // rounding may be listed here, and then cannot block.
                        if (_dot(a, i, xn) > b[i])
                            violated.push_back(i);
                    }
                    if (!violated.empty())
                    {
                        const std::size_t row = _backtrack(b, a, x, xn, violated, x);
                        if (row != no_row)
                            working_set.push_back(row);
                        // An unchanged working set repeats its signature, and
                        // the test above ends the method.
                        continue;
                    }
                }

                x = xn;
                if (working_set.empty())
                    return;

                const std::size_t release = _choose_release(kkt.get_data() + n * (order + 1) + order,
                                                            order + 1, working_set.size());
                if (release == no_row)
                    return;
                working_set.erase(working_set.begin() + static_cast<std::ptrdiff_t>(release));
            }
        }

        /// Moves from x towards xn as far as the first violated row allows,
        /// writes that point to x_out (which may be x itself) and returns the
        /// row; returns no_row and leaves x_out alone when every listed row is
        /// parallel to the step. The length is whatever the blocking row gives,
        /// not limited to [0, 1].
        static std::size_t _backtrack(const basic_matrix<T>& b, const basic_matrix<T>& a,
                                      const basic_matrix<T>& x, const basic_matrix<T>& xn,
                                      const std::vector<std::size_t>& violated, basic_matrix<T>& x_out)
        {
            const std::size_t n = xn.get_length();
            basic_matrix<T> d(xn.get_height(), xn.get_width());
            for (std::size_t k = 0; k < n; ++k)
                d[k] = xn[k] - x[k];

            std::size_t row = no_row;
            T t_min = T();
            for (const std::size_t i : violated)
            {
                const T along = _dot(a, i, d);
                if (std::fabs(along) < T(1.0e-6))
                    continue;
                const T t = (b[i] - _dot(a, i, x)) / along;
                if (row == no_row || t < t_min)
                {
                    row = i;
                    t_min = t;
                }
            }
            if (row == no_row)
                return no_row;

            // x is read before x_out is written, cell by cell, so the two may
            // be the same matrix.
            basic_matrix<T> moved(xn.get_height(), xn.get_width());
            for (std::size_t k = 0; k < n; ++k)
                moved[k] = d[k] * t_min + x[k];
            x_out.swap(moved);
            return row;
        }

        /// The position of the working-set row to release, given its count
        /// multipliers stride cells apart, or no_row when every one is
        /// negative and x is optimal. The sign rule of a maximisation: a
        /// multiplier that is not negative (zero included) says the row holds
        /// x back from nothing, so the largest such row goes, the first on a
        /// tie. A NaN one is taken only when no candidate comes before it.
        static std::size_t _choose_release(const T* lambda, std::size_t stride, std::size_t count)
        {
            std::size_t release = no_row;
            T largest = T();
            for (std::size_t k = 0; k < count; ++k)
            {
                const T value = lambda[k * stride];
                if (value < T())
                    continue;
                if (release == no_row || value > largest)
                {
                    release = k;
                    largest = value;
                }
            }
            return release;
        }

        /// The bitwise OR of 1 << (index mod 64) over the set: order and
        /// repetition do not matter.
        static std::uint64_t get_signature(const std::vector<std::size_t>& set)
        {
            std::uint64_t signature = 0;
            for (const std::size_t index : set)
                signature |= std::uint64_t(1) << (index % 64);
            return signature;
        }

    private:
        /// [H A_S' -c; A_S 0 b_S], row-major, order + 1 columns.
        static void _build_kkt(const basic_matrix<T>& b, const basic_matrix<T>& a, const basic_matrix<T>& h,
                               const basic_matrix<T>& c, const std::vector<std::size_t>& system,
                               basic_matrix<T>& kkt)
        {
            const std::size_t n = a.get_width();
            const std::size_t s = system.size();
            const std::size_t order = n + s;
            kkt.resize(order, order + 1);
            kkt.fill(T());
            for (std::size_t r = 0; r < n; ++r)
            {
                for (std::size_t col = 0; col < n; ++col)
                    kkt(r, col) = h(r, col);
                for (std::size_t k = 0; k < s; ++k)
                    kkt(r, n + k) = a(system[k], r);
                kkt(r, order) = -c[r];
            }
            for (std::size_t k = 0; k < s; ++k)
            {
                for (std::size_t col = 0; col < n; ++col)
                    kkt(n + k, col) = a(system[k], col);
                kkt(n + k, order) = b[system[k]];
            }
        }

        /// Row i of A times the n x 1 vector v, summed in order.
        static T _dot(const basic_matrix<T>& a, std::size_t i, const basic_matrix<T>& v)
        {
            const std::size_t n = a.get_width();
            const T* row = a.get_data() + i * n;
            T out = T();
            for (std::size_t col = 0; col < n; ++col)
                out += row[col] * v[col];
            return out;
        }

        static bool _contains(const std::vector<std::size_t>& set, std::size_t value)
        {
            for (const std::size_t entry : set)
                if (entry == value)
                    return true;
            return false;
        }
    };
}

#endif
