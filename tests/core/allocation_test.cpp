// The derivative operations run once per individual and per marker in every
// iteration; the caller sizes their outputs once and they allocate nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "support/allocation_counter.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"

using tarn::char_matrix;
using tarn::matrix;
using tarn::test::allocation_scope;

TEST(model_allocation, derivatives_of_both_kinds_allocate_nothing)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    const char codes[] = {'0', '1', '2', '3'};
    // Widths beyond one run of the kernels, and K below and above their
    // unrolled sizes.
    const std::size_t i_size = 9, j_size = 700;
    for (std::size_t k_size : {1u, 3u, 6u, 17u})
    {
        matrix q(i_size, k_size), fa(k_size, j_size), fb(k_size, j_size);
        for (std::size_t n = 0; n < q.get_length(); ++n)
            q[n] = 1.0 / static_cast<double>(k_size);
        for (std::size_t n = 0; n < fa.get_length(); ++n)
            fb[n] = 1 - (fa[n] = unit(rng));
        const matrix qfa = matrix::multiply(q, fa);
        const matrix qfb = matrix::multiply(q, fb);
        char_matrix g(i_size, j_size);
        matrix g0(i_size, j_size), g1(i_size, j_size), g2(i_size, j_size);
        for (std::size_t n = 0; n < g.get_length(); ++n)
        {
            g[n] = codes[rng() % 4];
            g0[n] = unit(rng);
            g1[n] = unit(rng);
            g2[n] = unit(rng);
        }
        const tarn::basic_discrete_genotype_matrix<double> dgm(g);
        const tarn::basic_likelihood_genotype_matrix<double> lgm(g0, g1, g2);
        matrix gradient(k_size, 1), hessian(k_size, k_size);
        for (const tarn::genotype_matrix* kind : {static_cast<const tarn::genotype_matrix*>(&dgm),
                                                  static_cast<const tarn::genotype_matrix*>(&lgm)})
        {
            std::size_t allocations = 0;
            {
                allocation_scope scope(allocations);
                for (std::size_t i = 0; i < i_size; ++i)
                    kind->compute_derivatives_q(q, fa, fb, qfa, qfb, i, gradient, hessian);
                for (std::size_t j = 0; j < j_size; j += 7)
                    kind->compute_derivatives_f(q, fa, fb, qfa, qfb, j, gradient, hessian);
            }
            EXPECT_EQ(allocations, 0u) << (kind->as_dgm() ? "dgm" : "lgm") << " K=" << k_size;
        }
    }
}

TEST(model_allocation, the_counter_sees_allocations)
{
    std::size_t allocations = 0;
    {
        allocation_scope scope(allocations);
        matrix m(3, 3);
        tarn::test::escape(m.get_data());
    }
    EXPECT_EQ(allocations, 1u);
}
