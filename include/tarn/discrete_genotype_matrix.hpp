#ifndef TARN_DISCRETE_GENOTYPE_MATRIX_HPP
#define TARN_DISCRETE_GENOTYPE_MATRIX_HPP

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tarn/genotype_matrix.hpp"

namespace tarn
{
    /// Hard calls: the characters '0', '1' and '2' count the copies of the
    /// allele whose frequency F holds; any other character is missing and
    /// contributes nothing.
    template <typename T>
    class basic_discrete_genotype_matrix : public basic_genotype_matrix<T>
    {
    public:
        typedef basic_matrix<T> matrix_type;

        basic_discrete_genotype_matrix() = default;

        explicit basic_discrete_genotype_matrix(basic_matrix<char> codes)
            : _matrix(std::move(codes))
        {
        }

        const basic_discrete_genotype_matrix* as_dgm() const override { return this; }
        basic_discrete_genotype_matrix* as_dgm() override { return this; }

        const basic_matrix<char>& get_matrix() const { return _matrix; }

        /// Reads the codes from a matrix file with one-character cells.
        void read(const char* path) { _matrix.read(path); }

        void compute_derivatives_f(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                   const matrix_type& qfa, const matrix_type& qfb, std::size_t j,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            (void)fa;
            (void)fb;
            const std::size_t n = _matrix.get_height();
            const std::size_t width = _matrix.get_width();
            const std::size_t k_size = q.get_width();
            gradient.fill(T(0));
            hessian.fill(T(0));
            T* grad = gradient.get_data();
            T* hess = hessian.get_data();
            const char* codes = _matrix.get_data();
            for (std::size_t i = 0; i < n; ++i)
            {
                const int g = _code(codes[i * width + j]);
                if (g < 0)
                    continue;
                const T a = qfa(i, j);
                const T b = qfb(i, j);
                const T first = g / a - (2 - g) / b;
                const T second = g / (a * a) + (2 - g) / (b * b);
                const T* qi = q.get_data() + i * k_size;
                _accumulate_outer(qi, first, -second, k_size, grad, hess);
            }
            this->_mirror_lower(hess, k_size);
        }

        void compute_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                   const matrix_type& qfa, const matrix_type& qfb, std::size_t i,
                                   matrix_type& gradient, matrix_type& hessian) const override
        {
            (void)q;
            const std::size_t width = _matrix.get_width();
            const std::size_t k_size = fa.get_height();
            gradient.fill(T(0));
            hessian.fill(T(0));
            T* grad = gradient.get_data();
            T* hess = hessian.get_data();
            const char* row = _matrix.get_data() + i * width;
            const T* qfa_row = qfa.get_data() + i * width;
            const T* qfb_row = qfb.get_data() + i * width;
            const T* fa_data = fa.get_data();
            const T* fb_data = fb.get_data();
            for (std::size_t j = 0; j < width; ++j)
            {
                const int g = _code(row[j]);
                if (g < 0)
                    continue;
                const T a = qfa_row[j];
                const T b = qfb_row[j];
                const T ca = g / a;
                const T cb = (2 - g) / b;
                const T ha = g / (a * a);
                const T hb = (2 - g) / (b * b);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    const T fak = fa_data[k * width + j];
                    const T fbk = fb_data[k * width + j];
                    grad[k] += ca * fak + cb * fbk;
                    const T wa = ha * fak;
                    const T wb = hb * fbk;
                    T* hrow = hess + k * k_size;
                    for (std::size_t l = 0; l <= k; ++l)
                        hrow[l] -= wa * fa_data[l * width + j] + wb * fb_data[l * width + j];
                }
            }
            this->_mirror_lower(hess, k_size);
        }

        T compute_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                      const matrix_type& qfa, const matrix_type& qfb) const override
        {
            (void)qfa;
            (void)qfb;
            const std::size_t n = _matrix.get_height();
            const std::size_t width = _matrix.get_width();
            const std::size_t k_size = q.get_width();
            const char* codes = _matrix.get_data();
            const T* fa_data = fa.get_data();
            const T* fb_data = fb.get_data();
            T total = 0;
            for (std::size_t i = 0; i < n; ++i)
            {
                const T* qi = q.get_data() + i * k_size;
                T sum = 0;
                for (std::size_t j = 0; j < width; ++j)
                {
                    const int g = _code(codes[i * width + j]);
                    if (g < 0)
                        continue;
                    T a = 0;
                    T b = 0;
                    for (std::size_t k = 0; k < k_size; ++k)
                    {
                        a += qi[k] * fa_data[k * width + j];
                        b += qi[k] * fb_data[k * width + j];
                    }
                    if (g == 0)
                        sum += 2 * std::log(b);
                    else if (g == 1)
                        sum += std::log(a * b);
                    else
                        sum += 2 * std::log(a);
                }
                total += sum;
            }
            return total;
        }

        /// Averages the copies of the allele that code '0' carries twice; every
        /// individual counts in the denominator, missing ones included.
        matrix_type create_mu(T epsilon) const override
        {
            const std::size_t n = _matrix.get_height();
            const std::size_t width = _matrix.get_width();
            matrix_type mu(width, 1);
            std::vector<std::size_t> twice(width, 0);
            const char* codes = _matrix.get_data();
            for (std::size_t i = 0; i < n; ++i)
            {
                const char* row = codes + i * width;
                for (std::size_t j = 0; j < width; ++j)
                    twice[j] += row[j] == '0' ? 2 : (row[j] == '1' ? 1 : 0);
            }
            const T denominator = T(2) * T(n);
            for (std::size_t j = 0; j < width; ++j)
            {
                T value = T(twice[j]) / denominator;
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

    private:
        static int _code(char c)
        {
            return (c >= '0' && c <= '2') ? c - '0' : -1;
        }

        /// grad += first * v, lower triangle of hess += second * v v'.
        static void _accumulate_outer(const T* v, T first, T second, std::size_t k_size, T* grad, T* hess)
        {
            for (std::size_t k = 0; k < k_size; ++k)
            {
                grad[k] += v[k] * first;
                const T w = v[k] * second;
                T* hrow = hess + k * k_size;
                for (std::size_t l = 0; l <= k; ++l)
                    hrow[l] += w * v[l];
            }
        }

        basic_matrix<char> _matrix;
    };
}

#endif
