#ifndef TARN_GENOTYPE_MATRIX_HPP
#define TARN_GENOTYPE_MATRIX_HPP

#include <cstddef>
#include <string>

#include "tarn/matrix.hpp"

namespace tarn
{
    template <typename T>
    class basic_discrete_genotype_matrix;

    template <typename T>
    class basic_likelihood_genotype_matrix;

    /// The genotypes of I individuals at J markers, as hard calls or as
    /// likelihoods, behind one interface for the likelihood model.
    ///
    /// Every model operation takes the same three matrices: q [I x K],
    /// fa = F [K x J] and fb = 1 - F. The caller keeps them consistent; the
    /// model clamps nothing and guards no division. The products q fa and
    /// q fb [I x J] are formed a run of cells at a time where an operation
    /// needs them (basic_model_kernels::products), never held whole: a run's
    /// genotypes take a fraction of the memory they would.
    template <typename T>
    class basic_genotype_matrix
    {
    public:
        typedef basic_matrix<T> matrix_type;

        virtual ~basic_genotype_matrix() = default;

        virtual const basic_discrete_genotype_matrix<T>* as_dgm() const { return nullptr; }
        virtual basic_discrete_genotype_matrix<T>* as_dgm() { return nullptr; }
        virtual const basic_likelihood_genotype_matrix<T>* as_lgm() const { return nullptr; }
        virtual basic_likelihood_genotype_matrix<T>* as_lgm() { return nullptr; }

        /// Clears gradient [K x 1] and hessian [K x K], sized by the caller, and
        /// accumulates the derivatives of the log-likelihood with respect to
        /// column j of F (fb moving along as 1 - F). Allocates nothing.
        virtual void compute_derivatives_f(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                           std::size_t j, matrix_type& gradient, matrix_type& hessian) const = 0;

        /// compute_derivatives_f for the columns j_begin .. j_end - 1 at once,
        /// in one pass over G's rows instead of one strided pass per column.
        /// The sums are laid out column-wise: gradients becomes K x n and
        /// hessians K*K x n (n = j_end - j_begin), and column c of them holds,
        /// bit for bit, the gradient and the row-major Hessian that
        /// compute_derivatives_f gives for column j_begin + c. Both are
        /// reshaped here, which allocates only when they are too small; runs
        /// of tuning::model_block columns keep the sums in the fast caches.
        virtual void compute_derivatives_f_range(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                                 std::size_t j_begin, std::size_t j_end, matrix_type& gradients,
                                                 matrix_type& hessians) const
        {
            const std::size_t k_size = q.get_width();
            const std::size_t n = j_end - j_begin;
            gradients.resize(k_size, n);
            hessians.resize(k_size * k_size, n);
            matrix_type gradient(k_size, 1);
            matrix_type hessian(k_size, k_size);
            for (std::size_t c = 0; c < n; ++c)
            {
                compute_derivatives_f(q, fa, fb, j_begin + c, gradient, hessian);
                for (std::size_t k = 0; k < k_size; ++k)
                    gradients(k, c) = gradient[k];
                for (std::size_t kl = 0; kl < k_size * k_size; ++kl)
                    hessians(kl, c) = hessian[kl];
            }
        }

        /// The same with respect to row i of Q, its cells taken as independent.
        virtual void compute_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                           std::size_t i, matrix_type& gradient, matrix_type& hessian) const = 0;

        /// Continues row i's gradient and the lower triangle of its Hessian
        /// over this matrix's markers, in their order: sums continued over the
        /// markers of one process after another have the bits of
        /// compute_derivatives_q's over all of them (once mirrored).
        virtual void add_derivatives_q(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                       std::size_t i, matrix_type& gradient, matrix_type& hessian) const = 0;

        virtual T compute_lle(const matrix_type& q, const matrix_type& fa, const matrix_type& fb) const = 0;

        /// compute_lle's result is a running sum, from zero, of terms taken
        /// row by row of G in a fixed order; a row has
        /// get_lle_terms_per_row() of them. compute_lle_terms writes row i's
        /// terms, so that rows can be formed apart (on several threads) and
        /// added in order afterwards to exactly compute_lle's bits.
        virtual std::size_t get_lle_terms_per_row() const = 0;

        virtual void compute_lle_terms(const matrix_type& q, const matrix_type& fa, const matrix_type& fb,
                                       std::size_t i, T* terms) const = 0;

        /// A mean allele frequency per marker [J x 1], kept in [epsilon, 1 - epsilon].
        virtual matrix_type create_mu(T epsilon) const = 0;

        virtual std::size_t get_height() const = 0;
        virtual std::string get_size_str() const = 0;
        virtual std::size_t get_width() const = 0;
        virtual std::string str() const = 0;

    protected:
        basic_genotype_matrix() = default;
        basic_genotype_matrix(const basic_genotype_matrix&) = default;
        basic_genotype_matrix& operator=(const basic_genotype_matrix&) = default;
    };

    using genotype_matrix = basic_genotype_matrix<double>;
}

#endif
