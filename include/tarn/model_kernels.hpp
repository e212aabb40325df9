#ifndef TARN_MODEL_KERNELS_HPP
#define TARN_MODEL_KERNELS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"

// Loops whose cost is in divisions and wide arithmetic get a second build for
// processors with AVX2, chosen once when the program loads. Vector division,
// multiplication and addition round exactly as their scalar forms (and the
// build never fuses a multiply with an add), so both builds give the same
// bits; the baseline build stays for any other x86-64 processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(TARN_NO_CLONES)
#define TARN_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARN_WIDE_CLONES
#endif

namespace tarn
{
    /// The inner loops the likelihood model shares between its two genotype
    /// kinds. They work on runs of at most tuning::model_block markers whose
    /// per-cell coefficients the caller has computed into stack buffers, so
    /// the divisions vectorise across markers and these loops only multiply
    /// and add. Every sum over markers (or individuals) is still accumulated
    /// one cell after another in the same order and with the same
    /// expressions as a plain per-cell loop, so the results are bitwise those
    /// of one; only independent sums run side by side.
    template <typename T>
    class basic_model_kernels
    {
    public:
        static constexpr std::size_t block = tuning::model_block;

        /// Largest K with a specialised, fully unrolled Q kernel; beyond it a
        /// generic loop runs (K that large is rare and its cost is in the
        /// K^2 Hessian work, not in loop overhead).
        static constexpr std::size_t max_unrolled = 12;

        /// From this K on, the unrolled Q kernels add the Hessian sums two at
        /// a time in one vector (below it the sums fit in registers anyway).
        static constexpr std::size_t min_paired = 4;

        /// Two doubles in one vector register; arithmetic on it is cellwise and
        /// rounds exactly as on each cell alone.
        typedef T pair __attribute__((vector_size(2 * sizeof(T))));

        /// x where mask is all ones, +0 where it is zero: a select written with
        /// integer operations so that loops using it still vectorise, and
        /// exact whatever x holds (a skipped cell's NaN or infinity included).
        static T keep_if(T x, std::uint64_t mask)
        {
            static_assert(sizeof(T) == sizeof(std::uint64_t), "a 64-bit floating-point type");
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            bits &= mask;
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }

        /// An individual's a = q_i F and b = q_i (1 - F) at a run of m
        /// markers; fa and fb point at the run's first column of F's first
        /// row and 1 - F's, rows width apart. Every cell is summed over the
        /// components in order from zero and never fused, so a cell's value
        /// depends on q_i and its column alone: on no tile, thread, process
        /// or BLAS build. The products are formed where a pass needs them,
        /// never held for the whole matrix.
        TARN_WIDE_CLONES
        static void products(const T* __restrict qi, std::size_t k_size, const T* fa, const T* fb, std::size_t width,
                             std::size_t m, T* __restrict a, T* __restrict b)
        {
            for (std::size_t c = 0; c < m; ++c)
            {
                a[c] = 0;
                b[c] = 0;
            }
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T qk = qi[k];
                const T* __restrict fa_k = fa + k * width;
                const T* __restrict fb_k = fb + k * width;
                for (std::size_t c = 0; c < m; ++c)
                {
                    a[c] += qk * fa_k[c];
                    b[c] += qk * fb_k[c];
                }
            }
        }

        /// One cell of products(): the same sum, so the same bits.
        static T product(const T* qi, std::size_t k_size, const T* f, std::size_t width, std::size_t j)
        {
            T sum = 0;
            for (std::size_t k = 0; k < k_size; ++k)
                sum += qi[k] * f[k * width + j];
            return sum;
        }

        /// One individual's contribution to a run of n F columns, with the
        /// sums laid out column-wise: grad[k * stride + c] += q_k first_c and,
        /// for l <= k, hess[(k K + l) * stride + c] += (q_k second_c) q_l.
        TARN_WIDE_CLONES
        static void accumulate_f_columns(const T* q, std::size_t k_size, const T* first, const T* second,
                                         std::size_t n, T* grad, T* hess, std::size_t stride)
        {
            T w[block];
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T qk = q[k];
                T* __restrict g = grad + k * stride;
                for (std::size_t c = 0; c < n; ++c)
                    g[c] += qk * first[c];
                for (std::size_t c = 0; c < n; ++c)
                    w[c] = qk * second[c];
                for (std::size_t l = 0; l <= k; ++l)
                {
                    const T ql = q[l];
                    T* __restrict h = hess + (k * k_size + l) * stride;
                    for (std::size_t c = 0; c < n; ++c)
                        h[c] += w[c] * ql;
                }
            }
        }

        /// Individuals taken together by f_range: their terms still go into
        /// each column's sums one individual after another, but a sum is
        /// loaded and stored once for all of them.
        static constexpr std::size_t f_rows = 4;

        /// accumulate_f_columns for the f_rows consecutive Q rows at q, whose
        /// factors are f_rows runs of block values in first and second:
        /// every sum gets the rows' terms in order, so the bits are those of
        /// one call per row.
        TARN_WIDE_CLONES
        static void accumulate_f_rows(const T* q, std::size_t k_size, const T* first, const T* second,
                                      std::size_t n, T* grad, T* hess, std::size_t stride)
        {
            T w[f_rows * block];
            for (std::size_t k = 0; k < k_size; ++k)
            {
                T qk[f_rows];
                for (std::size_t r = 0; r < f_rows; ++r)
                    qk[r] = q[r * k_size + k];
                T* __restrict g = grad + k * stride;
                for (std::size_t c = 0; c < n; ++c)
                {
                    T sum = g[c];
                    for (std::size_t r = 0; r < f_rows; ++r)
                        sum += qk[r] * first[r * block + c];
                    g[c] = sum;
                }
                for (std::size_t r = 0; r < f_rows; ++r)
                    for (std::size_t c = 0; c < n; ++c)
                        w[r * block + c] = qk[r] * second[r * block + c];
                for (std::size_t l = 0; l <= k; ++l)
                {
                    T ql[f_rows];
                    for (std::size_t r = 0; r < f_rows; ++r)
                        ql[r] = q[r * k_size + l];
                    T* __restrict h = hess + (k * k_size + l) * stride;
                    for (std::size_t c = 0; c < n; ++c)
                    {
                        T sum = h[c];
                        for (std::size_t r = 0; r < f_rows; ++r)
                            sum += w[r * block + c] * ql[r];
                        h[c] = sum;
                    }
                }
            }
        }

        /// Copies the column-wise sums of run column c into a K x 1 gradient
        /// and a full K x K Hessian (the upper triangle mirrored from the lower).
        static void extract_column(const T* grad, const T* hess, std::size_t k_size, std::size_t stride,
                                   std::size_t c, T* gradient, T* hessian)
        {
            for (std::size_t k = 0; k < k_size; ++k)
            {
                gradient[k] = grad[k * stride + c];
                for (std::size_t l = 0; l <= k; ++l)
                {
                    const T value = hess[(k * k_size + l) * stride + c];
                    hessian[k * k_size + l] = value;
                    hessian[l * k_size + k] = value;
                }
            }
        }

        /// The sums of a run of F columns (j_begin .. j_end - 1) over all n
        /// individuals, column-wise as accumulate_f_columns lays them out,
        /// the Hessians mirrored at the end. Only the per-cell factors differ
        /// between the genotype kinds: coefficients(i, j0, m, a, b, first,
        /// second) writes those of individual i's cells j0 .. j0 + m - 1 from
        /// their products a and b. The sums of a column are taken over the
        /// individuals in order, whatever the run, so any partition of the
        /// columns into runs gives the same bits.
        template <typename Coefficients>
        static void f_range(const basic_matrix<T>& q, const basic_matrix<T>& fa, const basic_matrix<T>& fb,
                            std::size_t n, std::size_t j_begin, std::size_t j_end, Coefficients&& coefficients,
                            basic_matrix<T>& gradients, basic_matrix<T>& hessians)
        {
            const std::size_t k_size = q.get_width();
            const std::size_t width = fa.get_width();
            const std::size_t run = j_end - j_begin;
            gradients.resize(k_size, run);
            hessians.resize(k_size * k_size, run);
            gradients.fill(T(0));
            hessians.fill(T(0));
            T a[block];
            T b[block];
            T first[f_rows * block];
            T second[f_rows * block];
            for (std::size_t c0 = 0; c0 < run; c0 += block)
            {
                const std::size_t m = run - c0 < block ? run - c0 : block;
                const std::size_t j0 = j_begin + c0;
                std::size_t i = 0;
                for (; i + f_rows <= n; i += f_rows)
                {
                    for (std::size_t r = 0; r < f_rows; ++r)
                    {
                        const T* qi = q.get_data() + (i + r) * k_size;
                        products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                        coefficients(i + r, j0, m, a, b, first + r * block, second + r * block);
                    }
                    accumulate_f_rows(q.get_data() + i * k_size, k_size, first, second, m, gradients.get_data() + c0,
                                      hessians.get_data() + c0, run);
                }
                for (; i < n; ++i)
                {
                    const T* qi = q.get_data() + i * k_size;
                    products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                    coefficients(i, j0, m, a, b, first, second);
                    accumulate_f_columns(qi, k_size, first, second, m, gradients.get_data() + c0,
                                         hessians.get_data() + c0, run);
                }
            }
            for (std::size_t c = 0; c < run; ++c)
                for (std::size_t k = 0; k < k_size; ++k)
                    for (std::size_t l = 0; l < k; ++l)
                        hessians(l * k_size + k, c) = hessians(k * k_size + l, c);
        }

        /// Adds a run of m markers to a Q row's sums. The kinds differ only in
        /// their per-marker weights W: per marker c, grad_k += W.ga[c] fa_k +
        /// W.gb[c] fb_k, and with (xa, xb) = W.cross(c, fa_k, fb_k) the Hessian
        /// term xa fa_l + xb fb_l is added to hess_kl (or subtracted, when
        /// W::subtracts) for l <= k. With KC > 0 the loops unroll and the sums
        /// live in registers for the whole run; from min_paired on the Hessian
        /// sums of a row go two at a time in one vector.
        template <typename W, std::size_t KC>
        static void accumulate_q(const W& w, std::size_t k_runtime, std::size_t m, const T* fa, const T* fb,
                                 std::size_t width, T* grad, T* hess)
        {
            const std::size_t k_size = KC > 0 ? KC : k_runtime;
            if (KC == 0)
            {
                for (std::size_t c = 0; c < m; ++c)
                {
                    for (std::size_t k = 0; k < k_size; ++k)
                    {
                        const T fak = fa[k * width + c];
                        const T fbk = fb[k * width + c];
                        grad[k] += w.ga[c] * fak + w.gb[c] * fbk;
                        T xa, xb;
                        w.cross(c, fak, fbk, xa, xb);
                        T* hrow = hess + k * k_size;
                        for (std::size_t l = 0; l <= k; ++l)
                            hrow[l] = _add<W>(hrow[l], xa * fa[l * width + c] + xb * fb[l * width + c]);
                    }
                }
                return;
            }
            constexpr std::size_t K = KC > 0 ? KC : 1;
            if constexpr (K >= min_paired)
            {
                _accumulate_q_paired<W, K>(w, m, fa, fb, width, grad, hess);
                return;
            }
            T g[K];
            T h[K * K];
            for (std::size_t k = 0; k < K; ++k)
            {
                g[k] = grad[k];
                for (std::size_t l = 0; l <= k; ++l)
                    h[k * K + l] = hess[k * K + l];
            }
            for (std::size_t c = 0; c < m; ++c)
            {
                T fav[K];
                T fbv[K];
                for (std::size_t k = 0; k < K; ++k)
                {
                    fav[k] = fa[k * width + c];
                    fbv[k] = fb[k * width + c];
                }
                for (std::size_t k = 0; k < K; ++k)
                {
                    g[k] += w.ga[c] * fav[k] + w.gb[c] * fbv[k];
                    T xa, xb;
                    w.cross(c, fav[k], fbv[k], xa, xb);
                    for (std::size_t l = 0; l <= k; ++l)
                        h[k * K + l] = _add<W>(h[k * K + l], xa * fav[l] + xb * fbv[l]);
                }
            }
            for (std::size_t k = 0; k < K; ++k)
            {
                grad[k] = g[k];
                for (std::size_t l = 0; l <= k; ++l)
                    hess[k * K + l] = h[k * K + l];
            }
        }

        /// Row i of q's gradient and Hessian over all markers of fa and fb:
        /// q_row_sums from zero, then the Hessian mirrored.
        template <typename Weights>
        static void q_row(const basic_matrix<T>& q, std::size_t i, const basic_matrix<T>& fa, const basic_matrix<T>& fb,
                          Weights&& weights, basic_matrix<T>& gradient, basic_matrix<T>& hessian)
        {
            gradient.fill(T(0));
            hessian.fill(T(0));
            q_row_sums(q, i, fa, fb, weights, gradient, hessian);
            mirror_lower(hessian.get_data(), q.get_width());
        }

        /// Adds the markers of fa and fb, in order, to row i's gradient and
        /// to its Hessian's lower triangle: per run of markers, the run's
        /// products, then weights(j0, m, a, b) gives the kind's per-marker
        /// weights, which accumulate_q adds marker by marker. A sum continued
        /// over a later run of markers has the bits of one taken in a single
        /// pass, which lets markers be split across processes.
        template <typename Weights>
        static void q_row_sums(const basic_matrix<T>& q, std::size_t i, const basic_matrix<T>& fa,
                               const basic_matrix<T>& fb, Weights&& weights, basic_matrix<T>& gradient,
                               basic_matrix<T>& hessian)
        {
            const std::size_t k_size = q.get_width();
            const std::size_t width = fa.get_width();
            const T* qi = q.get_data() + i * k_size;
            T a[block];
            T b[block];
            for (std::size_t j0 = 0; j0 < width; j0 += block)
            {
                const std::size_t m = width - j0 < block ? width - j0 : block;
                products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                const auto w = weights(j0, m, a, b);
                dispatch_k(k_size, [&](auto kc) {
                    accumulate_q<std::decay_t<decltype(w)>, decltype(kc)::value>(
                        w, k_size, m, fa.get_data() + j0, fb.get_data() + j0, width, gradient.get_data(),
                        hessian.get_data());
                });
            }
        }

        /// The Hessians are symmetric: the sums fill the lower triangle, and
        /// it is copied up once at the end.
        static void mirror_lower(T* hess, std::size_t k_size)
        {
            for (std::size_t k = 0; k < k_size; ++k)
                for (std::size_t l = 0; l < k; ++l)
                    hess[l * k_size + k] = hess[k * k_size + l];
        }

        /// Runs body with the number of components as a compile-time constant
        /// when it is small (so that the per-marker sums stay in registers),
        /// otherwise with 0 meaning "use the run-time count".
        template <typename Body>
        static void dispatch_k(std::size_t k_size, Body&& body)
        {
            switch (k_size)
            {
            case 1: body(std::integral_constant<std::size_t, 1>()); break;
            case 2: body(std::integral_constant<std::size_t, 2>()); break;
            case 3: body(std::integral_constant<std::size_t, 3>()); break;
            case 4: body(std::integral_constant<std::size_t, 4>()); break;
            case 5: body(std::integral_constant<std::size_t, 5>()); break;
            case 6: body(std::integral_constant<std::size_t, 6>()); break;
            case 7: body(std::integral_constant<std::size_t, 7>()); break;
            case 8: body(std::integral_constant<std::size_t, 8>()); break;
            case 9: body(std::integral_constant<std::size_t, 9>()); break;
            case 10: body(std::integral_constant<std::size_t, 10>()); break;
            case 11: body(std::integral_constant<std::size_t, 11>()); break;
            case 12: body(std::integral_constant<std::size_t, 12>()); break;
            default: body(std::integral_constant<std::size_t, 0>()); break;
            }
        }

    private:
        template <typename W, typename V>
        static V _add(V sum, V term)
        {
            if constexpr (W::subtracts)
                return sum - term;
            else
                return sum + term;
        }

        /// A row of odd length also updates the cell right of the diagonal,
        /// which is never stored.
        template <typename W, std::size_t K>
        TARN_WIDE_CLONES
        static void _accumulate_q_paired(const W& w, std::size_t m, const T* fa, const T* fb, std::size_t width,
                                         T* grad, T* hess)
        {
            constexpr std::size_t P = (K + 1) / 2;
            T g[K];
            pair h[K][P];
            for (std::size_t k = 0; k < K; ++k)
            {
                g[k] = grad[k];
                for (std::size_t p = 0; p < P; ++p)
                {
                    const std::size_t l = 2 * p;
                    h[k][p] = pair{l <= k ? hess[k * K + l] : T(0), l + 1 <= k ? hess[k * K + l + 1] : T(0)};
                }
            }
            for (std::size_t c = 0; c < m; ++c)
            {
                T fav[2 * P];
                T fbv[2 * P];
                for (std::size_t k = 0; k < K; ++k)
                {
                    fav[k] = fa[k * width + c];
                    fbv[k] = fb[k * width + c];
                }
                if (K % 2 != 0)
                {
                    fav[K] = T(0);
                    fbv[K] = T(0);
                }
                pair fa2[P];
                pair fb2[P];
                for (std::size_t p = 0; p < P; ++p)
                {
                    fa2[p] = pair{fav[2 * p], fav[2 * p + 1]};
                    fb2[p] = pair{fbv[2 * p], fbv[2 * p + 1]};
                }
                for (std::size_t k = 0; k < K; ++k)
                {
                    g[k] += w.ga[c] * fav[k] + w.gb[c] * fbv[k];
                    T xa, xb;
                    w.cross(c, fav[k], fbv[k], xa, xb);
                    const pair xa2 = pair{xa, xa};
                    const pair xb2 = pair{xb, xb};
                    for (std::size_t p = 0; p <= k / 2; ++p)
                        h[k][p] = _add<W>(h[k][p], xa2 * fa2[p] + xb2 * fb2[p]);
                }
            }
            for (std::size_t k = 0; k < K; ++k)
            {
                grad[k] = g[k];
                for (std::size_t l = 0; l <= k; ++l)
                    hess[k * K + l] = h[k][l / 2][l % 2];
            }
        }
    };
}

#endif
