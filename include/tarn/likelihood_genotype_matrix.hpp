#ifndef TARN_LIKELIHOOD_GENOTYPE_MATRIX_HPP
#define TARN_LIKELIHOOD_GENOTYPE_MATRIX_HPP

#include <cmath>
#include <cstddef>
#include <istream>
#include <sstream>
#include <string>

#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/model_kernels.hpp"

namespace tarn
{
    /// Genotype likelihoods: for each individual and marker, the likelihood of
    /// carrying 0 (_g0), 1 (_g1) or 2 (_g2) copies of the allele whose
    /// frequency F holds. The values are taken as given.
    template <typename T>
    class basic_likelihood_genotype_matrix : public basic_genotype_matrix<T>
    {
    public:
        typedef basic_matrix<T> matrix_type;

        basic_likelihood_genotype_matrix() = default;

        basic_likelihood_genotype_matrix(matrix_type g0, matrix_type g1, matrix_type g2)
            : _g0(std::move(g0)), _g1(std::move(g1)), _g2(std::move(g2))
        {
            _check_sizes();
        }

        const basic_likelihood_genotype_matrix* as_lgm() const override { return this; }
        basic_likelihood_genotype_matrix* as_lgm() override { return this; }

        const matrix_type& get_g0() const { return _g0; }
        const matrix_type& get_g1() const { return _g1; }
        const matrix_type& get_g2() const { return _g2; }

        /// The three blocks' shapes must agree (a reader that keeps a slice of
        /// their columns checks the shapes the file gave).
        static void check_shapes(std::size_t h0, std::size_t w0, std::size_t h1, std::size_t w1, std::size_t h2,
                                 std::size_t w2)
        {
            if (h0 != h1 || h0 != h2 || w0 != w1 || w0 != w2)
                throw basic_error<char>("inconsistent matrix_type sizes in likelihood genotype matrix_type.");
        }

        /// Reads the three blocks from one stream, one after another; anything
        /// after the third is left alone.
        void read(std::istream& in)
        {
            matrix_type g0, g1, g2;
            g0.read(in);
            g1.read(in);
            g2.read(in);
            _g0.swap(g0);
            _g1.swap(g1);
            _g2.swap(g2);
            _check_sizes();
        }

        void compute_derivatives_f(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t j,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            typedef basic_model_kernels<T> kernels;
            const std::size_t n = _g0.get_height();
            const std::size_t width = _g0.get_width();
            const std::size_t k_size = q.get_width();
            gradient.fill(T(0));
            hessian.fill(T(0));
            T* grad = gradient.get_data();
            T* hess = hessian.get_data();
            for (std::size_t i = 0; i < n; ++i)
            {
                const std::size_t cell = i * width + j;
                const T l0 = _g0[cell];
                const T l1 = _g1[cell];
                const T l2 = _g2[cell];
                const T* qi = q.get_data() + i * k_size;
                const T a = kernels::product(qi, k_size, fa.get_data(), width, j);
                const T b = kernels::product(qi, k_size, fb.get_data(), width, j);
                const T p = _probability(l0, l1, l2, a, b);
                const T d = 2 * (l2 * a - l0 * b + l1 * b - l1 * a);
                const T e = 2 * (l2 + l0 - 2 * l1) - d * d / p;
                const T first = d / p;
                const T second = e / p;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    grad[k] += qi[k] * first;
                    const T w = qi[k] * second;
                    T* hrow = hess + k * k_size;
                    for (std::size_t l = 0; l <= k; ++l)
                        hrow[l] += w * qi[l];
                }
            }
            kernels::mirror_lower(hess, k_size);
        }

        /// Column-wise sums over the individuals for a run of columns; see
        /// the base class. Per individual the run's coefficients D / P and
        /// E / P are formed first, then added to every column's sums in the
        /// same expressions as compute_derivatives_f.
        void compute_derivatives_f_range(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                         std::size_t j_begin, std::size_t j_end, matrix_type& gradients,
                                         matrix_type& hessians) const override
        {
            const std::size_t width = _g0.get_width();
            basic_model_kernels<T>::f_range(
                q, fa, fb, _g0.get_height(), j_begin, j_end,
                [&](std::size_t i, std::size_t j0, std::size_t m, const T* a, const T* b, T* first, T* second) {
                    const std::size_t cell = i * width + j0;
                    _f_coefficients(_g0.get_data() + cell, _g1.get_data() + cell, _g2.get_data() + cell, a, b, m, first,
                                    second);
                },
                gradients, hessians);
        }

        void compute_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            gradient.fill(T(0));
            hessian.fill(T(0));
            add_derivatives_q(q, fa, fb, i, gradient, hessian);
            basic_model_kernels<T>::mirror_lower(hessian.get_data(), q.get_width());
        }

        void add_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                               matrix_type& gradient, matrix_type& hessian) const override
        {
            typedef basic_model_kernels<T> kernels;
            const std::size_t row = i * _g0.get_width();
            T ga[kernels::block];
            T gb[kernels::block];
            T waa[kernels::block];
            T wbb[kernels::block];
            T wab[kernels::block];
            kernels::q_row_sums(
                q, i, fa, fb,
                [&](std::size_t j0, std::size_t m, const T* a, const T* b) {
                    _q_coefficients(_g0.get_data() + row + j0, _g1.get_data() + row + j0, _g2.get_data() + row + j0, a,
                                    b, m, ga, gb, waa, wbb, wab);
                    return _q_weights{ga, gb, waa, wbb, wab};
                },
                gradient, hessian);
        }

        T compute_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb) const override
        {
            const std::size_t n = _g0.get_height();
            T sum = 0;
            for (std::size_t i = 0; i < n; ++i)
                _for_row_probabilities(q, fa, fb, i, [&sum](std::size_t, T p) { sum += std::log(p); });
            return sum;
        }

        /// One term a cell: its logarithm, added in row-major order.
        std::size_t get_lle_terms_per_row() const override { return _g0.get_width(); }

        void compute_lle_terms(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                               T* terms) const override
        {
            _for_row_probabilities(q, fa, fb, i, [terms](std::size_t c, T p) { terms[c] = std::log(p); });
        }

        /// The first cell, in row-major order, whose genotype probability is
        /// not positive (or not a number), or the number of cells when there
        /// is none: where a log-likelihood that is not finite comes from.
        std::size_t find_impossible_cell(const matrix_type& q, const matrix_type& fa, const matrix_type& fb) const
        {
            const std::size_t n = _g0.get_height();
            const std::size_t width = _g0.get_width();
            for (std::size_t i = 0; i < n; ++i)
            {
                std::size_t found = width;
                _for_row_probabilities(q, fa, fb, i, [&found](std::size_t c, T p) {
                    if (!(p > 0) && c < found)
                        found = c;
                });
                if (found < width)
                    return i * width + found;
            }
            return _g0.get_length();
        }

        /// A fixed-point estimate, per marker, of the frequency of the allele
        /// whose two copies _g2 weighs.
        matrix_type create_mu(T epsilon) const override
        {
            const std::size_t n = _g0.get_height();
            const std::size_t width = _g0.get_width();
            matrix_type mu(width, 1);
            for (std::size_t j = 0; j < width; ++j)
            {
                T x = 0.5;
                T value = 0.5;
                for (int update = 1;; ++update)
                {
                    T sum = 0;
                    for (std::size_t i = 0; i < n; ++i)
                    {
                        const std::size_t cell = i * width + j;
                        const T l0 = _g0[cell];
                        const T l1 = _g1[cell];
                        const T l2 = _g2[cell];
                        const T y = 1 - x;
                        sum += (l2 * x * x + l1 * x * y) / (l2 * x * x + 2 * l1 * x * y + l0 * y * y);
                    }
                    T next = sum / T(n);
                    // Written so that a NaN mean (likelihoods that are all
                    // zero at a marker) becomes epsilon, not a NaN mu.
                    if (!(next > epsilon))
                        next = epsilon;
                    if (1 - epsilon < next)
                        next = 1 - epsilon;
                    value = next;
                    if (std::fabs(x - next) <= 1e-6 || update == 100)
                        break;
                    x = next;
                }
                mu[j] = value;
            }
            return mu;
        }

        std::size_t get_height() const override { return _g0.get_height(); }
        std::string get_size_str() const override { return _g0.get_size_str(); }
        std::size_t get_width() const override { return _g0.get_width(); }

        std::string str() const override
        {
            std::ostringstream out;
            _g0.write(out);
            out << '\n';
            _g1.write(out);
            out << '\n';
            _g2.write(out);
            return out.str();
        }

    private:
        /// Calls visit(c, P) for row i's cells in order, forming the products
        /// a run at a time.
        template <typename Visit>
        void _for_row_probabilities(const matrix_type& q, const matrix_type& fa, const matrix_type& fb, std::size_t i,
                                    Visit&& visit) const
        {
            typedef basic_model_kernels<T> kernels;
            const std::size_t width = _g0.get_width();
            const std::size_t k_size = q.get_width();
            const T* qi = q.get_data() + i * k_size;
            const std::size_t row = i * width;
            T a[kernels::block];
            T b[kernels::block];
            for (std::size_t j0 = 0; j0 < width; j0 += kernels::block)
            {
                const std::size_t m = width - j0 < kernels::block ? width - j0 : kernels::block;
                kernels::products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                for (std::size_t c = 0; c < m; ++c)
                {
                    const std::size_t cell = row + j0 + c;
                    visit(j0 + c, _probability(_g0[cell], _g1[cell], _g2[cell], a[c], b[c]));
                }
            }
        }

        /// P = L2 a^2 + L0 b^2 + 2 L1 a b: the genotype probabilities under
        /// Hardy-Weinberg equilibrium weighted by their likelihoods.
        static T _probability(T l0, T l1, T l2, T a, T b)
        {
            return l2 * a * a + l0 * b * b + 2 * l1 * a * b;
        }

        /// The per-cell factors of an individual's contribution to a run of F
        /// columns: with D = 2 (L2 a - L0 b + L1 b - L1 a) and E = 2 (L2 + L0 -
        /// 2 L1) - D^2 / P, first = D / P and second = E / P.
        TARN_WIDE_CLONES
        static void _f_coefficients(const T* __restrict l0_run, const T* __restrict l1_run,
                                    const T* __restrict l2_run, const T* __restrict a_run, const T* __restrict b_run,
                                    std::size_t m, T* __restrict first, T* __restrict second)
        {
            for (std::size_t c = 0; c < m; ++c)
            {
                const T l0 = l0_run[c];
                const T l1 = l1_run[c];
                const T l2 = l2_run[c];
                const T a = a_run[c];
                const T b = b_run[c];
                const T p = _probability(l0, l1, l2, a, b);
                const T d = 2 * (l2 * a - l0 * b + l1 * b - l1 * a);
                const T e = 2 * (l2 + l0 - 2 * l1) - d * d / p;
                first[c] = d / p;
                second[c] = e / p;
            }
        }

        /// The per-cell factors of a Q row's sums for a run of m cells: with
        /// Ca = 2 (L2 a + L1 b) and Cb = 2 (L0 b + L1 a), the gradient weights
        /// ga = Ca / P and gb = Cb / P, and the Hessian term expanded into the
        /// weights of fa fa', fb fb' and fa fb' + fb fa', so the k-l loop only
        /// multiplies and adds. Kept apart, with unaliased pointers, so that it
        /// vectorises.
        TARN_WIDE_CLONES
        static void _q_coefficients(const T* __restrict l0_run, const T* __restrict l1_run,
                                    const T* __restrict l2_run, const T* __restrict a_run, const T* __restrict b_run,
                                    std::size_t m, T* __restrict ga, T* __restrict gb, T* __restrict waa,
                                    T* __restrict wbb, T* __restrict wab)
        {
            for (std::size_t c = 0; c < m; ++c)
            {
                const T l0 = l0_run[c];
                const T l1 = l1_run[c];
                const T l2 = l2_run[c];
                const T a = a_run[c];
                const T b = b_run[c];
                const T p = _probability(l0, l1, l2, a, b);
                const T ca = 2 * (l2 * a + l1 * b);
                const T cb = 2 * (l0 * b + l1 * a);
                ga[c] = ca / p;
                gb[c] = cb / p;
                waa[c] = (2 * l2 - ca * ca / p) / p;
                wbb[c] = (2 * l0 - cb * cb / p) / p;
                wab[c] = (2 * l1 - ca * cb / p) / p;
            }
        }

        /// The per-marker weights of a Q row: grad_k += ga fa_k + gb fb_k and,
        /// with xa = waa fa_k + wab fb_k and xb = wbb fb_k + wab fa_k, hess_kl
        /// += xa fa_l + xb fb_l.
        struct _q_weights
        {
            static constexpr bool subtracts = false;
            const T* ga;
            const T* gb;
            const T* waa;
            const T* wbb;
            const T* wab;

            void cross(std::size_t c, T fak, T fbk, T& xa, T& xb) const
            {
                xa = waa[c] * fak + wab[c] * fbk;
                xb = wbb[c] * fbk + wab[c] * fak;
            }
        };

        void _check_sizes() const
        {
            check_shapes(_g0.get_height(), _g0.get_width(), _g1.get_height(), _g1.get_width(), _g2.get_height(),
                         _g2.get_width());
        }

        matrix_type _g0;
        matrix_type _g1;
        matrix_type _g2;
    };
}

#endif
