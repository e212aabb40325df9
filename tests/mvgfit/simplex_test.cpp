// The Nelder-Mead simplex on its own: coefficients, the initial simplex, the
// acceptance rules of one iteration, the run loop's exit conditions and its
// convergence measure, and minimisation of functions with known minima.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mvgfit/simplex.hpp"

namespace
{
    typedef tarn::basic_simplex<double> simplex;
    typedef simplex::operation operation;
    typedef simplex::exit_condition exit_condition;

    const double worst = std::numeric_limits<double>::max();
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    const double no_limit = not_a_number; // for the time and epsilon limits of run
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    void expect_sorted(const simplex& s)
    {
        const auto& v = s.get_vertices();
        ASSERT_EQ(v.size(), s.get_size() + 1);
        for (std::size_t i = 1; i < v.size(); ++i)
        {
            if (std::isnan(v[i]->value))
                continue;
            EXPECT_FALSE(v[i]->value < v[i - 1]->value) << "vertex " << i << " sorts before " << i - 1;
        }
    }

    /// An objective given as a table of points, counting its calls; a point
    /// missing from the table is a test failure.
    struct table_objective
    {
        std::map<std::vector<double>, double> values;
        std::vector<std::vector<double>> calls;

        double operator()(const std::vector<double>& p)
        {
            calls.push_back(p);
            const auto it = values.find(p);
            if (it == values.end())
            {
                std::string text;
                for (double x : p)
                    text += std::to_string(x) + " ";
                ADD_FAILURE() << "objective called at an unexpected point " << text;
                return not_a_number;
            }
            return it->second;
        }
    };

    struct log_record
    {
        std::vector<simplex::log_args> calls;
    };

    void record_log(const simplex::log_args& args)
    {
        static_cast<log_record*>(args.arg)->calls.push_back(args);
    }

    std::vector<double> best_point(const simplex& s)
    {
        return s.get_vertices().front()->point;
    }
}

TEST(simplex_options, coefficients_adapt_to_the_dimension)
{
    struct expected
    {
        std::size_t n;
        double chi, gamma, rho, sigma;
    };
    const std::vector<expected> cases = {
        {0, 2.0, 0.5, 1.0, 0.5},
        {1, 2.0, 0.5, 1.0, 0.5},
        {2, 2.0, 0.5, 1.0, 0.5},
        {3, 1.0 + 2.0 / 3.0, 0.75 - 1.0 / 6.0, 1.0, 1.0 - 1.0 / 3.0},
        {4, 1.5, 0.625, 1.0, 0.75},
        {10, 1.2, 0.7, 1.0, 0.9},
    };
    for (const expected& e : cases)
    {
        SCOPED_TRACE("n = " + std::to_string(e.n));
        const simplex::options opts(std::vector<double>(e.n, 0.25));
        EXPECT_EQ(opts.initial_vertex, std::vector<double>(e.n, 0.25));
        EXPECT_DOUBLE_EQ(opts.chi, e.chi);
        EXPECT_DOUBLE_EQ(opts.gamma, e.gamma);
        EXPECT_EQ(opts.rho, e.rho);
        EXPECT_DOUBLE_EQ(opts.sigma, e.sigma);
        EXPECT_EQ(opts.unit, 1.0);
    }
}

TEST(simplex_construction, evaluates_each_vertex_in_index_order_then_sorts)
{
    table_objective f;
    f.values = {{{5.0, 7.0}, 3.0}, {{6.0, 7.0}, 1.0}, {{5.0, 8.0}, 2.0}};
    const simplex s(f, simplex::options({5.0, 7.0}));
    const std::vector<std::vector<double>> order = {{5.0, 7.0}, {6.0, 7.0}, {5.0, 8.0}};
    EXPECT_EQ(f.calls, order);
    const auto& v = s.get_vertices();
    EXPECT_EQ(v[0]->point, (std::vector<double>{6.0, 7.0}));
    EXPECT_EQ(v[1]->point, (std::vector<double>{5.0, 8.0}));
    EXPECT_EQ(v[2]->point, (std::vector<double>{5.0, 7.0}));
    EXPECT_EQ(v[0]->value, 1.0);
    EXPECT_EQ(v[2]->value, 3.0);
}

TEST(simplex_construction, vertex_adds_the_unit_to_one_coordinate)
{
    simplex::options opts({1.0, 2.0, 3.0});
    opts.unit = 0.5;
    EXPECT_EQ(simplex::vertex(opts, 0).point, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(simplex::vertex(opts, 1).point, (std::vector<double>{1.5, 2.0, 3.0}));
    EXPECT_EQ(simplex::vertex(opts, 3).point, (std::vector<double>{1.0, 2.0, 3.5}));
    EXPECT_EQ(simplex::vertex(opts, 2).value, 0.0);
}

TEST(simplex_construction, an_empty_starting_point_is_refused)
{
    int calls = 0;
    auto f = [&calls](const std::vector<double>&) { return double(++calls); };
    try
    {
        simplex s(f, simplex::options(std::vector<double>()));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ(std::string(e.what()), "the simplex needs at least one parameter");
    }
    EXPECT_EQ(calls, 0);
}

// NaN values have no place in the value order; they must sort last and must
// not make the sort read outside the vertex list (libstdc++ does, past 16
// elements, when the predicate is not a strict weak ordering). The sanitizer
// build turns such a read into a failure.
TEST(simplex_construction, nan_values_sort_last_in_a_large_simplex)
{
    const std::size_t n = 40;
    std::size_t call = 0;
    auto f = [&call](const std::vector<double>&) {
        const std::size_t i = call++;
        if (i % 3 == 1)
            return not_a_number;
        return double((i * 7919) % 101) - 50.0;
    };
    const simplex s(f, simplex::options(std::vector<double>(n, 0.0)));
    const auto& v = s.get_vertices();
    bool seen_nan = false;
    std::size_t nan_count = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        if (std::isnan(v[i]->value))
        {
            seen_nan = true;
            ++nan_count;
            continue;
        }
        EXPECT_FALSE(seen_nan) << "a number sorts after a NaN at " << i;
        if (i > 0 && !std::isnan(v[i - 1]->value))
        {
            EXPECT_LE(v[i - 1]->value, v[i]->value);
        }
    }
    EXPECT_EQ(nan_count, (n + 1 + 1) / 3);
}

// One iteration in one dimension, where every trial point is exact: the
// vertices are x = 0 (value 1, best) and x = 1 (value 2, worst), so the
// centroid is 0, the reflection -1, the expansion -2, the outside contraction
// -0.5, the inside contraction 0.5, and a shrink moves x = 1 to 0.5. In one
// dimension the second-worst vertex is the best, so a reflection is never
// accepted directly.
TEST(simplex_iterate, acceptance_rules_in_one_dimension)
{
    struct step_case
    {
        const char* name;
        double yr, ye, yoc, yic;
        operation::type expected;
        std::vector<double> expected_worst_or_new; // the accepted point
        std::size_t expected_calls;
    };
    const std::vector<step_case> cases = {
        {"expansion better than reflection is accepted", 0.0, -1.0, 9, 9, operation::expansion, {-2.0}, 2},
        {"expansion equal to reflection is refused", 0.0, 0.0, 9, 9, operation::reflection, {-1.0}, 2},
        {"expansion worse than reflection is refused", 0.0, 0.5, 9, 9, operation::reflection, {-1.0}, 2},
        {"reflection equal to the best contracts outside", 1.0, 9, 0.9, 9, operation::outside_contraction,
         {-0.5}, 2},
        {"outside contraction equal to reflection is accepted", 1.5, 9, 1.5, 9, operation::outside_contraction,
         {-0.5}, 2},
        {"outside contraction worse than reflection shrinks", 1.5, 9, 1.6, 3.0, operation::shrink, {0.5}, 3},
        {"inside contraction better than worst is accepted", 2.5, 9, 9, 1.9, operation::inside_contraction,
         {0.5}, 2},
        {"reflection equal to worst contracts inside", 2.0, 9, 9, 1.9, operation::inside_contraction, {0.5}, 2},
        {"inside contraction equal to worst shrinks", 2.5, 9, 9, 2.0, operation::shrink, {0.5}, 3},
        {"nan reflection shrinks", not_a_number, 9, 9, 3.0, operation::shrink, {0.5}, 2},
    };
    for (const step_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        table_objective f;
        f.values = {{{0.0}, 1.0}, {{1.0}, 2.0}, {{-1.0}, c.yr}, {{-2.0}, c.ye}, {{-0.5}, c.yoc}, {{0.5}, c.yic}};
        simplex s(f, simplex::options({0.0}));
        f.calls.clear();
        EXPECT_EQ(s.iterate(f), c.expected);
        EXPECT_EQ(f.calls.size(), c.expected_calls);
        expect_sorted(s);
        // The best vertex x = 0 stays unless the new point beats it.
        const auto& v = s.get_vertices();
        bool found = false;
        for (const auto& vx : v)
            found = found || vx->point == c.expected_worst_or_new;
        EXPECT_TRUE(found) << "the accepted point is not a vertex";
        found = false;
        for (const auto& vx : v)
            found = found || vx->point == std::vector<double>{0.0};
        EXPECT_TRUE(found) << "the best vertex was lost";
        EXPECT_FALSE(f.calls.empty());
        if (!f.calls.empty())
        {
            EXPECT_EQ(f.calls.front(), std::vector<double>{-1.0}) << "the reflection is tried first";
        }
    }
}

// Two dimensions: vertices (0,0) = 1, (1,0) = 2, (0,1) = 3; the centroid of
// the two best is (0.5, 0) and the reflection of the worst (1, -1).
TEST(simplex_iterate, reflection_between_best_and_second_worst_is_accepted_at_once)
{
    for (double yr : {1.0, 1.5})
    {
        SCOPED_TRACE(yr);
        table_objective f;
        f.values = {{{0.0, 0.0}, 1.0}, {{1.0, 0.0}, 2.0}, {{0.0, 1.0}, 3.0}, {{1.0, -1.0}, yr}};
        simplex s(f, simplex::options({0.0, 0.0}));
        f.calls.clear();
        EXPECT_EQ(s.iterate(f), operation::reflection);
        EXPECT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(s.get_vertices()[2]->point, (std::vector<double>{1.0, 0.0}));
        expect_sorted(s);
    }
    // Equal to the second worst: not accepted directly; it is below the worst,
    // so an outside contraction at (0.75, -0.5) follows.
    table_objective f;
    f.values = {{{0.0, 0.0}, 1.0},
                {{1.0, 0.0}, 2.0},
                {{0.0, 1.0}, 3.0},
                {{1.0, -1.0}, 2.0},
                {{0.75, -0.5}, 1.5}};
    simplex s(f, simplex::options({0.0, 0.0}));
    EXPECT_EQ(s.iterate(f), operation::outside_contraction);
    EXPECT_EQ(s.get_vertices()[1]->point, (std::vector<double>{0.75, -0.5}));
}

TEST(simplex_iterate, shrink_moves_every_vertex_but_the_best_towards_it)
{
    // n = 2: sigma = 0.5. Every trial point is bad, so the inside contraction
    // at (0.25, 0.5) fails and the simplex shrinks towards (0, 0).
    table_objective f;
    f.values = {{{0.0, 0.0}, 1.0},  {{1.0, 0.0}, 2.0},  {{0.0, 1.0}, 3.0},
                {{1.0, -1.0}, 5.0}, {{0.25, 0.5}, 4.0}, {{0.5, 0.0}, 0.5},
                {{0.0, 0.5}, 0.75}};
    simplex s(f, simplex::options({0.0, 0.0}));
    f.calls.clear();
    EXPECT_EQ(s.iterate(f), operation::shrink);
    EXPECT_EQ(f.calls.size(), 2u + 2u);
    const auto& v = s.get_vertices();
    EXPECT_EQ(v[0]->point, (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(v[1]->point, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(v[2]->point, (std::vector<double>{0.0, 0.0}));
}

TEST(simplex_iterate, accept_overwrites_the_worst_vertex_and_resorts)
{
    table_objective f;
    f.values = {{{0.0, 0.0}, 1.0}, {{1.0, 0.0}, 2.0}, {{0.0, 1.0}, 3.0}};
    simplex s(f, simplex::options({0.0, 0.0}));
    const simplex::vertex* worst = s.get_vertices()[2].get();
    EXPECT_EQ(s._accept({7.0, 8.0}, 0.5, operation::expansion), operation::expansion);
    EXPECT_EQ(s.get_vertices()[0].get(), worst) << "the worst vertex object is reused";
    EXPECT_EQ(s.get_vertices()[0]->point, (std::vector<double>{7.0, 8.0}));
    EXPECT_EQ(s.get_vertices()[0]->value, 0.5);
    expect_sorted(s);
}

TEST(simplex_measure, averages_usable_values_and_divides_by_their_count_again)
{
    struct measure_case
    {
        const char* name;
        std::vector<double> values; // n + 1 = 5 values for n = 4
        double expected;
    };
    const std::vector<measure_case> cases = {
        {"all usable", {1.0, 2.0, 3.0, 4.0, 10.0}, (20.0 / 5) / 5},
        {"refused, infinite and NaN values are left out", {1.0, worst, inf, not_a_number, 2.0}, (3.0 / 2) / 2},
        {"negative values", {-4.0, -2.0, worst, worst, worst}, (-6.0 / 2) / 2},
        {"nothing usable", {worst, worst, inf, not_a_number, worst}, 0.0},
    };
    for (const measure_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::size_t call = 0;
        auto f = [&](const std::vector<double>&) { return c.values[call++]; };
        const simplex s(f, simplex::options(std::vector<double>(4, 0.0)));
        EXPECT_EQ(s.get_measure(), c.expected);
    }
}

TEST(simplex_run, max_iterations_zero_returns_at_once)
{
    int calls = 0;
    auto f = [&calls](const std::vector<double>& p) { ++calls; return p[0] * p[0]; };
    simplex s(f, simplex::options({3.0}));
    log_record log;
    calls = 0;
    EXPECT_EQ(s.run(f, 0, no_limit, no_limit, &record_log, &log), exit_condition::iterations);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST(simplex_run, time_limit_zero_ends_before_the_first_iteration)
{
    int calls = 0;
    auto f = [&calls](const std::vector<double>& p) { ++calls; return p[0] * p[0]; };
    simplex s(f, simplex::options({3.0}));
    log_record log;
    calls = 0;
    EXPECT_EQ(s.run(f, unlimited, 0.0, no_limit, &record_log, &log), exit_condition::timeout);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST(simplex_run, iteration_limit_logs_each_iteration_in_order)
{
    auto f = [](const std::vector<double>& p) { return (p[0] - 1) * (p[0] - 1) + p[1] * p[1]; };
    simplex s(f, simplex::options({3.0, 2.0}));
    log_record log;
    EXPECT_EQ(s.run(f, 3, no_limit, no_limit, &record_log, &log), exit_condition::iterations);
    ASSERT_EQ(log.calls.size(), 3u);
    double previous = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(log.calls[i].iteration, i + 1);
        EXPECT_EQ(log.calls[i].simplex, &s);
        EXPECT_EQ(log.calls[i].arg, &log);
        EXPECT_GE(log.calls[i].seconds, previous);
        previous = log.calls[i].seconds;
    }
    // A run can be resumed; its count starts again from 1.
    log.calls.clear();
    EXPECT_EQ(s.run(f, 2, no_limit, no_limit, &record_log, &log), exit_condition::iterations);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].iteration, 1u);
}

TEST(simplex_run, epsilon_stops_when_the_measure_changes_by_no_more_than_it)
{
    // A flat objective: every iteration leaves the measure exactly as it was.
    {
        auto f = [](const std::vector<double>&) { return 4.0; };
        simplex s(f, simplex::options({0.0, 0.0}));
        log_record log;
        EXPECT_EQ(s.run(f, 100, no_limit, 0.0, &record_log, &log), exit_condition::delta);
        EXPECT_EQ(log.calls.size(), 1u);
    }
    // Every point refused: the measure is 0 before and after.
    {
        auto f = [](const std::vector<double>&) { return worst; };
        simplex s(f, simplex::options({0.0, 0.0, 0.0}));
        log_record log;
        EXPECT_EQ(s.run(f, 100, no_limit, 0.0, &record_log, &log), exit_condition::delta);
        EXPECT_EQ(log.calls.size(), 1u);
    }
    // A large epsilon stops after the first iteration; the delta test comes
    // before the iteration limit.
    {
        auto f = [](const std::vector<double>& p) { return p[0] * p[0]; };
        simplex s(f, simplex::options({5.0}));
        log_record log;
        EXPECT_EQ(s.run(f, 1, no_limit, 1e300, &record_log, &log), exit_condition::delta);
        EXPECT_EQ(log.calls.size(), 1u);
    }
    // A small epsilon lets a converging run go on until the change is that small.
    {
        auto f = [](const std::vector<double>& p) { return p[0] * p[0] + 1.0; };
        simplex s(f, simplex::options({5.0}));
        log_record log;
        EXPECT_EQ(s.run(f, 10000, no_limit, 1e-12, &record_log, &log), exit_condition::delta);
        EXPECT_GT(log.calls.size(), 5u);
        EXPECT_LT(log.calls.size(), 10000u);
    }
}

TEST(simplex_run, the_log_function_may_be_absent)
{
    auto f = [](const std::vector<double>& p) { return p[0] * p[0]; };
    simplex s(f, simplex::options({5.0}));
    EXPECT_EQ(s.run(f, 4, no_limit, no_limit, nullptr, nullptr), exit_condition::iterations);
}

// Known minima. The tolerance is far above the precision the method reaches
// in the iterations allowed (each shrink or contraction at least halves, or
// takes 3/4 of, the simplex) and far below any point that is not the minimum.
TEST(simplex_minimise, quadratic_bowls_in_one_two_and_four_dimensions)
{
    struct bowl_case
    {
        std::vector<double> centre;
        std::vector<double> weights;
        std::vector<double> start;
    };
    const std::vector<bowl_case> cases = {
        {{3.0}, {2.0}, {-10.0}},
        {{1.0, -2.0}, {1.0, 5.0}, {0.0, 0.0}},
        {{0.5, -1.5, 2.0, 4.0}, {1.0, 2.0, 3.0, 0.5}, {0.0, 0.0, 0.0, 0.0}},
    };
    for (const bowl_case& c : cases)
    {
        SCOPED_TRACE("n = " + std::to_string(c.centre.size()));
        auto f = [&c](const std::vector<double>& p) {
            double sum = 7.0;
            for (std::size_t i = 0; i < p.size(); ++i)
                sum += c.weights[i] * (p[i] - c.centre[i]) * (p[i] - c.centre[i]);
            return sum;
        };
        simplex s(f, simplex::options(c.start));
        s.run(f, 5000, no_limit, no_limit, nullptr, nullptr);
        const std::vector<double> x = best_point(s);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], c.centre[i], 1e-5) << "coordinate " << i;
        EXPECT_NEAR(s.get_vertices().front()->value, 7.0, 1e-9);
        expect_sorted(s);
    }
}

TEST(simplex_minimise, rosenbrock_in_two_dimensions)
{
    int calls = 0;
    auto f = [&calls](const std::vector<double>& p) {
        ++calls;
        const double a = 1.0 - p[0];
        const double b = p[1] - p[0] * p[0];
        return a * a + 100.0 * b * b;
    };
    simplex s(f, simplex::options({-1.2, 1.0}));
    s.run(f, 5000, no_limit, no_limit, nullptr, nullptr);
    const std::vector<double> x = best_point(s);
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 1.0, 1e-5);
    EXPECT_LT(s.get_vertices().front()->value, 1e-10);
}

// Refused points (the largest finite value) act as walls: a bowl whose
// minimum lies outside x > 0 is minimised on the boundary side.
TEST(simplex_minimise, refused_points_are_avoided)
{
    auto f = [](const std::vector<double>& p) {
        if (p[0] <= 0)
            return worst;
        return (p[0] + 1.0) * (p[0] + 1.0);
    };
    simplex s(f, simplex::options({2.0}));
    s.run(f, 200, no_limit, no_limit, nullptr, nullptr);
    const double x = best_point(s)[0];
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1e-6);
}
