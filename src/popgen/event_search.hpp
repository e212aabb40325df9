#ifndef TARN_POPGEN_EVENT_SEARCH_HPP
#define TARN_POPGEN_EVENT_SEARCH_HPP

#include <cstddef>
#include <limits>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/thread_team.hpp"
#include "mvgfit/jackknife.hpp"
#include "popgen/graph_fit.hpp"
#include "popgen/population_graph.hpp"
#include "popgen/tree_data.hpp"

namespace tarn
{
    /// Admixture events added greedily to a rooted tree: each step fits
    /// every admissible pulse (from the drift edge above one node into the
    /// drift edge above another, no cycle) with all of the graph's
    /// parameters free, and keeps the one that raises the log-likelihood
    /// most. Candidates are fitted on the threads, each into its own slot,
    /// and compared in candidate order (ties to the first), so the choice
    /// does not depend on the number of threads.
    template <typename T>
    class basic_event_search
    {
    public:
        typedef basic_population_graph<T> graph_type;

        struct step
        {
            int source;
            int target;
            /// The objective's fall, which is the log-likelihood's rise.
            T gain;
            T value;
        };

        /// The weights a new pulse starts from; the best end point is kept,
        /// since a weight's likelihood can have more than one peak.
        static std::vector<T> start_weights() { return {T(0.1), T(0.4)}; }

        basic_event_search(const basic_tree_data<T>& data, std::size_t threads)
            : _data(data)
            , _team(threads)
        {
            _s = data.s(data.moments.get_blocks());
        }

        /// Fits graph in place; returns the objective.
        T fit(graph_type& graph) const
        {
            basic_graph_fit<T> fitter(_data.noise);
            fitter.set_data(_s, static_cast<T>(_data.get_markers()));
            basic_graph_model<T> model = graph.model();
            std::vector<T> params = graph.params();
            const T value = fitter.fit(model, params);
            graph.set_params(params);
            return value;
        }

        /// One greedy step from graph (fitted, of objective value): the best
        /// graph with one more event, or gain <= 0 when no candidate fits.
        step add(graph_type& graph, T value) const
        {
            std::vector<std::pair<int, int>> pairs;
            const std::vector<int> edges = graph.drift_edges();
            for (const int source : edges)
                for (const int target : edges)
                    if (graph.admits(source, target))
                        pairs.push_back({source, target});
            const std::vector<T> starts = start_weights();
            const std::size_t count = pairs.size() * starts.size();
            std::vector<graph_type> candidates(count);
            std::vector<T> values(count, basic_graph_fit<T>::refused);
            std::vector<basic_graph_fit<T>> fitters;
            for (std::size_t t = 0; t < _team.size(); ++t)
            {
                fitters.emplace_back(_data.noise);
                fitters.back().set_data(_s, static_cast<T>(_data.get_markers()));
            }
            const T pulse = _mean_length(graph) * T(0.5);
            _team.for_each(count, [&](std::size_t item, std::size_t thread) {
                const auto& pair = pairs[item / starts.size()];
                graph_type candidate = graph.with_event(pair.first, pair.second, starts[item % starts.size()], pulse);
                basic_graph_model<T> model = candidate.model();
                std::vector<T> params = candidate.params();
                values[item] = fitters[thread].fit(model, params);
                candidate.set_params(params);
                candidates[item] = std::move(candidate);
            });
            std::size_t best = count;
            for (std::size_t i = 0; i < count; ++i)
                if (values[i] < basic_graph_fit<T>::refused && (best == count || values[i] < values[best]))
                    best = i;
            if (best == count)
                return step{-1, -1, T(0), value};
            const auto& pair = pairs[best / starts.size()];
            step out{pair.first, pair.second, value - values[best], values[best]};
            graph = std::move(candidates[best]);
            return out;
        }

        /// The weights' block-jackknife standard errors: the graph refitted
        /// with each block's markers left out (S less that block's sums),
        /// from the fit to all markers.
        std::vector<T> weight_errors(const graph_type& graph) const
        {
            const std::size_t blocks = _data.moments.get_blocks();
            if (graph.weights.empty() || blocks < 2)
                return std::vector<T>(graph.weights.size(), std::numeric_limits<T>::quiet_NaN());
            std::vector<std::vector<T>> left_out(blocks);
            std::vector<std::size_t> counts(blocks);
            std::vector<basic_graph_fit<T>> fitters;
            for (std::size_t t = 0; t < _team.size(); ++t)
                fitters.emplace_back(_data.noise);
            _team.for_each(blocks, [&](std::size_t b, std::size_t thread) {
                basic_graph_fit<T>& fitter = fitters[thread];
                fitter.set_data(_data.s(b), static_cast<T>(_data.moments.markers_without(b)));
                basic_graph_model<T> model = graph.model();
                std::vector<T> params = graph.params();
                fitter.fit(model, params);
                left_out[b].assign(params.end() - static_cast<std::ptrdiff_t>(graph.weights.size()), params.end());
                counts[b] = _data.moments.get_count(b);
            });
            return basic_jackknife<T>::standard_errors(graph.weights, left_out, counts, _data.get_markers());
        }

    private:
        static T _mean_length(const graph_type& graph)
        {
            T sum = T(0);
            for (const T length : graph.lengths)
                sum += length;
            return graph.lengths.empty() ? T(0) : sum / static_cast<T>(graph.lengths.size());
        }

        const basic_tree_data<T>& _data;
        thread_team _team;
        basic_matrix<T> _s;
    };
}

#endif
