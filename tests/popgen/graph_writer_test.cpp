#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvgfit/agi_reader.hpp"
#include "popgen/event_search.hpp"
#include "popgen/graph_fit.hpp"
#include "popgen/graph_writer.hpp"
#include "popgen/population_graph.hpp"
#include "popgen/tree_search.hpp"
#include "drift_simulation.hpp"

namespace
{
    using tarn::basic_graph_writer;
    using tarn::basic_population_graph;
    using tarn::basic_tree_data;

    /// A fitted graph of simulated data with events events, and its data.
    struct fitted_graph
    {
        basic_tree_data<double> data;
        basic_population_graph<double> graph;
    };

    fitted_graph fit_graph(std::size_t events, const basic_tree_data<double>& data)
    {
        const std::size_t blocks = data.moments.get_blocks();
        tarn::basic_tree_search<double> search(data.s(blocks), static_cast<double>(data.get_markers()), data.noise,
                                               2);
        const auto found = search.run(3, 1);
        auto graph = basic_population_graph<double>::midpoint(found.best.tree, found.best.params);
        tarn::basic_event_search<double> search_events(data, 2);
        double value = search_events.fit(graph);
        for (std::size_t e = 0; e < events; ++e)
            value = search_events.add(graph, value).value;
        return fitted_graph{data, graph};
    }

    // The generated expressions, read and evaluated by the covariance fit's
    // own reader where it starts (every parameter 0.5, the fitted graph), give the fit's covariance (sampling
    // noise included) cell for cell, for a tree and for graphs with one and
    // two events.
    TEST(GraphWriter, AdmixtureGraphInputIsTheFittedCovariance)
    {
        const std::vector<std::string> names{"A", "B", "C", "D", "E", "F"};
        const std::string newick = "((((A:0.05,B:0.08):0.04,C:0.1):0.06,D:0.12):0.05,(E:0.07,F:0.03):0.05);";
        auto data = tarn_test::simulated_data(newick, names, {{"E", "B", 0.2, 0.01}}, 5000, 3, 10);
        // Noise as a population sample would add it.
        for (std::size_t i = 0; i < data.noise.get_height(); ++i)
            for (std::size_t k = 0; k < data.noise.get_width(); ++k)
                data.noise(i, k) = 0.001 + (i == k ? 0.002 * static_cast<double>(i + 1) : 0.0);
        for (std::size_t events = 0; events <= 2; ++events)
        {
            fitted_graph fitted = fit_graph(events, data);
            const std::string text = basic_graph_writer<double>::agi(fitted.graph, names, data.noise);
            std::istringstream in(text);
            const tarn::basic_agi_reader<double> reader(in);
            ASSERT_EQ(reader.get_k(), names.size());
            std::map<std::string, double> values;
            // The fitted graph is every parameter at 0.5.
            for (std::size_t e = 0; e < fitted.graph.lengths.size(); ++e)
                values["e" + std::to_string(e)] = 0.5;
            for (std::size_t w = 0; w < fitted.graph.weights.size(); ++w)
                values["w" + std::to_string(w)] = 0.5;
            tarn::basic_graph_fit<double> fit(data.noise);
            auto model = fitted.graph.model();
            const auto v = fit.covariance(model, fitted.graph.params());
            std::size_t n = 0;
            for (std::size_t i = 0; i + 1 < names.size(); ++i)
                for (std::size_t k = 0; k <= i; ++k, ++n)
                    EXPECT_NEAR(reader.get_expressions()[n].evaluate(values), v(i, k), 1e-14)
                        << events << " events, cell " << i << "," << k;
        }
    }

    // The edge list: a header, one drift line per edge, and per event its
    // pulse and weight; with no event the root's edges as one length.
    TEST(GraphWriter, EdgeListLines)
    {
        const std::vector<std::string> names{"A", "B", "C", "D", "E", "F"};
        const std::string newick = "((((A:0.05,B:0.08):0.04,C:0.1):0.06,D:0.12):0.05,(E:0.07,F:0.03):0.05);";
        const auto data = tarn_test::simulated_data(newick, names, {}, 3000, 5, 10);
        for (std::size_t events = 0; events <= 1; ++events)
        {
            fitted_graph fitted = fit_graph(events, data);
            const std::string list = basic_graph_writer<double>::edge_list(fitted.graph, names);
            std::istringstream in(list);
            std::string line;
            std::size_t drift = 0;
            std::size_t pulse = 0;
            std::size_t admixture = 0;
            std::size_t zero = 0;
            while (std::getline(in, line))
            {
                if (line.empty() || line[0] == '#' || line.rfind("parent\t", 0) == 0)
                    continue;
                std::istringstream fields(line);
                std::string parent, child, kind;
                double value = 0;
                fields >> parent >> child >> value >> kind;
                EXPECT_GE(value, 0.0) << line;
                drift += kind == "drift";
                pulse += kind == "pulse";
                admixture += kind == "admixture";
                zero += kind == "drift" && value == 0.0;
            }
            // 2K - 2 edges in a rooted tree, each event splitting two.
            EXPECT_EQ(drift, 2 * names.size() - 2 + 2 * events);
            EXPECT_EQ(pulse, events);
            EXPECT_EQ(admixture, events);
            if (events == 0)
            {
                EXPECT_GE(zero, 1u) << "the root's second edge carries nothing:\n" << list;
            }
        }
    }
}
