// --threads promises the digits of one thread. These tests hold each piece
// that runs on the threads (products by runs of columns, the clamp, the
// log-likelihood, the Q and F sweeps) to its one-thread result, bit for bit,
// at several thread counts, and check the option's messages.

#include <gtest/gtest.h>

#include <cblas.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "qf/sweep.hpp"
#include "qf/workspace.hpp"
#include "tarn/args.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/thread_option.hpp"
#include "tarn/thread_team.hpp"

using tarn::char_matrix;
using tarn::matrix;

namespace
{
    // One thread is left out because its result is the reference the other counts are compared
    // with.
    const std::size_t thread_counts[] = {2, 3, 8};

    // Compares shapes before bytes, so memcmp never runs past the smaller matrix. Bytes are
    // stricter than ==: 0.0 and -0.0 count as different, which is what a promise of identical
    // digits needs.
    bool same_bits(const matrix& a, const matrix& b)
    {
        return a.get_height() == b.get_height() && a.get_width() == b.get_width() &&
               std::memcmp(a.get_data(), b.get_data(), a.get_length() * sizeof(double)) == 0;
    }

    bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // Draws the cells in storage order from the caller's engine. The engine moves on with each
    // draw, so adding or reordering calls in a test changes all the data that follows, though a
    // fixed seed still repeats it.
    matrix random_matrix(std::size_t h, std::size_t w, std::mt19937& rng, double lo = -1, double hi = 1)
    {
        std::uniform_real_distribution<double> unit(lo, hi);
        matrix m(h, w);
        for (std::size_t n = 0; n < m.get_length(); ++n)
            m[n] = unit(rng);
        return m;
    }

    /// A Q/F state with Q rows on the simplex and F inside (0, 1).
    struct state
    {
        // fb is kept as the complement 1 - f. The codes and the g0, g1, g2 matrices are drawn
        // independently of q and f, so one state can feed both a discrete and a likelihood
        // genotype matrix of the same size.
        matrix q, f, fb;
        char_matrix codes;
        matrix g0, g1, g2;
    };

    state random_state(std::size_t i_size, std::size_t k_size, std::size_t j_size, std::mt19937& rng)
    {
        state s;
        // The lower bound 0.05 keeps each row sum above zero, so the division below is defined and
        // every share stays positive.
        s.q = random_matrix(i_size, k_size, rng, 0.05, 1);
        for (std::size_t i = 0; i < i_size; ++i)
        {
            double sum = 0;
            for (std::size_t k = 0; k < k_size; ++k)
                sum += s.q(i, k);
            for (std::size_t k = 0; k < k_size; ++k)
                s.q(i, k) /= sum;
        }
        s.f = random_matrix(k_size, j_size, rng, 0.01, 0.99);
        s.fb = matrix(k_size, j_size);
        for (std::size_t n = 0; n < s.f.get_length(); ++n)
            s.fb[n] = 1 - s.f[n];
        // All four codes occur, including '3', which the simulator uses for a missing genotype, so
        // about a quarter of the cells take that path.
        const char alphabet[] = {'0', '1', '2', '3'};
        s.codes = char_matrix(i_size, j_size);
        for (std::size_t n = 0; n < s.codes.get_length(); ++n)
            s.codes[n] = alphabet[rng() % 4];
        s.g0 = random_matrix(i_size, j_size, rng, 0.01, 1);
        s.g1 = random_matrix(i_size, j_size, rng, 0.01, 1);
        s.g2 = random_matrix(i_size, j_size, rng, 0.01, 1);
        return s;
    }
}

TEST(thread_team, runs_every_item_once_and_reports_the_lowest_failing_item)
{
    // One thread is included here because the team itself is under test, and its contract must
    // hold without any parallelism too.
    for (std::size_t threads : {1u, 2u, 3u, 8u})
    {
        const tarn::thread_team team(threads);
        // The counters need no locks as long as an item is handed out once, because each item
        // writes its own element. An item run twice or skipped shows up as a count other than 1.
        std::vector<int> seen(1000, 0);
        // A failed ASSERT here leaves the lambda, not the test; the item then stays uncounted and
        // the loop below fails as well.
        team.for_each(seen.size(), [&](std::size_t item, std::size_t thread) {
            ASSERT_LT(thread, team.size());
            ++seen[item];
        });
        for (int count : seen)
            ASSERT_EQ(count, 1) << threads << " threads";

        std::vector<int> covered(1000, 0);
        // 1000 is 15 * 64 + 40, so the ranges cannot all be full. The test fixes the largest
        // length and exact coverage, not how the ranges are cut or which thread gets them.
        team.for_ranges(covered.size(), 64, [&](std::size_t begin, std::size_t end, std::size_t) {
            ASSERT_LE(end - begin, 64u);
            for (std::size_t n = begin; n < end; ++n)
                ++covered[n];
        });
        for (int count : covered)
            ASSERT_EQ(count, 1) << threads << " threads";

        try
        {
            // Items 3, 10, 17 and so on up to 94 throw, fourteen in all. Whichever thread fails
            // first in time, the caller must see the exception of item 3, so the message does not
            // depend on scheduling.
            team.for_each(100, [](std::size_t item, std::size_t) {
                if (item % 7 == 3)
                    throw std::runtime_error("item " + std::to_string(item));
            });
            FAIL() << "no exception with " << threads << " threads";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "item 3") << threads << " threads";
        }
    }
}

TEST(thread_option, reads_a_count_and_refuses_zero_and_absurd_values)
{
    // A null error marks an accepted command line, and threads is then the expected count. In
    // refused cases threads is a filler that is not compared.
    struct case_
    {
        std::vector<const char*> argv;
        std::size_t threads;
        const char* error;
    };
    // Zero and counts above 1024 get different messages. The text -1 is read as an unsigned number
    // and wraps to 2^64 - 1, so it is the upper limit that refuses it. Giving the option twice is
    // refused even when both values agree and the spellings differ.
    const std::vector<case_> cases = {
        {{"prog"}, 1, nullptr},
        {{"prog", "--threads", "3"}, 3, nullptr},
        {{"prog", "-t", "1024"}, 1024, nullptr},
        {{"prog", "-t", "0"}, 0, "invalid value for --threads option: 0"},
        {{"prog", "--threads", "1025"}, 0, "invalid value for --threads option: 1025 (at most 1024 threads)"},
        {{"prog", "-t", "1000000"}, 0, "invalid value for --threads option: 1000000 (at most 1024 threads)"},
        {{"prog", "-t", "-1"}, 0,
         "invalid value for --threads option: 18446744073709551615 (at most 1024 threads)"},
        {{"prog", "-t", "two"}, 0, "invalid argument 'two'"},
        {{"prog", "-t"}, 0, "missing argument for option --threads"},
        {{"prog", "-t", "2", "--threads", "2"}, 0, "duplicate option for --threads"},
    };
    for (const case_& c : cases)
    {
        // The vector has no null pointer after its last entry, unlike the argv of main, so the
        // count passed here is the only bound on the list.
        tarn::args args(static_cast<int>(c.argv.size()), c.argv.data());
        if (c.error == nullptr)
        {
            // With no option on the command line the count is 1.
            EXPECT_EQ(tarn::thread_option::read(args), c.threads);
            // Reading must consume both the option and its value, or a later check for leftover
            // arguments would trip over them. The program name alone counts as empty.
            EXPECT_TRUE(args.is_empty());
            continue;
        }
        try
        {
            tarn::thread_option::read(args);
            // ADD_FAILURE records the miss and carries on, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.error;
        }
        catch (const tarn::error& e)
        {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// The products are formed a run of columns at a time on the threads; the
// BLAS must give each cell the bits of the whole product, for every K and
// for widths that end inside a run.
TEST(threaded_model, products_by_runs_of_markers_are_the_same_whatever_the_run)
{
    // The passes form Q F and Q (1 - F) a run at a time, on whichever thread
    // (or process) holds the run: a cell's value must not depend on where
    // its run starts or how long it is.
    typedef tarn::basic_model_kernels<double> kernels;
    std::mt19937 rng(11);
    for (std::size_t k_size : {1u, 2u, 3u, 5u, 9u, 10u, 12u, 17u})
        for (std::size_t width : {1u, 7u, 255u, 256u, 257u, 1000u, 2053u})
        {
            const matrix q = random_matrix(5, k_size, rng);
            const matrix fa = random_matrix(k_size, width, rng);
            const matrix fb = random_matrix(k_size, width, rng);
            for (std::size_t i = 0; i < q.get_height(); ++i)
            {
                const double* qi = q.get_data() + i * k_size;
                // No run may be longer than kernels::block, the size of the two buffers below.
                for (std::size_t run : {std::size_t(1), std::size_t(3), std::size_t(64), kernels::block})
                {
                    double a[kernels::block];
                    double b[kernels::block];
                    for (std::size_t j0 = 0; j0 < width; j0 += run)
                    {
                        // The last run is cut to what is left: with width 257 and run 64 the runs
                        // start at 0, 64, 128, 192 and 256, and the last has a single column.
                        const std::size_t m = std::min(run, width - j0);
                        // Shifting the pointers by j0 while keeping the row stride at width
                        // selects the columns from j0 on: row k of the run starts at cell k *
                        // width + j0.
                        kernels::products(qi, k_size, fa.get_data() + j0, fb.get_data() + j0, width, m, a, b);
                        for (std::size_t c = 0; c < m; ++c)
                        {
                            // The reference computes the same cell alone, at its column in the
                            // full matrix, so any effect of the run's start or length on rounding
                            // shows as a differing bit.
                            ASSERT_TRUE(same_bits(kernels::product(qi, k_size, fa.get_data(), width, j0 + c), a[c]))
                                << "K=" << k_size << " J=" << width << " run=" << run;
                            ASSERT_TRUE(same_bits(kernels::product(qi, k_size, fb.get_data(), width, j0 + c), b[c]));
                        }
                    }
                }
            }
        }
}

TEST(threaded_model, blas_products_by_runs_of_columns_on_threads_are_the_whole_product)
{
    // mvgfit forms its product C^-1 RF by runs of markers on its threads,
    // all inside BLAS at once: each run must give the whole product's cells.
    std::mt19937 rng(11);
    // Width 9000 with runs of 4096 gives 4096, 4096 and 808 columns, so several calls can overlap
    // in time; for widths up to 256 a single run covers the matrix.
    for (std::size_t k_size : {1u, 2u, 3u, 5u, 9u, 10u, 12u, 17u})
        for (std::size_t width : {1u, 7u, 255u, 256u, 257u, 1000u, 9000u})
        {
            const matrix lhs = random_matrix(k_size, k_size, rng);
            const matrix rhs = random_matrix(k_size, width, rng);
            const matrix whole = matrix::multiply(lhs, rhs);
            for (std::size_t threads : thread_counts)
                for (std::size_t run : {std::size_t(256), std::size_t(4096)})
                {
                    tarn::thread_team team(threads);
                    matrix parts(k_size, width);
                    // The ranges do not overlap, so the threads write separate columns of parts
                    // without locks. The factor 0.0 makes BLAS ignore what parts held before, and
                    // the full width stays the row stride of both rhs and parts.
                    team.for_ranges(width, run, [&](std::size_t begin, std::size_t end, std::size_t) {
                        // As mvgfit's controller calls it for its runs.
                        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(k_size),
                                    static_cast<int>(end - begin), static_cast<int>(k_size), 1.0, lhs.get_data(),
                                    static_cast<int>(k_size), rhs.get_data() + begin, static_cast<int>(width), 0.0,
                                    parts.get_data() + begin, static_cast<int>(width));
                    });
                    ASSERT_TRUE(same_bits(whole, parts))
                        << "K=" << k_size << " J=" << width << " t=" << threads << " run=" << run;
                }
        }
}

TEST(threaded_model, log_likelihood_in_several_batches_matches_one_thread)
{
    // Likelihood genotypes have a term per cell; more cells than one batch
    // holds make the terms come in several batches, still added in order.
    std::mt19937 rng(14);
    const std::size_t width = 2000;
    // The division rounds down and loses less than one row per batch, so two batches lose under
    // two rows; the seven extra rows make up for that and leave more than two full batches of
    // cells.
    const std::size_t height = tarn::workspace::lle_batch_terms / width * 2 + 7;
    const state s = random_state(height, 3, width, rng);
    const tarn::basic_likelihood_genotype_matrix<double> lgm(s.g0, s.g1, s.g2);
    // The reference is the genotype matrix's own sum, computed without a workspace. Floating-point
    // addition is not associative, so the batched sum matches it bit for bit only if the terms are
    // added in the same order.
    const double one = lgm.compute_lle(s.q, s.f, s.fb);
    for (std::size_t threads : thread_counts)
    {
        tarn::workspace work(threads, 3);
        ASSERT_TRUE(same_bits(one, work.compute_lle(lgm, s.q, s.f, s.fb))) << threads;
    }
}

TEST(threaded_model, clamp_and_log_likelihood_match_one_thread)
{
    std::mt19937 rng(12);
    for (std::size_t k_size : {2u, 4u, 11u})
        for (std::size_t width : {3u, 300u, 1500u})
        {
            state s = random_state(41, k_size, width, rng);
            const tarn::basic_discrete_genotype_matrix<double> dgm(s.codes);
            const tarn::basic_likelihood_genotype_matrix<double> lgm(s.g0, s.g1, s.g2);
            for (std::size_t threads : thread_counts)
            {
                tarn::workspace work(threads, k_size);
                // The casts give both list entries one pointer type, which the braced list needs,
                // and send both genotype kinds through the same checks.
                for (const tarn::genotype_matrix* g : {static_cast<const tarn::genotype_matrix*>(&dgm),
                                                       static_cast<const tarn::genotype_matrix*>(&lgm)})
                {
                    const double one = g->compute_lle(s.q, s.f, s.fb);
                    const double many = work.compute_lle(*g, s.q, s.f, s.fb);
                    ASSERT_TRUE(same_bits(one, many)) << (g->as_dgm() ? "dgm" : "lgm") << " K=" << k_size
                                                      << " J=" << width << " t=" << threads;
                }
            }
            // The clamp is cellwise: any thread count gives the same cells.
            for (std::size_t threads : thread_counts)
            {
                // About half of the range from -0.5 to 1.5 lies outside [0.01, 0.99], so both
                // bounds and the untouched middle are exercised.
                matrix f = random_matrix(k_size, width, rng, -0.5, 1.5);
                // The clamp changes its matrix in place, so the one-thread run needs its own copy
                // of the unclamped cells.
                matrix f_one = f;
                matrix fb, fb_one;
                tarn::workspace(threads, k_size).clamp_and_complement(f, 0.01, 0.99, fb);
                tarn::workspace(1, k_size).clamp_and_complement(f_one, 0.01, 0.99, fb_one);
                ASSERT_TRUE(same_bits(f, f_one));
                ASSERT_TRUE(same_bits(fb, fb_one));
                for (std::size_t n = 0; n < f.get_length(); ++n)
                {
                    ASSERT_GE(f[n], 0.01);
                    ASSERT_LE(f[n], 0.99);
                    // The complement must be taken after clamping: a cell of 1.5 becomes 0.99 and
                    // its complement 1 - 0.99, not 1 - 1.5. Exact equality holds because both
                    // sides do the same subtraction.
                    ASSERT_EQ(fb[n], 1 - f[n]);
                }
            }
        }
}

// The sweeps hand each thread whole rows and whole runs of columns; a step
// that returns its derivatives shows that every subproblem saw exactly the
// one-thread gradient and Hessian and landed in its own place.
TEST(threaded_model, sweeps_give_every_row_and_column_its_one_thread_result)
{
    std::mt19937 rng(13);
    // Not a real update: the result need not stay on the simplex. It mixes the current value, the
    // gradient and the Hessian's first column into each output cell, so a change in one of them
    // can surface in the compared bits.
    const auto q_step = [](const matrix& v, const matrix& gradient, const matrix& hessian, const matrix*) {
        matrix next(v.get_height(), 1);
        for (std::size_t k = 0; k < v.get_height(); ++k)
            next[k] = v[k] + gradient[k] * 1e-3 + hessian(k, 0) * 1e-6;
        return next;
    };
    // Reads the Hessian's first row where q_step reads its first column; the result is likewise
    // not kept inside (0, 1).
    const auto f_step = [](const matrix& v, const matrix& gradient, const matrix& hessian) {
        matrix next(v.get_height(), 1);
        for (std::size_t k = 0; k < v.get_height(); ++k)
            next[k] = v[k] + gradient[k] * 1e-3 + hessian(0, k) * 1e-6;
        return next;
    };
    typedef tarn::basic_sweep<double> sweep;
    for (std::size_t k_size : {2u, 3u, 6u, 13u})
        for (std::size_t width : {5u, 256u, 700u})
        {
            const state s = random_state(23, k_size, width, rng);
            const tarn::basic_discrete_genotype_matrix<double> dgm(s.codes);
            const tarn::basic_likelihood_genotype_matrix<double> lgm(s.g0, s.g1, s.g2);
            for (const tarn::genotype_matrix* g : {static_cast<const tarn::genotype_matrix*>(&dgm),
                                                   static_cast<const tarn::genotype_matrix*>(&lgm)})
            {
                // Without a workspace argument the sweeps give the reference results. All sweeps
                // read the same s and return new matrices, so no run feeds the next.
                const matrix q1 = sweep::over_q_rows(*g, s.q, s.f, s.fb, nullptr, q_step);
                const matrix f1 = sweep::over_f_columns(*g, s.q, s.f, s.fb, f_step);
                for (std::size_t threads : thread_counts)
                {
                    // One workspace serves both sweeps in turn, so anything the Q sweep left
                    // behind in it must not alter the F sweep.
                    tarn::workspace work(threads, k_size);
                    const matrix qt = sweep::over_q_rows(*g, s.q, s.f, s.fb, nullptr, q_step, &work);
                    const matrix ft = sweep::over_f_columns(*g, s.q, s.f, s.fb, f_step, &work);
                    ASSERT_TRUE(same_bits(q1, qt)) << "K=" << k_size << " J=" << width << " t=" << threads;
                    ASSERT_TRUE(same_bits(f1, ft)) << "K=" << k_size << " J=" << width << " t=" << threads;
                }
            }
        }
}
