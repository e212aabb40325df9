// The derivative operations run once per individual and per marker in every
// iteration; the caller sizes their outputs once and they allocate nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "support/allocation_counter.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/thread_team.hpp"
#include "qf/workspace.hpp"

using tarn::char_matrix;
using tarn::matrix;
using tarn::test::allocation_scope;

// Everything the operations write to is built before the counting scope opens, so only allocations
// made inside the two derivative calls can reach the count.
TEST(model_allocation, derivatives_of_both_kinds_allocate_nothing)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    // Code '3' is a missing call, so the branch for missing data runs inside the counted calls as
    // well.
    const char codes[] = {'0', '1', '2', '3'};
    // Widths beyond one run of the kernels, and K below and above their
    // unrolled sizes.
    const std::size_t i_size = 9, j_size = 700;
    for (std::size_t k_size : {1u, 3u, 6u, 17u})
    {
        matrix q(i_size, k_size), fa(k_size, j_size), fb(k_size, j_size);
        // Equal shares keep each row of Q summing to one, for example 1/6 in each of six cells.
        for (std::size_t n = 0; n < q.get_length(); ++n)
            q[n] = 1.0 / static_cast<double>(k_size);
        // The inner assignment sets the cell of fa first and then yields it, so fb is its exact
        // complement, as the model expects.
        for (std::size_t n = 0; n < fa.get_length(); ++n)
            fb[n] = 1 - (fa[n] = unit(rng));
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
        // Gradient is K by 1 and hessian K by K; both are reused by every call below, which is how
        // a caller avoids allocating per individual or marker.
        matrix gradient(k_size, 1), hessian(k_size, k_size);
        // The casts give both list elements one pointer type; without them the braced list has no
        // common type to deduce.
        for (const tarn::genotype_matrix* kind : {static_cast<const tarn::genotype_matrix*>(&dgm),
                                                  static_cast<const tarn::genotype_matrix*>(&lgm)})
        {
            std::size_t allocations = 0;
            {
                allocation_scope scope(allocations);
                for (std::size_t i = 0; i < i_size; ++i)
                    kind->compute_derivatives_q(q, fa, fb, i, gradient, hessian);
                // A stride of 7 samples 100 of the 700 markers, from 0 to 693.
                for (std::size_t j = 0; j < j_size; j += 7)
                    kind->compute_derivatives_f(q, fa, fb, j, gradient, hessian);
            }
            // The check stands after the block so that text built for a failure message is not
            // counted.
            EXPECT_EQ(allocations, 0u) << (kind->as_dgm() ? "dgm" : "lgm") << " K=" << k_size;
        }
    }
}

// With --threads the same operations run on several threads at once, each in
// its own workspace slot, and the products and log-likelihood are split by
// runs of columns and by rows: none of it allocates once the workspace is made
// and has run once (the log-likelihood's buffer is sized on its first call).
TEST(model_allocation, threaded_derivatives_products_and_log_likelihood_allocate_nothing)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    const std::size_t i_size = 16, j_size = 900, k_size = 5;
    matrix q(i_size, k_size), fa(k_size, j_size), fb(k_size, j_size);
    for (std::size_t n = 0; n < q.get_length(); ++n)
        q[n] = 1.0 / static_cast<double>(k_size);
    for (std::size_t n = 0; n < fa.get_length(); ++n)
        fb[n] = 1 - (fa[n] = unit(rng));
    char_matrix g(i_size, j_size);
    matrix g0(i_size, j_size), g1(i_size, j_size), g2(i_size, j_size);
    for (std::size_t n = 0; n < g.get_length(); ++n)
    {
        // The remainder is 0 to 3, so the index never reaches the literal's terminating null.
        g[n] = "0123"[rng() % 4];
        g0[n] = unit(rng);
        g1[n] = unit(rng);
        g2[n] = unit(rng);
    }
    const tarn::basic_discrete_genotype_matrix<double> dgm(g);
    const tarn::basic_likelihood_genotype_matrix<double> lgm(g0, g1, g2);
    // Three threads cannot split the 16 rows evenly, so uneven shares are covered too.
    for (std::size_t threads : {2u, 3u, 8u})
    {
        tarn::workspace work(threads, k_size);
        for (const tarn::genotype_matrix* kind : {static_cast<const tarn::genotype_matrix*>(&dgm),
                                                  static_cast<const tarn::genotype_matrix*>(&lgm)})
        {
            // This warm-up call has to stay ahead of the scope: inside it, the first sizing of the
            // log-likelihood's buffer would be counted and the test would fail.
            work.compute_lle(*kind, q, fa, fb);
            std::size_t allocations = 0;
            {
                allocation_scope scope(allocations);
                work.team().for_each(i_size, [&](std::size_t i, std::size_t thread) {
                    // The thread number picks the slot, so threads running at once do not write to
                    // the same gradient and hessian.
                    auto& slot = work.get_slot(thread);
                    kind->compute_derivatives_q(q, fa, fb, i, slot.gradient, slot.hessian);
                });
                // Each call handles columns j0 up to j1 together and writes to the slot's
                // gradients and hessians, separate from the single pair used for rows above.
                work.team().for_ranges(j_size, tarn::workspace::column_run,
                                       [&](std::size_t j0, std::size_t j1, std::size_t thread) {
                                           auto& slot = work.get_slot(thread);
                                           kind->compute_derivatives_f_range(q, fa, fb, j0, j1, slot.gradients,
                                                                             slot.hessians);
                                       });
                work.compute_lle(*kind, q, fa, fb);
            }
            EXPECT_EQ(allocations, 0u) << (kind->as_dgm() ? "dgm" : "lgm") << " threads=" << threads;
        }
    }
}

// Guards the two tests above: a counter that saw nothing would let their expectations of zero pass
// whatever the code did.
TEST(model_allocation, the_counter_sees_allocations)
{
    std::size_t allocations = 0;
    {
        allocation_scope scope(allocations);
        matrix m(3, 3);
        // A compiler may drop an allocation whose storage is never used, so the pointer is handed
        // out to give the matrix a use.
        tarn::test::escape(m.get_data());
    }
    // Exactly one is expected, so this also fixes that a 3 by 3 matrix takes its storage in a
    // single allocation.
    EXPECT_EQ(allocations, 1u);
}
