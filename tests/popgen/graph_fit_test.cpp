#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "popgen/graph_fit.hpp"
#include "popgen/graph_model.hpp"
#include "popgen/tree_topology.hpp"
#include "drift_simulation.hpp"

namespace
{
    using tarn::basic_graph_fit;
    using tarn::basic_graph_model;
    using tarn::basic_matrix;
    using tarn_test::drift_pulse;
    using tarn_test::make_drift_graph;

    basic_matrix<double> zeros(std::size_t n)
    {
        basic_matrix<double> m(n, n);
        m.fill(0);
        return m;
    }

    basic_matrix<double> from_rows(const std::vector<std::vector<double>>& rows)
    {
        basic_matrix<double> m(rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t k = 0; k < rows.size(); ++k)
                m(i, k) = rows[i][k];
        return m;
    }

    // Three populations: rooted at population 0 the tree has C = [[a + b, a],
    // [a, a + r]] (a the edge of 0, b that of 1, r the path to 2), so the
    // fit to an S that a tree can give reproduces it exactly, and with noise
    // N it reproduces S - N.
    TEST(GraphFit, HandSolvedThreePopulations)
    {
        struct fit_case
        {
            double noise;
        };
        for (const fit_case& c : {fit_case{0.0}, fit_case{0.01}})
        {
            const basic_matrix<double> s = from_rows({{0.30, 0.10}, {0.10, 0.45}});
            basic_matrix<double> noise = from_rows({{2 * c.noise, c.noise}, {c.noise, 2 * c.noise}});
            tarn::tree_topology tree(3, 1, 2);
            basic_graph_model<double> model = tree.model<double>({0, 1, 2});
            basic_graph_fit<double> fit(noise);
            fit.set_data(s, 1000);
            std::vector<double> params(model.get_lengths(), 0.05);
            const double f = fit.fit(model, params);
            ASSERT_TRUE(std::isfinite(f));
            const basic_matrix<double> v = fit.covariance(model, params);
            for (std::size_t i = 0; i < 2; ++i)
                for (std::size_t k = 0; k < 2; ++k)
                    EXPECT_NEAR(v(i, k), s(i, k), 1e-9) << "noise " << c.noise << " cell " << i << k;
            // The value at the optimum is 1/2 n (ln det S + rk).
            const double det = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
            EXPECT_NEAR(f, 0.5 * 1000 * (std::log(det) + 2), 1e-7);
        }
    }

    // A tree cannot give a negative length: an S whose best tree needs one
    // holds that length at 0.
    TEST(GraphFit, LengthsStayAtTheirBound)
    {
        const basic_matrix<double> s = from_rows({{0.30, 0.35}, {0.35, 0.45}});
        tarn::tree_topology tree(3, 1, 2);
        basic_graph_model<double> model = tree.model<double>({0, 1, 2});
        basic_graph_fit<double> fit(zeros(2));
        fit.set_data(s, 1000);
        std::vector<double> params(model.get_lengths(), 0.05);
        ASSERT_TRUE(std::isfinite(fit.fit(model, params)));
        for (const double length : params)
            EXPECT_GE(length, 0.0);
    }

    // The analytic gradient against central differences, for a tree and for
    // graphs with one and two pulses, with and without noise.
    TEST(GraphFit, GradientMatchesFiniteDifferences)
    {
        const std::vector<std::string> names{"A", "B", "C", "D", "E"};
        const std::string newick = "(((A:0.1,B:0.2):0.05,C:0.15):0.1,(D:0.12,E:0.3):0.07);";
        struct gradient_case
        {
            std::vector<drift_pulse> pulses;
            double noise;
        };
        const std::vector<gradient_case> cases{
            {{}, 0.0},
            {{{"D", "B", 0.3, 0.02}}, 0.0},
            {{{"D", "B", 0.3, 0.02}}, 0.004},
            {{{"D", "B", 0.3, 0.02}, {"A,B", "E", 0.6, 0.05}}, 0.002},
        };
        for (const gradient_case& c : cases)
        {
            auto graph = make_drift_graph(newick, names, c.pulses);
            basic_matrix<double> noise = zeros(4);
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t k = 0; k < 4; ++k)
                    noise(i, k) = c.noise * (i == k ? 2.0 : 1.0);
            basic_graph_fit<double> fit(noise);
            // An S away from the model's own C, so that the gradient is not 0.
            basic_matrix<double> s = fit.covariance(graph.model, graph.params);
            for (std::size_t i = 0; i < 4; ++i)
                s(i, i) *= 1.0 + 0.1 * static_cast<double>(i + 1);
            fit.set_data(s, 500);
            std::vector<double> g;
            fit.gradient(graph.model, graph.params, g);
            for (std::size_t p = 0; p < graph.params.size(); ++p)
            {
                const double h = 1e-6;
                std::vector<double> up = graph.params;
                std::vector<double> down = graph.params;
                up[p] += h;
                down[p] -= h;
                const double numeric = (fit.value(graph.model, up) - fit.value(graph.model, down)) / (2 * h);
                EXPECT_NEAR(g[p], numeric, 1e-5 * std::max(1.0, std::fabs(numeric)))
                    << "case with " << c.pulses.size() << " pulses, parameter " << p;
            }
        }
    }

    // The fit of a graph to its own C returns that C, pulses and all.
    TEST(GraphFit, RecoversTheCovarianceOfAGraph)
    {
        const std::vector<std::string> names{"A", "B", "C", "D", "E"};
        auto graph = make_drift_graph("(((A:0.1,B:0.2):0.05,C:0.15):0.1,(D:0.12,E:0.3):0.07);", names,
                                      {{"D", "B", 0.3, 0.02}});
        basic_graph_fit<double> fit(zeros(4));
        const basic_matrix<double> s = fit.covariance(graph.model, graph.params);
        fit.set_data(s, 10000);
        std::vector<double> params(graph.params.size(), 0.05);
        params.back() = 0.5;
        const double f = fit.fit(graph.model, params);
        const basic_matrix<double> v = fit.covariance(graph.model, params);
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(v(i, k), s(i, k), 1e-6);
        double det_log = 0;
        basic_matrix<double> copy = s;
        ASSERT_TRUE(tarn::basic_symmetric<double>::invert_lower(copy, det_log));
        EXPECT_NEAR(f, 0.5 * 10000 * (det_log + 4), 1e-5);
    }
}
