// The likelihood passes are blocked and vectorised for speed, yet every
// printed number depends on their exact bits. These tests hold them to plain
// per-cell loops written the obvious way (one cell after another, the same
// expressions), bit for bit, on random states with missing codes, every K
// from 1 past the unrolled kernels, and sizes around the run length.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/tuning.hpp"

using tarn::char_matrix;
using tarn::matrix;

namespace
{
    /// q fa written the obvious way: each cell summed over k from zero.
    matrix plain_product(const matrix& q, const matrix& f)
    {
        matrix out(q.get_height(), f.get_width());
        for (std::size_t i = 0; i < q.get_height(); ++i)
            for (std::size_t j = 0; j < f.get_width(); ++j)
            {
                // Floating-point addition is not associative, so starting from zero and adding in
                // rising k is part of the expected result. Another order could change the last
                // bits of qfa and qfb, and with them the derivatives the references compute.
                double sum = 0;
                for (std::size_t k = 0; k < q.get_width(); ++k)
                    sum += q(i, k) * f(k, j);
                out(i, j) = sum;
            }
        return out;
    }

    struct state
    {
        matrix q, fa, fb;
        // The products as the references use them.
        matrix qfa, qfb;
    };

    // Draws come from the caller's generator in a fixed order, q first and then fa, so an extra
    // draw here changes the data of the shapes that follow. The values stay clear of zero, which
    // keeps the logs and divisions in the references finite.
    state random_state(std::size_t i_size, std::size_t k_size, std::size_t j_size, std::mt19937& rng)
    {
        std::uniform_real_distribution<double> unit(1e-3, 1.0);
        state s;
        s.q = matrix(i_size, k_size);
        for (std::size_t i = 0; i < i_size; ++i)
        {
            double sum = 0;
            // The inner assignment stores the raw draw and passes its value on to sum. The next
            // loop divides by that sum, so draws of 0.2 and 0.6 become 0.25 and 0.75 and the row
            // adds to one up to rounding.
            for (std::size_t k = 0; k < k_size; ++k)
                sum += s.q(i, k) = unit(rng);
            for (std::size_t k = 0; k < k_size; ++k)
                s.q(i, k) /= sum;
        }
        s.fa = matrix(k_size, j_size);
        s.fb = matrix(k_size, j_size);
        for (std::size_t n = 0; n < s.fa.get_length(); ++n)
        {
            // A draw in [0.001, 1) lands between about 0.002 and 0.999, so fa and its complement
            // fb both stay above zero, and so do their products with q.
            s.fa[n] = unit(rng) * 0.998 + 1e-3;
            s.fb[n] = 1 - s.fa[n];
        }
        // The products must be formed after q is normalised and both frequency matrices are
        // filled, because the derivative references read them instead of summing again.
        s.qfa = plain_product(s.q, s.fa);
        s.qfb = plain_product(s.q, s.fb);
        return s;
    }

    // Nine of the fourteen entries are real calls and five are missing, so about a third of the
    // cells must be skipped, and the skipped cells fall at irregular places.
    char_matrix random_codes(std::size_t i_size, std::size_t j_size, std::mt19937& rng)
    {
        // Every kind of missing code: '3', other characters, and bytes
        // outside ASCII on both sides of '0'.
        const char codes[] = {'0', '1', '2', '0', '1', '2', '0', '1', '2', '3', 'x', '/', '\xff', '\x80'};
        // The distribution includes both its ends. A char has size one, so sizeof gives the number
        // of entries, and the largest index drawn is 13.
        std::uniform_int_distribution<int> pick(0, sizeof codes - 1);
        char_matrix g(i_size, j_size);
        for (std::size_t n = 0; n < g.get_length(); ++n)
            g[n] = codes[pick(rng)];
        return g;
    }

    // Turns a character into the allele count 0, 1 or 2, or -1 for a missing call. The bytes
    // outside ASCII come out as missing whether char is signed or not: '\xff' is -1 or 255, and
    // both lie outside '0' to '2'.
    int code(char c)
    {
        return (c >= '0' && c <= '2') ? c - '0' : -1;
    }

    // ---- Plain per-cell references -------------------------------------

    double reference_lle_dgm(const char_matrix& g, const state& s)
    {
        const std::size_t k_size = s.q.get_width();
        double total = 0;
        for (std::size_t i = 0; i < g.get_height(); ++i)
        {
            // Each individual has its own subtotal, which is added to the total once the row is
            // done. That grouping is part of the expected bits, since one running sum over the
            // cells could round differently.
            double sum = 0;
            for (std::size_t j = 0; j < g.get_width(); ++j)
            {
                const int x = code(g(i, j));
                if (x < 0)
                    continue;
                // These products are summed again here from q, fa and fb, so this reference does
                // not read qfa and qfb.
                double a = 0;
                double b = 0;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    a += s.q(i, k) * s.fa(k, j);
                    b += s.q(i, k) * s.fb(k, j);
                }
                // With a = 0.25 and b = 0.75, call 0 adds 2 log 0.75, call 1 adds log 0.1875 and
                // call 2 adds 2 log 0.25. The constant factor 2 of a heterozygote is left out.
                // Call 1 takes one log of the product, which can round differently from the sum of
                // two logs.
                if (x == 0)
                    sum += 2 * std::log(b);
                else if (x == 1)
                    sum += std::log(a * b);
                else
                    sum += 2 * std::log(a);
            }
            total += sum;
        }
        return total;
    }

    // First and second derivatives of the log-likelihood with respect to row i of q, summed over
    // the markers. A missing call contributes to neither. Both outputs are cleared first, so one
    // pair of matrices can be reused between calls.
    void reference_q_dgm(const char_matrix& g, const state& s, std::size_t i, matrix& grad, matrix& hess)
    {
        const std::size_t k_size = s.fa.get_height();
        grad.fill(0);
        hess.fill(0);
        for (std::size_t j = 0; j < g.get_width(); ++j)
        {
            const int x = code(g(i, j));
            if (x < 0)
                continue;
            const double a = s.qfa(i, j);
            const double b = s.qfb(i, j);
            // These are the factors of fa and fb in the gradient and, with squared divisors, in
            // the Hessian. For x = 1, a = 0.25 and b = 0.75 they are ca = 4, cb = 1.333, ha = 16
            // and hb = 1.778.
            const double ca = x / a;
            const double cb = (2 - x) / b;
            const double ha = x / (a * a);
            const double hb = (2 - x) / (b * b);
            for (std::size_t k = 0; k < k_size; ++k)
            {
                grad[k] += ca * s.fa(k, j) + cb * s.fb(k, j);
                const double wa = ha * s.fa(k, j);
                const double wb = hb * s.fb(k, j);
                for (std::size_t l = 0; l <= k; ++l)
                    hess(k, l) -= wa * s.fa(l, j) + wb * s.fb(l, j);
            }
        }
        // Only the cells with l <= k were accumulated. Copying them across makes the two triangles
        // equal to the bit, which computing the upper one separately would not ensure.
        for (std::size_t k = 0; k < k_size; ++k)
            for (std::size_t l = 0; l < k; ++l)
                hess(l, k) = hess(k, l);
    }

    // The same for column j of F, summed over the individuals. Since fb is 1 - fa, raising a
    // frequency raises a and lowers b by the same amount, so one scalar pair per cell is enough
    // and q supplies the rest.
    void reference_f_dgm(const char_matrix& g, const state& s, std::size_t j, matrix& grad, matrix& hess)
    {
        const std::size_t k_size = s.q.get_width();
        grad.fill(0);
        hess.fill(0);
        for (std::size_t i = 0; i < g.get_height(); ++i)
        {
            const int x = code(g(i, j));
            if (x < 0)
                continue;
            const double a = s.qfa(i, j);
            const double b = s.qfb(i, j);
            // The minus sign comes from b falling as a rises. For x = 1, a = 0.25 and b = 0.75,
            // first is 4 - 1.333 = 2.667 and second is 16 + 1.778 = 17.78; the sign of second is
            // applied when w is formed.
            const double first = x / a - (2 - x) / b;
            const double second = x / (a * a) + (2 - x) / (b * b);
            for (std::size_t k = 0; k < k_size; ++k)
            {
                grad[k] += s.q(i, k) * first;
                const double w = s.q(i, k) * -second;
                for (std::size_t l = 0; l <= k; ++l)
                    hess(k, l) += w * s.q(i, l);
            }
        }
        for (std::size_t k = 0; k < k_size; ++k)
            for (std::size_t l = 0; l < k; ++l)
                hess(l, k) = hess(k, l);
    }

    // Likelihood of one cell, weighting the three genotype likelihoods by a squared, b squared and
    // 2ab. With all three equal to 1, a = 0.25 and b = 0.75 it gives 0.0625 + 0.5625 + 0.375 = 1.
    // The order of the terms affects the rounding and so belongs to the reference.
    double probability(double l0, double l1, double l2, double a, double b)
    {
        return l2 * a * a + l0 * b * b + 2 * l1 * a * b;
    }

    // Derivatives of the sum of log p over row i of q. Here p mixes a and b, so unlike the
    // discrete case the Hessian has a cross term between fa and fb.
    void reference_q_lgm(const matrix& g0, const matrix& g1, const matrix& g2, const state& s, std::size_t i,
                         matrix& grad, matrix& hess)
    {
        const std::size_t k_size = s.fa.get_height();
        grad.fill(0);
        hess.fill(0);
        for (std::size_t j = 0; j < g0.get_width(); ++j)
        {
            const double l0 = g0(i, j), l1 = g1(i, j), l2 = g2(i, j);
            const double a = s.qfa(i, j), b = s.qfb(i, j);
            const double p = probability(l0, l1, l2, a, b);
            // ca and cb are the slopes of p in a and in b. The three weights below are second
            // derivatives of log p: the curvature of p less the product of two slopes over p, all
            // divided by p.
            const double ca = 2 * (l2 * a + l1 * b);
            const double cb = 2 * (l0 * b + l1 * a);
            const double ga = ca / p;
            const double gb = cb / p;
            const double waa = (2 * l2 - ca * ca / p) / p;
            const double wbb = (2 * l0 - cb * cb / p) / p;
            const double wab = (2 * l1 - ca * cb / p) / p;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const double fak = s.fa(k, j), fbk = s.fb(k, j);
                grad[k] += ga * fak + gb * fbk;
                // The cross weight is split so that xa gathers what multiplies fa(l, j) and xb
                // what multiplies fb(l, j). The inner loop then needs two products per cell
                // instead of four.
                const double xa = waa * fak + wab * fbk;
                const double xb = wbb * fbk + wab * fak;
                for (std::size_t l = 0; l <= k; ++l)
                    hess(k, l) += xa * s.fa(l, j) + xb * s.fb(l, j);
            }
        }
        for (std::size_t k = 0; k < k_size; ++k)
            for (std::size_t l = 0; l < k; ++l)
                hess(l, k) = hess(k, l);
    }

    void reference_f_lgm(const matrix& g0, const matrix& g1, const matrix& g2, const state& s, std::size_t j,
                         matrix& grad, matrix& hess)
    {
        const std::size_t k_size = s.q.get_width();
        grad.fill(0);
        hess.fill(0);
        for (std::size_t i = 0; i < g0.get_height(); ++i)
        {
            const double l0 = g0(i, j), l1 = g1(i, j), l2 = g2(i, j);
            const double a = s.qfa(i, j), b = s.qfb(i, j);
            const double p = probability(l0, l1, l2, a, b);
            // d is the slope of p when a rises and b falls together, and e is its curvature less d
            // squared over p. With l1 = 1, l0 = l2 = 0, a = 0.25 and b = 0.75: p = 0.375, d = 1,
            // first = 2.667 and second = -17.78, the values the discrete reference gives for a
            // certain heterozygote.
            const double d = 2 * (l2 * a - l0 * b + l1 * b - l1 * a);
            const double e = 2 * (l2 + l0 - 2 * l1) - d * d / p;
            const double first = d / p;
            const double second = e / p;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                grad[k] += s.q(i, k) * first;
                const double w = s.q(i, k) * second;
                for (std::size_t l = 0; l <= k; ++l)
                    hess(k, l) += w * s.q(i, l);
            }
        }
        for (std::size_t k = 0; k < k_size; ++k)
            for (std::size_t l = 0; l < k; ++l)
                hess(l, k) = hess(k, l);
    }

    // One running sum in linear index order, without the subtotals per individual of the discrete
    // reference. The five matrices have the same shape, so index n names the same cell in each.
    double reference_lle_lgm(const matrix& g0, const matrix& g1, const matrix& g2, const state& s)
    {
        double sum = 0;
        for (std::size_t n = 0; n < g0.get_length(); ++n)
            sum += std::log(probability(g0[n], g1[n], g2[n], s.qfa[n], s.qfb[n]));
        return sum;
    }

    // ---- Bitwise comparison ----------------------------------------------

    std::uint64_t bits(double x)
    {
        // Comparing the bytes as an integer is stricter than comparing doubles: 0.0 and -0.0
        // differ, while a NaN equals another with the same pattern. Copying with memcpy avoids the
        // undefined behaviour of reading a double through an integer pointer.
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }

    void expect_same_bits(const matrix& expected, const matrix& actual, const std::string& what)
    {
        // The shapes are checked first so that the loop cannot read past the end of actual. A
        // failed ASSERT leaves only this helper, so the calling test carries on with its next
        // comparison.
        ASSERT_EQ(expected.get_height(), actual.get_height()) << what;
        ASSERT_EQ(expected.get_width(), actual.get_width()) << what;
        for (std::size_t n = 0; n < expected.get_length(); ++n)
            ASSERT_EQ(bits(expected[n]), bits(actual[n]))
                << what << " cell " << n << ": " << expected[n] << " vs " << actual[n];
    }

    /// The derivatives of a whole run of F columns, column c copied out.
    void range_column(const matrix& gradients, const matrix& hessians, std::size_t k_size, std::size_t c,
                      matrix& grad, matrix& hess)
    {
        // The outputs are passed as raw pointers, so grad must already hold K cells and hess K x
        // K. The width of gradients is passed as the distance between rows, so it must be the
        // width the kernel really produced.
        tarn::basic_model_kernels<double>::extract_column(gradients.get_data(), hessians.get_data(), k_size,
                                                          gradients.get_width(), c, grad.get_data(),
                                                          hess.get_data());
    }

    struct shape
    {
        std::size_t individuals, markers, components;
    };

    /// K from 1 past the unrolled kernels; widths below, at and around the
    /// run length; single rows and columns.
    std::vector<shape> shapes()
    {
        // The sizes follow the tuning constant, so the edges tested move with it when it is
        // changed.
        const std::size_t b = tarn::tuning::model_block;
        std::vector<shape> list;
        // A width of 2b + 3 gives two full runs and a tail of three. Going two past max_unrolled
        // also reaches the kernel that serves larger K.
        for (std::size_t k = 1; k <= tarn::basic_model_kernels<double>::max_unrolled + 2; ++k)
            list.push_back({7, 2 * b + 3, k});
        for (std::size_t j : {std::size_t(1), std::size_t(2), b - 1, b, b + 1, 3 * b})
            list.push_back({5, j, 3});
        list.push_back({1, 40, 4});
        list.push_back({3, 1, 2});
        // The calls are held four to a byte per marker: heights filling the
        // last byte exactly, and one past it.
        list.push_back({8, b + 1, 3});
        list.push_back({9, 2 * b + 3, 5});
        return list;
    }
}

TEST(model_kernels, discrete_passes_match_plain_loops_bit_for_bit)
{
    // A fixed seed gives the same inputs on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(11);
    for (const shape& sh : shapes())
    {
        SCOPED_TRACE("I=" + std::to_string(sh.individuals) + " J=" + std::to_string(sh.markers) +
                     " K=" + std::to_string(sh.components));
        const state s = random_state(sh.individuals, sh.components, sh.markers, rng);
        const char_matrix codes = random_codes(sh.individuals, sh.markers, rng);
        const tarn::basic_discrete_genotype_matrix<double> g(codes);
        const std::size_t k = sh.components;

        const double lle = g.compute_lle(s.q, s.fa, s.fb);
        EXPECT_EQ(bits(reference_lle_dgm(codes, s)), bits(lle));

        matrix grad(k, 1), hess(k, k), want_grad(k, 1), want_hess(k, k);
        for (std::size_t i = 0; i < sh.individuals; ++i)
        {
            grad.fill(7); // stale values must be cleared
            hess.fill(7);
            g.compute_derivatives_q(s.q, s.fa, s.fb, i, grad, hess);
            reference_q_dgm(codes, s, i, want_grad, want_hess);
            expect_same_bits(want_grad, grad, "Q gradient");
            expect_same_bits(want_hess, hess, "Q Hessian");
        }
        // The rows that share their calls' bytes, formed side by side (the
        // last group short when the height is not a multiple of four).
        matrix gradients(1, 1), hessians(1, 1);
        // The outputs start as 1 x 1 and then keep the size left by the last group, so the call
        // has to size them and clear the sevens itself. A short last group must give exactly n
        // usable columns.
        for (std::size_t i0 = 0; i0 < sh.individuals; i0 += g.row_group)
        {
            const std::size_t n = std::min(g.row_group, sh.individuals - i0);
            gradients.fill(7);
            hessians.fill(7);
            g.compute_derivatives_q_rows(s.q, s.fa, s.fb, i0, n, gradients, hessians);
            for (std::size_t r = 0; r < n; ++r)
            {
                reference_q_dgm(codes, s, i0 + r, want_grad, want_hess);
                // Column r of the group holds the derivatives of individual i0 + r, in the same
                // layout as a run of F columns, which is why the same helper can read it.
                range_column(gradients, hessians, k, r, grad, hess);
                expect_same_bits(want_grad, grad, "grouped Q gradient");
                expect_same_bits(want_hess, hess, "grouped Q Hessian");
            }
        }
        for (std::size_t j = 0; j < sh.markers; ++j)
        {
            // No fill is needed here: grad and hess still hold the values of the previous
            // comparison, so a kernel that failed to clear them would be caught.
            g.compute_derivatives_f(s.q, s.fa, s.fb, j, grad, hess);
            reference_f_dgm(codes, s, j, want_grad, want_hess);
            expect_same_bits(want_grad, grad, "F gradient");
            expect_same_bits(want_hess, hess, "F Hessian");
        }
    }
}

TEST(model_kernels, likelihood_passes_match_plain_loops_bit_for_bit)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const shape& sh : shapes())
    {
        SCOPED_TRACE("I=" + std::to_string(sh.individuals) + " J=" + std::to_string(sh.markers) +
                     " K=" + std::to_string(sh.components));
        const state s = random_state(sh.individuals, sh.components, sh.markers, rng);
        matrix g0(sh.individuals, sh.markers), g1(sh.individuals, sh.markers), g2(sh.individuals, sh.markers);
        for (std::size_t n = 0; n < g0.get_length(); ++n)
        {
            // The three likelihoods are drawn independently and need not add to one. The offset on
            // g2 keeps it above zero, and since a is positive too, p is positive and its log and
            // reciprocal are finite.
            g0[n] = unit(rng);
            g1[n] = unit(rng);
            g2[n] = unit(rng) + 1e-3;
        }
        const tarn::basic_likelihood_genotype_matrix<double> g(g0, g1, g2);
        const std::size_t k = sh.components;

        EXPECT_EQ(bits(reference_lle_lgm(g0, g1, g2, s)), bits(g.compute_lle(s.q, s.fa, s.fb)));

        matrix grad(k, 1), hess(k, k), want_grad(k, 1), want_hess(k, k);
        for (std::size_t i = 0; i < sh.individuals; ++i)
        {
            grad.fill(7);
            hess.fill(7);
            g.compute_derivatives_q(s.q, s.fa, s.fb, i, grad, hess);
            reference_q_lgm(g0, g1, g2, s, i, want_grad, want_hess);
            expect_same_bits(want_grad, grad, "Q gradient");
            expect_same_bits(want_hess, hess, "Q Hessian");
        }
        for (std::size_t j = 0; j < sh.markers; ++j)
        {
            g.compute_derivatives_f(s.q, s.fa, s.fb, j, grad, hess);
            reference_f_lgm(g0, g1, g2, s, j, want_grad, want_hess);
            expect_same_bits(want_grad, grad, "F gradient");
            expect_same_bits(want_hess, hess, "F Hessian");
        }
    }
}

// The expected values come from the single-column calls, which the two tests above hold to the
// plain loops. Agreement here therefore ties the runs to those loops as well.
TEST(model_kernels, column_runs_match_single_columns_bit_for_bit)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const shape& sh : shapes())
    {
        SCOPED_TRACE("I=" + std::to_string(sh.individuals) + " J=" + std::to_string(sh.markers) +
                     " K=" + std::to_string(sh.components));
        const state s = random_state(sh.individuals, sh.components, sh.markers, rng);
        const tarn::basic_discrete_genotype_matrix<double> dgm(random_codes(sh.individuals, sh.markers, rng));
        matrix g0(sh.individuals, sh.markers), g1(sh.individuals, sh.markers), g2(sh.individuals, sh.markers);
        for (std::size_t n = 0; n < g0.get_length(); ++n)
        {
            g0[n] = unit(rng);
            g1[n] = unit(rng);
            g2[n] = unit(rng) + 1e-3;
        }
        const tarn::basic_likelihood_genotype_matrix<double> lgm(g0, g1, g2);
        const std::size_t k = sh.components;
        // Both kinds of data are used through their common base, so a single loop checks the run
        // interface of each.
        const tarn::genotype_matrix* kinds[] = {&dgm, &lgm};
        for (const tarn::genotype_matrix* g : kinds)
        {
            // Runs of several lengths, starting anywhere, reusing the outputs.
            matrix gradients, hessians;
            matrix grad(k, 1), hess(k, k), want_grad(k, 1), want_hess(k, k);
            std::uniform_int_distribution<std::size_t> length(1, 2 * tarn::tuning::model_block + 5);
            for (std::size_t j0 = 0; j0 < sh.markers;)
            {
                // The length is at least one, so j0 moves forward and the loop ends, and the last
                // run is cut at the final marker. Lengths reach past two blocks, so runs can be
                // shorter than, equal to or longer than a block.
                const std::size_t j1 = std::min(sh.markers, j0 + length(rng));
                g->compute_derivatives_f_range(s.q, s.fa, s.fb, j0, j1, gradients, hessians);
                // Gradients take one column per marker with K rows, and Hessians one column per
                // marker with K x K rows. The matrices begin empty and are reused with differing
                // lengths, so each call must resize them.
                ASSERT_EQ(k, gradients.get_height());
                ASSERT_EQ(j1 - j0, gradients.get_width());
                ASSERT_EQ(k * k, hessians.get_height());
                for (std::size_t j = j0; j < j1; ++j)
                {
                    g->compute_derivatives_f(s.q, s.fa, s.fb, j, want_grad, want_hess);
                    range_column(gradients, hessians, k, j - j0, grad, hess);
                    expect_same_bits(want_grad, grad, "run gradient");
                    expect_same_bits(want_hess, hess, "run Hessian");
                }
                j0 = j1;
            }
        }
    }
}

TEST(model_kernels, missing_cells_leave_no_trace_even_when_their_products_are_not_finite)
{
    // A missing cell's a and b are never used: make them zero (so that its
    // coefficients divide by zero) at markers where every call is missing,
    // and compare with the same calls at finite products.
    std::mt19937 rng(14);
    state s = random_state(4, 3, 300, rng);
    char_matrix codes = random_codes(4, 300, rng);
    // The copy is taken before the frequencies are zeroed, so s keeps finite products for the
    // references. The copy's own qfa and qfb are not updated, and the test does not use them.
    state poisoned = s;
    for (const std::size_t j :
         {std::size_t(0), std::size_t(5), std::size_t(77), std::size_t(255), std::size_t(256), std::size_t(299)})
        for (std::size_t i = 0; i < 4; ++i)
        {
            // A marker's frequencies are shared by its four individuals, so the whole marker has
            // to be missing before fa and fb may be zeroed. Otherwise a real call would meet a
            // zero product as well.
            codes(i, j) = '3';
            for (std::size_t k = 0; k < 3; ++k)
            {
                poisoned.fa(k, j) = 0.0;
                poisoned.fb(k, j) = 0.0;
            }
        }
    const tarn::basic_discrete_genotype_matrix<double> g(codes);
    matrix grad(3, 1), hess(3, 3), want_grad(3, 1), want_hess(3, 3);
    matrix gradients, hessians;
    g.compute_derivatives_q_rows(poisoned.q, poisoned.fa, poisoned.fb, 0, 4, gradients, hessians);
    for (std::size_t i = 0; i < 4; ++i)
    {
        // The expected values use the untouched s. They may be compared with results from the
        // poisoned state because the two states differ only at markers the reference skips.
        reference_q_dgm(codes, s, i, want_grad, want_hess);
        g.compute_derivatives_q(poisoned.q, poisoned.fa, poisoned.fb, i, grad, hess);
        expect_same_bits(want_grad, grad, "Q gradient");
        expect_same_bits(want_hess, hess, "Q Hessian");
        range_column(gradients, hessians, 3, i, grad, hess);
        expect_same_bits(want_grad, grad, "grouped Q gradient");
        expect_same_bits(want_hess, hess, "grouped Q Hessian");
    }
    EXPECT_EQ(bits(reference_lle_dgm(codes, s)), bits(g.compute_lle(poisoned.q, poisoned.fa, poisoned.fb)));
    // One call covers all 300 markers, so the zeroed ones share runs with ordinary markers, and a
    // NaN that spread to a neighbouring column would show.
    g.compute_derivatives_f_range(poisoned.q, poisoned.fa, poisoned.fb, 0, 300, gradients, hessians);
    for (std::size_t j = 0; j < 300; ++j)
    {
        // At a zeroed marker the reference skips all four cells and leaves the zeros from its
        // fill. The comparison is on bits, so the kernel must return positive zero there; neither
        // NaN nor -0.0 passes.
        reference_f_dgm(codes, s, j, want_grad, want_hess);
        range_column(gradients, hessians, 3, j, grad, hess);
        expect_same_bits(want_grad, grad, "run gradient");
        expect_same_bits(want_hess, hess, "run Hessian");
    }
}
