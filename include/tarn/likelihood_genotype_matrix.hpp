#ifndef TARN_LIKELIHOOD_GENOTYPE_MATRIX_HPP
#define TARN_LIKELIHOOD_GENOTYPE_MATRIX_HPP

#include <cmath>
#include <cstddef>
#include <istream>
#include <sstream>
#include <string>

#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"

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

        void compute_derivatives_f(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                   const matrix_type& qfa, const matrix_type& qfb, std::size_t j,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            (void)fa;
            (void)fb;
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
                const T a = qfa[cell];
                const T b = qfb[cell];
                const T p = _probability(l0, l1, l2, a, b);
                const T d = 2 * (l2 * a - l0 * b + l1 * b - l1 * a);
                const T e = 2 * (l2 + l0 - 2 * l1) - d * d / p;
                const T first = d / p;
                const T second = e / p;
                const T* qi = q.get_data() + i * k_size;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    grad[k] += qi[k] * first;
                    const T w = qi[k] * second;
                    T* hrow = hess + k * k_size;
                    for (std::size_t l = 0; l <= k; ++l)
                        hrow[l] += w * qi[l];
                }
            }
            this->_mirror_lower(hess, k_size);
        }

        void compute_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                   const matrix_type& qfa, const matrix_type& qfb, std::size_t i,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            (void)q;
            const std::size_t width = _g0.get_width();
            const std::size_t k_size = fa.get_height();
            gradient.fill(T(0));
            hessian.fill(T(0));
            T* grad = gradient.get_data();
            T* hess = hessian.get_data();
            const T* fa_data = fa.get_data();
            const T* fb_data = fb.get_data();
            for (std::size_t j = 0; j < width; ++j)
            {
                const std::size_t cell = i * width + j;
                const T l0 = _g0[cell];
                const T l1 = _g1[cell];
                const T l2 = _g2[cell];
                const T a = qfa[cell];
                const T b = qfb[cell];
                const T p = _probability(l0, l1, l2, a, b);
                const T ca = 2 * (l2 * a + l1 * b);
                const T cb = 2 * (l0 * b + l1 * a);
                // The Hessian term, expanded per cell into the weights of
                // fa fa', fb fb' and fa fb' + fb fa', so the k-l loop only
                // multiplies and adds.
                const T ga = ca / p;
                const T gb = cb / p;
                const T waa = (2 * l2 - ca * ca / p) / p;
                const T wbb = (2 * l0 - cb * cb / p) / p;
                const T wab = (2 * l1 - ca * cb / p) / p;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    const T fak = fa_data[k * width + j];
                    const T fbk = fb_data[k * width + j];
                    grad[k] += ga * fak + gb * fbk;
                    const T xa = waa * fak + wab * fbk;
                    const T xb = wbb * fbk + wab * fak;
                    T* hrow = hess + k * k_size;
                    for (std::size_t l = 0; l <= k; ++l)
                        hrow[l] += xa * fa_data[l * width + j] + xb * fb_data[l * width + j];
                }
            }
            this->_mirror_lower(hess, k_size);
        }

        T compute_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                      const matrix_type& qfa, const matrix_type& qfb) const override
        {
            (void)q;
            (void)fa;
            (void)fb;
            const std::size_t length = _g0.get_length();
            T sum = 0;
            for (std::size_t cell = 0; cell < length; ++cell)
                sum += std::log(_probability(_g0[cell], _g1[cell], _g2[cell], qfa[cell], qfb[cell]));
            return sum;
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
                    if (next <= epsilon)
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
        /// P = L2 a^2 + L0 b^2 + 2 L1 a b: the genotype probabilities under
        /// Hardy-Weinberg equilibrium weighted by their likelihoods.
        static T _probability(T l0, T l1, T l2, T a, T b)
        {
            return l2 * a * a + l0 * b * b + 2 * l1 * a * b;
        }

        void _check_sizes() const
        {
            if (_g0.get_height() != _g1.get_height() || _g0.get_height() != _g2.get_height() ||
                _g0.get_width() != _g1.get_width() || _g0.get_width() != _g2.get_width())
                throw basic_error<char>("inconsistent matrix_type sizes in likelihood genotype matrix_type.");
        }

        matrix_type _g0;
        matrix_type _g1;
        matrix_type _g2;
    };
}

#endif
