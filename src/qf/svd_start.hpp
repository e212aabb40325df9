#ifndef QF_SVD_START_HPP
#define QF_SVD_START_HPP

#include <cblas.h>
#include <lapacke.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "qf/projection.hpp"
#include "qf/stopping_rule.hpp"
#include "qf/svd_products.hpp"
#include "tarn/blas_threads.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"
#include "tarn/thread_team.hpp"

namespace tarn
{
    /// A start for Q and F near the optimum, from the calls' leading
    /// singular vectors. With Q's rows summing to one, the expected
    /// frequencies P = Q F less their column means have rank K - 1, so the
    /// centred calls' truncated SVD (randomized: a few passes over the calls,
    /// never held as doubles) gives P in a basis of K columns. Alternating
    /// least squares in that basis, each half projected onto its constraints
    /// (Q's rows onto the simplex, F into its bounds), then costs O((I + J)
    /// K^2) a sweep, and its first F is the rows of P at K individuals far
    /// apart in the singular vectors' space.
    ///
    /// Every sum of the products with the calls runs term after term in a
    /// fixed order, over the markers for a row's sums and over the
    /// individuals for a marker's, so the start has the same bits for any
    /// number of threads and, with the markers split across processes (the
    /// plan continues each row's sums from process to process and gathers
    /// the markers' rows), of processes. What is no longer per marker or per
    /// row is small (a few J x l and I x l matrices) and every process works
    /// it out whole, alike.
    template <typename T, typename TPlan>
    class basic_svd_start
    {
    public:
        /// Extra columns of the random projection beyond the rank, and the
        /// passes of the power method: the spectrum of genotypes decays
        /// slowly past the populations' structure. Two passes, measured: a
        /// third made a simulated 5,000 x 60,000 set at K = 4 pass the
        /// random start's optimum later (at cycle 16 against 14) and a
        /// 20,000 x 200,000 set at K = 3 end 70 s sooner (16 cycles against
        /// 21); hm3 at K = 3 passes its target at the same line either way.
        static constexpr std::size_t oversampling = 10;
        static constexpr std::size_t power_iterations = 2;
        static constexpr std::size_t als_sweeps = 40;

        /// Rows of the calls a thread's item of X a holds (a multiple of
        /// four: their calls share bytes), and the side of the tiles of calls
        /// decoded at once; markers of a thread's item of X' a.
        static constexpr std::size_t row_item = 64;
        static constexpr std::size_t tile = 256;

        /// Every Q cell of the start is at least this: the solvers leave a
        /// cell at exactly zero slowly.
        static constexpr T q_floor = T(1.0e-5);

        /// X ~ U diag(s) V' for the centred calls X [I x J].
        struct truncated_svd
        {
            basic_matrix<T> u; // I x rank
            std::vector<T> s;  // rank, decreasing
            basic_matrix<T> v; // J x rank
        };

        /// calls: this process's markers, columns plan.first_column() ..
        /// of all plan.total_columns().
        basic_svd_start(const basic_packed_genotypes<char>& calls, const thread_team& team, TPlan& plan)
            : _calls(calls)
            , _team(team)
            , _plan(plan)
            , _own_means(calls.get_width(), T(0))
            , _tiles(team.size())
        {
            // The count of copies each two-bit value stands for; -1 missing.
            for (unsigned bits = 0; bits < 4; ++bits)
            {
                const std::uint8_t byte = static_cast<std::uint8_t>(bits);
                char code = 0;
                basic_packed_genotypes<char>::decode_bytes(&byte, 0, 1, &code);
                const int d = code - '0';
                _digits[bits] = d >= 0 && d <= 2 ? d : -1;
            }
            for (std::size_t j = 0; j < _calls.get_width(); ++j)
            {
                std::size_t counts[4];
                _calls.count_column(j, counts);
                const std::size_t called = counts[0] + counts[1] + counts[2];
                _own_means[j] = called == 0 ? T(0) : T(2 * counts[2] + counts[1]) / T(called);
            }
            _plan.gather_columns(_own_means.data(), _own_means.size(), _means);
        }

        /// The check the products with the calls make between their items
        /// (null for none): asked to stop, a product drops the items not yet
        /// started and throws run_cancelled, as a sweep of the run does. Only
        /// a start on one process is watched: the processes of a plan would
        /// have to agree on where to stop.
        void watch(const std::function<bool()>* cancelled) { _check.watch(cancelled); }

        /// Each marker's mean count of the allele over the individuals called
        /// (all markers).
        const std::vector<T>& get_means() const { return _means; }

        /// The leading rank singular triplets of the centred calls (a
        /// missing call centred to zero); the projection's signs come from
        /// an engine seeded with seed.
        truncated_svd compute_svd(std::size_t rank, std::uint32_t seed)
        {
            const std::size_t height = _calls.get_height();
            const std::size_t width = _plan.total_columns();
            const std::size_t first = _plan.first_column();
            const std::size_t own = _calls.get_width();
            std::size_t l = rank + oversampling;
            l = l < height ? l : height;
            l = l < width ? l : width;
            // The whole projection is drawn on every process; each uses its
            // markers' rows.
            std::mt19937_64 engine(seed);
            basic_matrix<T> omega(own, l);
            for (std::size_t c = 0; c < width * l; ++c)
            {
                const T sign = (engine() >> 63) != 0 ? T(1) : T(-1);
                if (c >= first * l && c < (first + own) * l)
                    omega[c - first * l] = sign;
            }

            basic_matrix<T> y;
            basic_matrix<T> z;
            times(omega, y);
            _orthonormalise(y);
            for (std::size_t p = 0; p < power_iterations; ++p)
            {
                _all_markers_times(y, z);
                _orthonormalise(z);
                times(_own_rows(z), y);
                _orthonormalise(y);
            }
            // X ~ Y (X' Y)', and the small factor's SVD gives X's.
            _all_markers_times(y, z);
            std::vector<T> s(l);
            basic_matrix<T> ub(width, l);
            basic_matrix<T> vbt(l, l);
            std::vector<T> superb(l);
            if (LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'S', 'S', int(width), int(l), z.get_data(), int(l), s.data(),
                               ub.get_data(), int(l), vbt.get_data(), int(l), superb.data()) != 0)
                throw basic_error<char>("the singular value decomposition of the genotypes did not converge");
            basic_matrix<T> u(height, l);
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(height), int(l), int(l), 1.0, y.get_data(),
                        int(l), vbt.get_data(), int(l), 0.0, u.get_data(), int(l));

            const std::size_t r = rank < l ? rank : l;
            truncated_svd result;
            result.u = _leading_columns(u, r);
            result.v = _leading_columns(ub, r);
            result.s.assign(s.begin(), s.begin() + std::ptrdiff_t(r));
            return result;
        }

        /// Q [I x K] on the simplex, no cell below q_floor, and F [K x J]
        /// within [f_lo, f_hi] (this process's columns of it).
        void compute_start(std::size_t k_size, T f_lo, T f_hi, std::uint32_t seed, basic_matrix<T>& q,
                           basic_matrix<T>& f)
        {
            const std::size_t height = _calls.get_height();
            const std::size_t width = _plan.total_columns();
            const truncated_svd svd = compute_svd(k_size - 1, seed);
            const std::size_t r = svd.s.size();

            // P ~ W C with W = [1, U] [I x K] and C = [m / 2; diag(s) V' / 2].
            basic_matrix<T> w(height, k_size);
            w.fill(T(0));
            basic_matrix<T> c(k_size, width);
            c.fill(T(0));
            for (std::size_t i = 0; i < height; ++i)
            {
                w(i, 0) = T(1);
                for (std::size_t k = 0; k < r; ++k)
                    w(i, k + 1) = svd.u(i, k);
            }
            for (std::size_t j = 0; j < width; ++j)
            {
                c(0, j) = _means[j] / T(2);
                for (std::size_t k = 0; k < r; ++k)
                    c(k + 1, j) = svd.s[k] * svd.v(j, k) / T(2);
            }

            f = basic_matrix<T>(k_size, width);
            const std::vector<std::size_t> far = _far_apart(svd, k_size);
            for (std::size_t k = 0; k < k_size; ++k)
                for (std::size_t j = 0; j < width; ++j)
                {
                    T sum = T(0);
                    for (std::size_t m = 0; m < k_size; ++m)
                        sum += w(far[k], m) * c(m, j);
                    f(k, j) = sum;
                }
            basic_projection<T>::onto_interval(f.get_data(), f.get_length(), f_lo, f_hi);

            // Rows that stay as they are when a system is singular.
            q = basic_matrix<T>(height, k_size);
            q.fill(T(1) / T(k_size));
            for (std::size_t sweep = 0; sweep < als_sweeps; ++sweep)
            {
                _check.throw_if_cancelled();
                _q_half(w, c, f, T(0), q);
                _f_half(w, c, q, f_lo, f_hi, f);
            }
            _q_half(w, c, f, q_floor, q);
            const std::size_t first = _plan.first_column();
            const std::size_t own = _calls.get_width();
            basic_matrix<T> own_f(k_size, own);
            for (std::size_t k = 0; k < k_size; ++k)
                for (std::size_t j = 0; j < own; ++j)
                    own_f(k, j) = f(k, first + j);
            f.swap(own_f);
        }

        /// out [I x l] = X a for this process's rows of a [J x l]; every
        /// process gets all of out. Each row's sums run over the markers in
        /// order.
        void times(const basic_matrix<T>& a, basic_matrix<T>& out)
        {
            const std::size_t own = _calls.get_width();
            const std::size_t l = a.get_width();
            _plan.row_sums(_calls.get_height(), l, row_item, _team,
                           [&](std::size_t i0, std::size_t n, T* sums, std::size_t thread) {
                               if (_check.is_cancelled())
                                   return;
                               T* x = _tile_of(thread);
                               for (std::size_t j0 = 0; j0 < own; j0 += row_item)
                               {
                                   const std::size_t m = own - j0 < row_item ? own - j0 : row_item;
                                   _decode(j0, m, i0, n, x);
                                   basic_svd_products<T>::add_rows(x, row_item, m, n, a.get_data() + j0 * l, l,
                                                                   sums);
                               }
                           },
                           out);
            _check.throw_if_cancelled();
        }

        /// out [J' x l] = X' a for a [I x l], this process's J' markers:
        /// each marker's sums run over the individuals in order.
        void transposed_times(const basic_matrix<T>& a, basic_matrix<T>& out)
        {
            const std::size_t height = _calls.get_height();
            const std::size_t own = _calls.get_width();
            const std::size_t l = a.get_width();
            out.resize(own, l);
            out.fill(T(0));
            _team.for_ranges(own, tile, [&](std::size_t j0, std::size_t j1, std::size_t thread) {
                if (_check.is_cancelled())
                    return;
                T* x = _tile_of(thread);
                for (std::size_t i0 = 0; i0 < height; i0 += row_item)
                {
                    const std::size_t n = height - i0 < row_item ? height - i0 : row_item;
                    for (std::size_t s0 = j0; s0 < j1; s0 += row_item)
                    {
                        const std::size_t m = j1 - s0 < row_item ? j1 - s0 : row_item;
                        _decode(s0, m, i0, n, x);
                        basic_svd_products<T>::add_markers(x, row_item, m, n, a.get_data() + i0 * l, l,
                                                           out.get_data() + s0 * l);
                    }
                }
            });
            _check.throw_if_cancelled();
        }

    private:
        /// out [J x l] = X' a over all markers, on every process.
        void _all_markers_times(const basic_matrix<T>& a, basic_matrix<T>& out)
        {
            basic_matrix<T> own;
            transposed_times(a, own);
            std::vector<T> all;
            _plan.gather_columns(own.get_data(), own.get_length(), all);
            out.resize(all.size() / a.get_width(), a.get_width());
            for (std::size_t c = 0; c < all.size(); ++c)
                out[c] = all[c];
        }

        /// This process's rows of m [J x l].
        basic_matrix<T> _own_rows(const basic_matrix<T>& m) const
        {
            const std::size_t l = m.get_width();
            basic_matrix<T> out(_calls.get_width(), l);
            const T* from = m.get_data() + _plan.first_column() * l;
            for (std::size_t c = 0; c < out.get_length(); ++c)
                out[c] = from[c];
            return out;
        }

        /// The thread's tile: row_item markers x row_item rows of doubles.
        T* _tile_of(std::size_t thread)
        {
            std::vector<T>& x = _tiles[thread];
            x.resize(row_item * row_item);
            return x.data();
        }

        /// The centred calls of markers j0 .. j0 + m - 1 (this process's)
        /// and rows i0 .. i0 + n - 1 (i0 a multiple of four) into x, marker
        /// by marker, a missing call as zero (which adds nothing to a sum):
        /// each byte's four calls through the marker's table of the four
        /// two-bit values.
        void _decode(std::size_t j0, std::size_t m, std::size_t i0, std::size_t n, T* x) const
        {
            for (std::size_t c = 0; c < m; ++c)
            {
                const std::uint8_t* column = _calls.get_column(j0 + c) + i0 / 4;
                const T mean = _own_means[j0 + c];
                T values[4];
                for (unsigned bits = 0; bits < 4; ++bits)
                    values[bits] = _digits[bits] >= 0 ? T(_digits[bits]) - mean : T(0);
                T* out = x + c * row_item;
                std::size_t r = 0;
                for (; r + 4 <= n; r += 4)
                {
                    const unsigned byte = column[r / 4];
                    out[r] = values[byte & 3u];
                    out[r + 1] = values[(byte >> 2) & 3u];
                    out[r + 2] = values[(byte >> 4) & 3u];
                    out[r + 3] = values[byte >> 6];
                }
                for (; r < n; ++r)
                    out[r] = values[(column[r / 4] >> (2 * (r % 4))) & 3u];
            }
        }

        /// Replaces m's columns by an orthonormal basis of their span.
        static void _orthonormalise(basic_matrix<T>& m)
        {
            const int rows = int(m.get_height());
            const int columns = int(m.get_width());
            std::vector<T> tau(m.get_width());
            if (LAPACKE_dgeqrf(LAPACK_ROW_MAJOR, rows, columns, m.get_data(), columns, tau.data()) != 0 ||
                LAPACKE_dorgqr(LAPACK_ROW_MAJOR, rows, columns, columns, m.get_data(), columns, tau.data()) != 0)
                throw basic_error<char>("the orthonormalisation of the genotypes' projection failed");
        }

        static basic_matrix<T> _leading_columns(const basic_matrix<T>& m, std::size_t count)
        {
            basic_matrix<T> out(m.get_height(), count);
            for (std::size_t i = 0; i < m.get_height(); ++i)
                for (std::size_t k = 0; k < count; ++k)
                    out(i, k) = m(i, k);
            return out;
        }

        /// K individuals far apart in the space of the scores U diag(s): the
        /// farthest from the scores' mean first, then each time the one
        /// farthest from those chosen (ties to the lowest index).
        static std::vector<std::size_t> _far_apart(const truncated_svd& svd, std::size_t k_size)
        {
            const std::size_t height = svd.u.get_height();
            const std::size_t r = svd.s.size();
            std::vector<T> nearest(height, T(0));
            for (std::size_t i = 0; i < height; ++i)
                for (std::size_t k = 0; k < r; ++k)
                {
                    const T x = svd.u(i, k) * svd.s[k];
                    nearest[i] += x * x;
                }
            std::vector<std::size_t> chosen;
            for (std::size_t n = 0; n < k_size; ++n)
            {
                std::size_t best = 0;
                for (std::size_t i = 1; i < height; ++i)
                    if (nearest[i] > nearest[best])
                        best = i;
                chosen.push_back(best);
                for (std::size_t i = 0; i < height; ++i)
                {
                    T d = T(0);
                    for (std::size_t k = 0; k < r; ++k)
                    {
                        const T x = (svd.u(i, k) - svd.u(best, k)) * svd.s[k];
                        d += x * x;
                    }
                    nearest[i] = n == 0 || d < nearest[i] ? d : nearest[i];
                }
            }
            return chosen;
        }

        /// Solves a x = b for the K x K a and the K x n b (both row-major,
        /// overwritten; b receives x), a made a little better conditioned
        /// first. Returns false when a is singular all the same.
        static bool _solve(std::vector<T>& a, std::vector<T>& b, std::size_t k_size, std::size_t n)
        {
            T trace = T(0);
            for (std::size_t k = 0; k < k_size; ++k)
                trace += a[k * k_size + k];
            const T ridge = T(1.0e-10) * (trace / T(k_size)) + T(1.0e-300);
            for (std::size_t k = 0; k < k_size; ++k)
                a[k * k_size + k] += ridge;
            std::vector<lapack_int> pivots(k_size);
            return LAPACKE_dgesv(LAPACK_ROW_MAJOR, int(k_size), int(n), a.data(), int(k_size), pivots.data(), b.data(),
                                 int(n)) == 0;
        }

        /// The K x K cells sum over n < count of a(n, k) * b(n, m), row by
        /// row, each summed in n order.
        template <typename TA, typename TB>
        static std::vector<T> _cross(std::size_t k_size, std::size_t count, const TA& a, const TB& b)
        {
            std::vector<T> out(k_size * k_size, T(0));
            for (std::size_t n = 0; n < count; ++n)
                for (std::size_t k = 0; k < k_size; ++k)
                    for (std::size_t m = 0; m < k_size; ++m)
                        out[k * k_size + m] += a(n, k) * b(n, m);
            return out;
        }

        /// Q = W N with N minimising |W C - Q F|, (F F') N' = F C', each row
        /// then projected onto the simplex with cells at least lo.
        static void _q_half(const basic_matrix<T>& w, const basic_matrix<T>& c, const basic_matrix<T>& f, T lo,
                            basic_matrix<T>& q)
        {
            const std::size_t k_size = f.get_height();
            const std::size_t width = f.get_width();
            const auto f_at = [&](std::size_t j, std::size_t k) { return f(k, j); };
            const auto c_at = [&](std::size_t j, std::size_t k) { return c(k, j); };
            std::vector<T> ff = _cross(k_size, width, f_at, f_at);
            std::vector<T> fc = _cross(k_size, width, f_at, c_at);
            // fc becomes N' [K x K]: N'(k, m) = N(m, k).
            if (!_solve(ff, fc, k_size, k_size))
                return;
            std::vector<T> lower(k_size, lo);
            std::vector<T> upper(k_size, T(1));
            std::vector<T> scratch(2 * k_size);
            for (std::size_t i = 0; i < q.get_height(); ++i)
            {
                T* row = q.get_data() + i * k_size;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    T sum = T(0);
                    for (std::size_t m = 0; m < k_size; ++m)
                        sum += w(i, m) * fc[k * k_size + m];
                    row[k] = sum;
                }
                basic_projection<T>::onto_bounded_simplex(row, lower.data(), upper.data(), k_size, scratch.data());
            }
        }

        /// F = M C with M minimising |W C - Q F|, (Q' Q) M = Q' W, then
        /// clamped into [f_lo, f_hi].
        static void _f_half(const basic_matrix<T>& w, const basic_matrix<T>& c, const basic_matrix<T>& q, T f_lo,
                            T f_hi, basic_matrix<T>& f)
        {
            const std::size_t k_size = q.get_width();
            const std::size_t height = q.get_height();
            const auto q_at = [&](std::size_t i, std::size_t k) { return q(i, k); };
            const auto w_at = [&](std::size_t i, std::size_t k) { return w(i, k); };
            std::vector<T> qq = _cross(k_size, height, q_at, q_at);
            std::vector<T> qw = _cross(k_size, height, q_at, w_at);
            if (!_solve(qq, qw, k_size, k_size))
                return;
            for (std::size_t k = 0; k < k_size; ++k)
                for (std::size_t j = 0; j < f.get_width(); ++j)
                {
                    T sum = T(0);
                    for (std::size_t m = 0; m < k_size; ++m)
                        sum += qw[k * k_size + m] * c(m, j);
                    f(k, j) = sum;
                }
            basic_projection<T>::onto_interval(f.get_data(), f.get_length(), f_lo, f_hi);
        }

        const basic_packed_genotypes<char>& _calls;
        const thread_team& _team;
        TPlan& _plan;
        std::vector<T> _own_means;
        std::vector<T> _means;
        int _digits[4];
        std::vector<std::vector<T>> _tiles;
        cancellation_check _check;
    };
}

#endif
