// The likelihood model checked against finite differences of the
// log-likelihood itself, and against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"

using tarn::char_matrix;
using tarn::matrix;

namespace
{
    /// Q, F and the products the model takes, kept consistent.
    struct state
    {
        matrix q, fa, fb;

        void update()
        {
            fb = fa;
            for (std::size_t n = 0; n < fb.get_length(); ++n)
                fb[n] = 1 - fa[n];
        }

        double lle(const tarn::genotype_matrix& g) const { return g.compute_lle(q, fa, fb); }
    };

    state random_state(std::size_t i_size, std::size_t k_size, std::size_t j_size, std::mt19937& rng)
    {
        std::uniform_real_distribution<double> unit(0.1, 0.9);
        state s;
        s.q = matrix(i_size, k_size);
        for (std::size_t i = 0; i < i_size; ++i)
        {
            double sum = 0;
            for (std::size_t k = 0; k < k_size; ++k)
                sum += s.q(i, k) = unit(rng);
            for (std::size_t k = 0; k < k_size; ++k)
                s.q(i, k) /= sum;
        }
        s.fa = matrix(k_size, j_size);
        for (std::size_t n = 0; n < s.fa.get_length(); ++n)
            s.fa[n] = unit(rng);
        s.update();
        return s;
    }

    std::unique_ptr<tarn::genotype_matrix> random_dgm(std::size_t i_size, std::size_t j_size, std::mt19937& rng)
    {
        // Codes other than 0, 1 and 2 are missing; mix in a few kinds of them.
        const char codes[] = {'0', '1', '2', '0', '1', '2', '3', 'x'};
        std::uniform_int_distribution<int> pick(0, 7);
        char_matrix g(i_size, j_size);
        for (std::size_t n = 0; n < g.get_length(); ++n)
            g[n] = codes[pick(rng)];
        return std::make_unique<tarn::basic_discrete_genotype_matrix<double>>(g);
    }

    std::unique_ptr<tarn::genotype_matrix> random_lgm(std::size_t i_size, std::size_t j_size, std::mt19937& rng)
    {
        std::uniform_real_distribution<double> unit(0.01, 1.0);
        matrix g0(i_size, j_size), g1(i_size, j_size), g2(i_size, j_size);
        for (std::size_t n = 0; n < g0.get_length(); ++n)
        {
            g0[n] = unit(rng);
            g1[n] = unit(rng);
            g2[n] = unit(rng);
        }
        return std::make_unique<tarn::basic_likelihood_genotype_matrix<double>>(g0, g1, g2);
    }

    /// Central differences of the log-likelihood and of the analytic gradient
    /// with respect to one cell of Q (row i) or of F (column j).
    void check_derivatives(const tarn::genotype_matrix& g, state s, bool wrt_q, std::size_t index)
    {
        const std::size_t k_size = s.q.get_width();
        matrix gradient(k_size, 1), hessian(k_size, k_size);
        // Stale values must be cleared by the call.
        gradient.fill(1e3);
        hessian.fill(-1e3);
        auto derive = [&](const state& at, matrix& grad, matrix& hess) {
            if (wrt_q)
                g.compute_derivatives_q(at.q, at.fa, at.fb, index, grad, hess);
            else
                g.compute_derivatives_f(at.q, at.fa, at.fb, index, grad, hess);
        };
        derive(s, gradient, hessian);
        const double h = 1e-5;
        for (std::size_t k = 0; k < k_size; ++k)
        {
            state plus = s, minus = s;
            double& up = wrt_q ? plus.q(index, k) : plus.fa(k, index);
            double& down = wrt_q ? minus.q(index, k) : minus.fa(k, index);
            up += h;
            down -= h;
            plus.update();
            minus.update();
            const double numeric = (plus.lle(g) - minus.lle(g)) / (2 * h);
            EXPECT_NEAR(gradient[k], numeric, 1e-5 * (1 + std::fabs(numeric))) << "k=" << k;

            matrix gp(k_size, 1), hp(k_size, k_size), gm(k_size, 1), hm(k_size, k_size);
            derive(plus, gp, hp);
            derive(minus, gm, hm);
            for (std::size_t l = 0; l < k_size; ++l)
            {
                const double second = (gp[l] - gm[l]) / (2 * h);
                EXPECT_NEAR(hessian(l, k), second, 1e-5 * (1 + std::fabs(second))) << "k=" << k << " l=" << l;
                EXPECT_EQ(hessian(l, k), hessian(k, l));
            }
        }
    }
}

TEST(likelihood_model, derivatives_match_finite_differences_for_both_kinds)
{
    std::mt19937 rng(20261217);
    for (std::size_t k_size : {1u, 2u, 4u})
    {
        const std::size_t i_size = 7, j_size = 9;
        state s = random_state(i_size, k_size, j_size, rng);
        const auto dgm = random_dgm(i_size, j_size, rng);
        const auto lgm = random_lgm(i_size, j_size, rng);
        for (const tarn::genotype_matrix* g : {dgm.get(), lgm.get()})
        {
            SCOPED_TRACE(std::string(g->as_dgm() ? "dgm" : "lgm") + " K=" + std::to_string(k_size));
            for (std::size_t i : {0u, 3u, 6u})
                check_derivatives(*g, s, true, i);
            for (std::size_t j : {0u, 4u, 8u})
                check_derivatives(*g, s, false, j);
        }
    }
}

TEST(likelihood_model, discrete_terms_by_hand)
{
    // One individual, K = 1: a = f and b = 1 - f at every marker.
    char_matrix codes(1, 4);
    codes[0] = '0';
    codes[1] = '1';
    codes[2] = '2';
    codes[3] = '3';
    tarn::basic_discrete_genotype_matrix<double> g(codes);
    state s;
    s.q = matrix(1, 1);
    s.q[0] = 1;
    s.fa = matrix(1, 4);
    const double f[] = {0.2, 0.3, 0.4, 0.5};
    for (int j = 0; j < 4; ++j)
        s.fa[j] = f[j];
    s.update();
    const double expected = 2 * std::log(0.8) + std::log(0.3 * 0.7) + 2 * std::log(0.4);
    EXPECT_DOUBLE_EQ(s.lle(g), expected);
}

TEST(likelihood_model, discrete_f_gradient_counts_alleles)
{
    // K = 1, q = 1: the F-gradient at a marker with c0 zeros, c1 ones and c2
    // twos is (c1 + 2 c2) / f - (2 c0 + c1) / (1 - f).
    std::istringstream text("6 1 0 0 1 2 2 2");
    char_matrix codes;
    codes.read(text);
    tarn::basic_discrete_genotype_matrix<double> g(codes);
    state s;
    s.q = matrix(6, 1);
    s.q.fill(1);
    s.fa = matrix(1, 1);
    s.fa[0] = 0.3;
    s.update();
    matrix gradient(1, 1), hessian(1, 1);
    g.compute_derivatives_f(s.q, s.fa, s.fb, 0, gradient, hessian);
    EXPECT_NEAR(gradient[0], (1 + 2 * 3) / 0.3 - (2 * 2 + 1) / 0.7, 1e-12);
}

TEST(likelihood_model, all_missing_contributes_nothing)
{
    char_matrix codes(3, 4);
    codes.fill('3');
    tarn::basic_discrete_genotype_matrix<double> g(codes);
    std::mt19937 rng(3);
    state s = random_state(3, 2, 4, rng);
    EXPECT_EQ(s.lle(g), 0.0);
    matrix gradient(2, 1), hessian(2, 2);
    gradient.fill(5);
    hessian.fill(5);
    g.compute_derivatives_q(s.q, s.fa, s.fb, 1, gradient, hessian);
    for (std::size_t n = 0; n < 4; ++n)
        EXPECT_EQ(hessian[n], 0.0);
    g.compute_derivatives_f(s.q, s.fa, s.fb, 2, gradient, hessian);
    EXPECT_EQ(gradient[0], 0.0);
    EXPECT_EQ(gradient[1], 0.0);
}

TEST(likelihood_model, likelihood_kind_sums_log_of_weighted_probabilities)
{
    matrix g0(1, 2), g1(1, 2), g2(1, 2);
    g0[0] = 0.1, g1[0] = 0.3, g2[0] = 0.5;
    g0[1] = 1.0, g1[1] = 1.0, g2[1] = 1.0;
    tarn::basic_likelihood_genotype_matrix<double> g(g0, g1, g2);
    state s;
    s.q = matrix(1, 1);
    s.q[0] = 1;
    s.fa = matrix(1, 2);
    s.fa[0] = 0.25;
    s.fa[1] = 0.6;
    s.update();
    const double p0 = 0.5 * 0.25 * 0.25 + 0.1 * 0.75 * 0.75 + 2 * 0.3 * 0.25 * 0.75;
    // Equal likelihoods carry no information: P = (a + b)^2 = 1.
    EXPECT_NEAR(s.lle(g), std::log(p0), 1e-15);
}

TEST(likelihood_model, discrete_mean_frequency)
{
    // Markers: all '2'; all '0'; half missing, the rest '0'; mixed.
    std::istringstream text("4 4\n2000\n2000\n20x1\n2032\n");
    char_matrix codes;
    codes.read(text);
    tarn::basic_discrete_genotype_matrix<double> g(codes);
    const double e = 1e-6;
    const matrix mu = g.create_mu(e);
    ASSERT_EQ(mu.get_height(), 4u);
    ASSERT_EQ(mu.get_width(), 1u);
    EXPECT_EQ(mu[0], e);
    EXPECT_EQ(mu[1], 1 - e);
    EXPECT_EQ(mu[2], 0.5);
    EXPECT_EQ(mu[3], (2.0 * 2 + 1) / 8);
}

TEST(likelihood_model, likelihood_mean_frequency)
{
    // Equal likelihoods stay at 0.5; certain calls converge on the count.
    matrix g0(4, 2), g1(4, 2), g2(4, 2);
    for (std::size_t i = 0; i < 4; ++i)
    {
        g0(i, 0) = g1(i, 0) = g2(i, 0) = 0.3;
        // Marker 1: three individuals sure of two copies, one sure of none.
        g0(i, 1) = i == 3 ? 1.0 : 0.0;
        g1(i, 1) = 0.0;
        g2(i, 1) = i == 3 ? 0.0 : 1.0;
    }
    tarn::basic_likelihood_genotype_matrix<double> g(g0, g1, g2);
    const matrix mu = g.create_mu(1e-6);
    EXPECT_EQ(mu[0], 0.5);
    EXPECT_NEAR(mu[1], 0.75, 1e-12);
}

// An individual whose three likelihoods are all zero at a marker makes the
// fixed-point mean 0 / 0; the bound must still hold, as for any mean not
// above epsilon (found by fuzzing: mu came out NaN, and with it every
// Gaussian term of mvgfit and the centre of the random F).
TEST(likelihood_model, likelihood_mean_frequency_stays_bounded_when_a_marker_has_no_likelihood)
{
    const struct
    {
        const char* what;
        double l0, l1, l2;
    } cases[] = {
        {"all zero", 0.0, 0.0, 0.0},
        {"zero where x is 0.5 weighs them", 1.0, -1.0, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        matrix g0(2, 2), g1(2, 2), g2(2, 2);
        g0.fill(0.2);
        g1.fill(0.5);
        g2.fill(0.3);
        g0(0, 1) = c.l0;
        g1(0, 1) = c.l1;
        g2(0, 1) = c.l2;
        tarn::basic_likelihood_genotype_matrix<double> g(g0, g1, g2);
        const double epsilon = 0.01;
        const matrix mu = g.create_mu(epsilon);
        EXPECT_FALSE(std::isnan(mu[0]));
        EXPECT_EQ(epsilon, mu[1]);
    }
}
