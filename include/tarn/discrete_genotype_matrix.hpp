#ifndef TARN_DISCRETE_GENOTYPE_MATRIX_HPP
#define TARN_DISCRETE_GENOTYPE_MATRIX_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarn/discrete_row_group.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Hard calls: the characters '0', '1' and '2' count the copies of the
    /// allele whose frequency F holds; any other character is missing and
    /// contributes nothing. They are held at two bits a call, and the
    /// kernels decode the run of codes they work on into a small buffer.
    template <typename T>
    class basic_discrete_genotype_matrix : public basic_genotype_matrix<T>
    {
    public:
        typedef basic_matrix<T> matrix_type;

        basic_discrete_genotype_matrix() = default;

        explicit basic_discrete_genotype_matrix(const basic_matrix<char>& codes)
            : _matrix(basic_packed_genotypes<char>::from_codes(codes))
        {
        }

        explicit basic_discrete_genotype_matrix(basic_packed_genotypes<char> packed)
            : _matrix(std::move(packed))
        {
        }

        const basic_discrete_genotype_matrix* as_dgm() const override { return this; }
        basic_discrete_genotype_matrix* as_dgm() override { return this; }

        /// The codes unpacked, a missing call as '3'.
        basic_matrix<char> get_matrix() const { return _matrix.to_codes(); }
        const basic_packed_genotypes<char>& get_packed() const { return _matrix; }
        /// For holding cells out in place; whoever changes cells restores them.
        basic_packed_genotypes<char>& get_packed() { return _matrix; }

        /// Reads the codes from a matrix file with one-character cells.
        void read(const char* path) { _matrix.read(path); }

        /// One column; compute_derivatives_f_range does runs of columns far
        /// faster, since a single column reads G and the products with a
        /// stride of a whole row.
        void compute_derivatives_f(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t j,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            typedef basic_model_kernels<T> kernels;
            const std::size_t n = _matrix.get_height();
            const std::size_t k_size = q.get_width();
            const std::size_t width = fa.get_width();
            gradient.fill(T(0));
            hessian.fill(T(0));
            T* grad = gradient.get_data();
            T* hess = hessian.get_data();
            for (std::size_t i = 0; i < n; ++i)
            {
                const int g = _code(_matrix.get(i, j));
                if (g < 0)
                    continue;
                const T* qi = q.get_data() + i * k_size;
                const T a = kernels::product(qi, k_size, fa.get_data(), width, j);
                const T b = kernels::product(qi, k_size, fb.get_data(), width, j);
                const T first = g / a - (2 - g) / b;
                const T second = g / (a * a) + (2 - g) / (b * b);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    grad[k] += qi[k] * first;
                    const T w = qi[k] * -second;
                    T* hrow = hess + k * k_size;
                    for (std::size_t l = 0; l <= k; ++l)
                        hrow[l] += w * qi[l];
                }
            }
            kernels::mirror_lower(hess, k_size);
        }

        /// Column-wise sums over the individuals, one run of columns at a
        /// time: per individual the coefficients of the run's cells are formed
        /// first (the divisions vectorise across markers), then added to every
        /// column's sums in the same expressions as compute_derivatives_f. A
        /// missing cell adds exact zeros, which leave every sum as it is.
        void compute_derivatives_f_range(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                         std::size_t j_begin, std::size_t j_end, matrix_type& gradients,
                                         matrix_type& hessians) const override
        {
            typedef basic_model_kernels<T> kernels;
            char codes[kernels::block];
            // The individuals are taken in order, so the bytes of a run are
            // gathered once for the four whose calls they hold.
            std::uint8_t bytes[kernels::block];
            std::size_t held_byte = ~std::size_t(0);
            std::size_t held_j0 = ~std::size_t(0);
            const std::size_t stride = _matrix.get_stride();
            kernels::f_range(
                q, fa, fb, _matrix.get_height(), j_begin, j_end,
                [&](std::size_t i, std::size_t j0, std::size_t m, const T* a, const T* b, T* first, T* second) {
                    if (i / 4 != held_byte || j0 != held_j0)
                    {
                        const std::uint8_t* p = _matrix.get_data() + j0 * stride + i / 4;
                        for (std::size_t c = 0; c < m; ++c)
                            bytes[c] = p[c * stride];
                        held_byte = i / 4;
                        held_j0 = j0;
                    }
                    basic_packed_genotypes<char>::decode_bytes(bytes, i, m, codes);
                    _f_coefficients(codes, a, b, m, first, second);
                },
                gradients, hessians);
        }

        void compute_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            basic_model_kernels<T>::q_row(q, i, fa, fb, _q_weight_maker(_matrix, i), gradient, hessian);
        }

        /// See basic_model_kernels::q_row_sums.
        void add_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                               matrix_type& gradient, matrix_type& hessian) const override
        {
            basic_model_kernels<T>::q_row_sums(q, i, fa, fb, _q_weight_maker(_matrix, i), gradient, hessian);
        }

        /// The rows that share a byte of calls, whose passes run side by side.
        static constexpr std::size_t row_group = basic_discrete_row_group<T>::lanes;

        /// compute_derivatives_q for rows i0 .. i0 + n - 1 at once (i0 a
        /// multiple of row_group, n at most row_group), laid out as
        /// compute_derivatives_f_range lays out columns: gradients becomes K x
        /// row_group and hessians K*K x row_group, column r holding row i0 +
        /// r's, bit for bit.
        void compute_derivatives_q_rows(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                        std::size_t i0, std::size_t n, matrix_type& gradients,
                                        matrix_type& hessians) const
        {
            const std::size_t k_size = q.get_width();
            gradients.resize(k_size, row_group);
            hessians.resize(k_size * k_size, row_group);
            gradients.fill(T(0));
            hessians.fill(T(0));
            add_derivatives_q_rows(q, fa, fb, i0, n, gradients, hessians);
        }

        /// compute_derivatives_q_rows continuing the sums in gradients and
        /// the lower triangles in hessians (both already K x row_group and
        /// K*K x row_group), as add_derivatives_q continues one row's.
        void add_derivatives_q_rows(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                    std::size_t i0, std::size_t n, matrix_type& gradients,
                                    matrix_type& hessians) const
        {
            basic_discrete_row_group<T>::q_derivatives(_matrix.get_data(), _matrix.get_stride(), q.get_data(),
                                                       q.get_width(), i0, n, fa.get_data(), fb.get_data(),
                                                       fa.get_width(), gradients.get_data(), hessians.get_data());
        }

        /// row_lle from zero of rows i0 .. i0 + n - 1 (as for
        /// compute_derivatives_q_rows) into terms[0 .. n - 1].
        void compute_lle_rows(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i0,
                              std::size_t n, T* terms) const
        {
            for (std::size_t r = 0; r < n; ++r)
                terms[r] = T(0);
            add_lle_rows(q, fa, fb, i0, n, terms);
        }

        /// row_lle of rows i0 .. i0 + n - 1 continuing sums[0 .. n - 1].
        void add_lle_rows(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i0,
                          std::size_t n, T* sums) const
        {
            basic_discrete_row_group<T>::lle(_matrix.get_data(), _matrix.get_stride(), q.get_data(), q.get_width(),
                                             i0, n, fa.get_data(), fb.get_data(), fa.get_width(), sums);
        }

        T compute_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb) const override
        {
            const std::size_t n = _matrix.get_height();
            T total = 0;
            T terms[row_group];
            for (std::size_t i0 = 0; i0 < n; i0 += row_group)
            {
                const std::size_t rows = n - i0 < row_group ? n - i0 : row_group;
                compute_lle_rows(q, fa, fb, i0, rows, terms);
                for (std::size_t r = 0; r < rows; ++r)
                    total += terms[r];
            }
            return total;
        }

        /// One term a row: the row's own running sum over its markers.
        std::size_t get_lle_terms_per_row() const override { return 1; }

        void compute_lle_terms(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                               T* terms) const override
        {
            terms[0] = row_lle(q, fa, fb, i, T(0));
        }

        /// Averages the copies of the allele that code '0' carries twice; every
        /// individual counts in the denominator, missing ones included.
        matrix_type create_mu(T epsilon) const override
        {
            const std::size_t n = _matrix.get_height();
            const std::size_t width = _matrix.get_width();
            matrix_type mu(width, 1);
            const T denominator = T(2) * T(n);
            for (std::size_t j = 0; j < width; ++j)
            {
                std::size_t counts[4];
                _matrix.count_column(j, counts);
                T value = T(2 * counts[0] + counts[1]) / denominator;
                if (value <= epsilon)
                    value = epsilon;
                else if (value > 1 - epsilon)
                    value = 1 - epsilon;
                mu[j] = value;
            }
            return mu;
        }

        std::size_t get_height() const override { return _matrix.get_height(); }
        std::string get_size_str() const override { return _matrix.get_size_str(); }
        std::size_t get_width() const override { return _matrix.get_width(); }
        std::string str() const override { return _matrix.str(); }

        /// Individual i's share of the log-likelihood: its markers' terms
        /// added in order to sum. Continuing a row's sum over a later run of
        /// markers gives the bits of one pass over both.
        T row_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i, T sum) const
        {
            typedef basic_model_kernels<T> kernels;
            const std::size_t width = _matrix.get_width();
            const std::size_t k_size = q.get_width();
            T a[kernels::block];
            T b[kernels::block];
            T x[kernels::block];
            T w[kernels::block];
            const T* qi = q.get_data() + i * k_size;
            char codes[kernels::block];
            for (std::size_t j0 = 0; j0 < width; j0 += kernels::block)
            {
                const std::size_t m = width - j0 < kernels::block ? width - j0 : kernels::block;
                kernels::products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                _matrix.decode_row(i, j0, m, codes);
                _lle_arguments(codes, a, b, m, x, w);
                for (std::size_t c = 0; c < m; ++c)
                    sum += w[c] * std::log(x[c]);
            }
            return sum;
        }

    private:
        /// Row i's per-marker weights for q_row: a run's codes decoded and
        /// turned into coefficients in the buffer the weights point into.
        /// A missing cell gets zero coefficients: its terms are then exact
        /// zeros and leave the sums as they are.
        struct _q_weight_maker
        {
            _q_weight_maker(const basic_packed_genotypes<char>& matrix_, std::size_t i_)
                : matrix(&matrix_)
                , i(i_)
            {
            }

            const basic_packed_genotypes<char>* matrix;
            std::size_t i;
            char codes[basic_model_kernels<T>::block];
            T ca[basic_model_kernels<T>::block];
            T cb[basic_model_kernels<T>::block];
            T ha[basic_model_kernels<T>::block];
            T hb[basic_model_kernels<T>::block];

            auto operator()(std::size_t j0, std::size_t m, const T* a, const T* b)
            {
                matrix->decode_row(i, j0, m, codes);
                _q_coefficients(codes, a, b, m, ca, cb, ha, hb);
                return _q_weights{ca, cb, ha, hb};
            }
        };

        static int _code(char c)
        {
            return (c >= '0' && c <= '2') ? c - '0' : -1;
        }

        /// One logarithm per cell: of b for 0, of a b for 1, of a for 2, the
        /// homozygous ones counting twice (w = 2). A missing cell gets the
        /// logarithm of 1 with weight 2: an exact +0 that leaves the running
        /// sum as it is. Chosen with masks rather than branches, which the
        /// random genotypes would mispredict half of the time; the sum then
        /// adds w log x, which is bit for bit the term or twice it.
        TARN_WIDE_CLONES
        static void _lle_arguments(const char* __restrict codes, const T* __restrict a_run,
                                   const T* __restrict b_run, std::size_t m, T* __restrict x, T* __restrict w)
        {
            typedef basic_model_kernels<T> kernels;
            for (std::size_t c = 0; c < m; ++c)
            {
                const int d = static_cast<unsigned char>(codes[c]) - '0';
                const std::uint64_t is0 = -static_cast<std::uint64_t>(d == 0);
                const std::uint64_t is1 = -static_cast<std::uint64_t>(d == 1);
                const std::uint64_t is2 = -static_cast<std::uint64_t>(d == 2);
                const std::uint64_t missing = ~(is0 | is1 | is2);
                const T a = a_run[c];
                const T b = b_run[c];
                x[c] = kernels::keep_if(b, is0) + kernels::keep_if(a * b, is1) + kernels::keep_if(a, is2) +
                       kernels::keep_if(T(1), missing);
                w[c] = kernels::keep_if(T(1), is1) + kernels::keep_if(T(2), ~is1);
            }
        }

        /// The per-cell factors of an individual's contribution to a run of F
        /// columns: first = g / a - (2 - g) / b and second = -(g / a^2 + (2 -
        /// g) / b^2), exact zeros for a missing cell.
        TARN_WIDE_CLONES
        static void _f_coefficients(const char* __restrict codes, const T* __restrict a_run,
                                    const T* __restrict b_run, std::size_t m, T* __restrict first,
                                    T* __restrict second)
        {
            typedef basic_model_kernels<T> kernels;
            for (std::size_t c = 0; c < m; ++c)
            {
                const int d = static_cast<unsigned char>(codes[c]) - '0';
                const int valid = static_cast<unsigned>(d) <= 2u;
                const std::uint64_t mask = -static_cast<std::uint64_t>(valid);
                const T g = T(d & -valid);
                const T a = a_run[c];
                const T b = b_run[c];
                const T x = g / a - (2 - g) / b;
                const T y = g / (a * a) + (2 - g) / (b * b);
                first[c] = kernels::keep_if(x, mask);
                second[c] = kernels::keep_if(-y, mask);
            }
        }

        /// The per-cell factors of a Q row's sums for a run of m cells: ca =
        /// g / a, cb = (2 - g) / b, ha = g / a^2, hb = (2 - g) / b^2, all four
        /// exact zeros for a missing cell, whose terms then leave every sum as
        /// it is. Kept apart, with unaliased pointers, so that it vectorises.
        TARN_WIDE_CLONES
        static void _q_coefficients(const char* __restrict codes, const T* __restrict a_run,
                                    const T* __restrict b_run, std::size_t m, T* __restrict ca, T* __restrict cb,
                                    T* __restrict ha, T* __restrict hb)
        {
            typedef basic_model_kernels<T> kernels;
            for (std::size_t c = 0; c < m; ++c)
            {
                const int d = static_cast<unsigned char>(codes[c]) - '0';
                const int valid = static_cast<unsigned>(d) <= 2u;
                const std::uint64_t mask = -static_cast<std::uint64_t>(valid);
                const T g = T(d & -valid);
                const T a = a_run[c];
                const T b = b_run[c];
                const T x_ca = g / a;
                const T x_cb = (2 - g) / b;
                const T x_ha = g / (a * a);
                const T x_hb = (2 - g) / (b * b);
                ca[c] = kernels::keep_if(x_ca, mask);
                cb[c] = kernels::keep_if(x_cb, mask);
                ha[c] = kernels::keep_if(x_ha, mask);
                hb[c] = kernels::keep_if(x_hb, mask);
            }
        }

        /// The per-marker weights of a Q row: grad_k += ca fa_k + cb fb_k and
        /// hess_kl -= (ha fa_k) fa_l + (hb fb_k) fb_l.
        struct _q_weights
        {
            static constexpr bool subtracts = true;
            const T* ga;
            const T* gb;
            const T* ha;
            const T* hb;

            void cross(std::size_t c, T fak, T fbk, T& xa, T& xb) const
            {
                xa = ha[c] * fak;
                xb = hb[c] * fbk;
            }
        };

        basic_packed_genotypes<char> _matrix;
    };
}

#endif
