#ifndef TARN_POPGEN_TREE_SEARCH_HPP
#define TARN_POPGEN_TREE_SEARCH_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/thread_team.hpp"
#include "popgen/graph_fit.hpp"
#include "popgen/graph_model.hpp"
#include "popgen/tree_topology.hpp"

namespace tarn
{
    /// The tree that fits S best. Up to exhaustive_limit populations every
    /// unrooted binary tree is fitted; beyond, hill-climbs over subtree moves
    /// start from trees built by stepwise addition in random orders (each
    /// population added where the partial tree fits best), and the best end
    /// point wins.
    ///
    /// Candidates are fitted on the threads, each writing its own slot, and
    /// chosen in candidate order (ties to the first), so the result does not
    /// depend on the number of threads.
    template <typename T>
    class basic_tree_search
    {
    public:
        static constexpr std::size_t exhaustive_limit = 8;

        struct result
        {
            tree_topology tree;
            std::vector<T> params;
            T value;
        };

        struct summary
        {
            result best;
            bool exhaustive = false;
            std::size_t trees_fitted = 0;
            std::size_t starts = 0;
            std::size_t starts_reaching_best = 0;
        };

        /// s and noise [K-1 x K-1] relative to population 0.
        basic_tree_search(const basic_matrix<T>& s, T markers, const basic_matrix<T>& noise, std::size_t threads)
            : _s(s)
            , _markers(markers)
            , _noise(noise)
            , _n(s.get_height() + 1)
            , _team(threads)
        {
        }

        /// Exhaustive when there are few populations or when forced, else
        /// starts hill-climbs from seed.
        summary run(std::size_t starts, std::uint64_t seed, bool force_climb = false)
        {
            if (_n <= exhaustive_limit && !force_climb)
                return exhaustive();
            return climb(starts, seed);
        }

        summary exhaustive()
        {
            std::vector<tree_topology> trees = tree_topology::all(_n);
            std::vector<result> fitted = fit_all(trees);
            summary out{fitted[_best_of(fitted)], true, fitted.size(), 0, 0};
            return out;
        }

        summary climb(std::size_t starts, std::uint64_t seed)
        {
            std::mt19937_64 random(seed);
            std::vector<result> ends;
            for (std::size_t start = 0; start < starts; ++start)
            {
                std::vector<int> order;
                for (std::size_t p = 1; p < _n; ++p)
                    order.push_back(static_cast<int>(p));
                // Fisher-Yates on the generator's raw output, so that the
                // orders do not depend on the library's shuffle.
                for (std::size_t i = order.size(); i > 1; --i)
                    std::swap(order[i - 1], order[static_cast<std::size_t>(random() % i)]);
                ends.push_back(_climb_from(_stepwise(order)));
            }
            summary out{ends[_best_of(ends)], false, _fitted, starts, 0};
            const tree_topology::key_type best_key = out.best.tree.key();
            for (const result& end : ends)
                if (end.tree.key() == best_key)
                    ++out.starts_reaching_best;
            return out;
        }

        /// Every tree fitted on all populations, in order.
        std::vector<result> fit_all(const std::vector<tree_topology>& trees)
        {
            std::vector<int> everyone;
            for (std::size_t p = 0; p < _n; ++p)
                everyone.push_back(static_cast<int>(p));
            return _fit_many(trees, everyone, _s, _noise);
        }

        /// The starting lengths of a tree with e edges: equal, of a size
        /// that puts the populations roughly as far apart as S does.
        static std::vector<T> start_lengths(const basic_matrix<T>& s, const basic_matrix<T>& noise, std::size_t e)
        {
            T mean = T(0);
            const std::size_t rk = s.get_height();
            for (std::size_t i = 0; i < rk; ++i)
                mean += s(i, i) - noise(i, i);
            mean = rk > 0 ? mean / static_cast<T>(rk) : T(0);
            const T depth = T(1) + std::log2(static_cast<T>(rk + 1));
            const T length = std::max(mean / depth, T(1e-6));
            return std::vector<T>(e, length);
        }

        std::size_t get_fitted() const { return _fitted; }

    private:
        std::vector<result> _fit_many(const std::vector<tree_topology>& trees, const std::vector<int>& present,
                                      const basic_matrix<T>& s, const basic_matrix<T>& noise)
        {
            std::vector<result> out;
            out.reserve(trees.size());
            for (const tree_topology& tree : trees)
                out.push_back(result{tree, std::vector<T>(), T(0)});
            std::vector<basic_graph_fit<T>> fits;
            for (std::size_t t = 0; t < _team.size(); ++t)
            {
                fits.emplace_back(noise);
                fits.back().set_data(s, _markers);
            }
            _team.for_each(trees.size(), [&](std::size_t item, std::size_t thread) {
                basic_graph_model<T> model = trees[item].template model<T>(present);
                std::vector<T> params = start_lengths(s, noise, model.get_lengths());
                out[item].value = fits[thread].fit(model, params);
                out[item].params = std::move(params);
            });
            _fitted += trees.size();
            return out;
        }

        static std::size_t _best_of(const std::vector<result>& fitted)
        {
            std::size_t best = 0;
            for (std::size_t i = 1; i < fitted.size(); ++i)
                if (fitted[i].value < fitted[best].value)
                    best = i;
            return best;
        }

        /// Population 0 and the first two of order, then each next one onto
        /// the edge where the partial tree fits best.
        result _stepwise(const std::vector<int>& order)
        {
            if (order.size() < 2)
                return fit_all({tree_topology(_n, 1, 1)}).front();
            tree_topology tree(_n, order[0], order[1]);
            std::vector<int> present{0, order[0], order[1]};
            for (std::size_t next = 2; next < order.size(); ++next)
            {
                present.push_back(order[next]);
                std::vector<tree_topology> grown;
                for (const int v : tree.edges())
                {
                    grown.push_back(tree);
                    grown.back().insert(order[next], v);
                }
                const basic_matrix<T> s = _restrict(_s, present);
                const basic_matrix<T> noise = _restrict(_noise, present);
                const std::vector<result> fitted = _fit_many(grown, present, s, noise);
                tree = fitted[_best_of(fitted)].tree;
            }
            return _fit_cached({tree}).front();
        }

        /// Moves to the best neighbour while it fits better.
        result _climb_from(result current)
        {
            for (;;)
            {
                std::vector<tree_topology> moves;
                std::map<tree_topology::key_type, bool> seen;
                seen[current.tree.key()] = true;
                for (tree_topology& next : current.tree.neighbours())
                    if (seen.emplace(next.key(), true).second)
                        moves.push_back(std::move(next));
                if (moves.empty())
                    return current;
                std::vector<result> fitted = _fit_cached(moves);
                result& best = fitted[_best_of(fitted)];
                if (!(best.value < current.value - basic_graph_fit<T>::tolerance(current.value)))
                    return current;
                current = std::move(best);
            }
        }

        /// fit_all through the fits of earlier climbs: starts that meet walk
        /// the same neighbourhoods, and a shape is fitted once. A shape met
        /// again comes back as first fitted (its node numbering and
        /// lengths), which the order of the starts fixes.
        std::vector<result> _fit_cached(const std::vector<tree_topology>& trees)
        {
            std::vector<tree_topology> fresh;
            for (const tree_topology& tree : trees)
                if (_cache.count(tree.key()) == 0)
                    fresh.push_back(tree);
            for (result& fitted : fit_all(fresh))
            {
                tree_topology::key_type key = fitted.tree.key();
                _cache.emplace(std::move(key), std::move(fitted));
            }
            std::vector<result> out;
            out.reserve(trees.size());
            for (const tree_topology& tree : trees)
                out.push_back(_cache.at(tree.key()));
            return out;
        }

        /// The rows and columns of the populations present (population 0
        /// first, not a row of s).
        static basic_matrix<T> _restrict(const basic_matrix<T>& m, const std::vector<int>& present)
        {
            const std::size_t rk = present.size() - 1;
            basic_matrix<T> out(rk, rk);
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t k = 0; k < rk; ++k)
                    out(i, k) = m(static_cast<std::size_t>(present[i + 1] - 1),
                                  static_cast<std::size_t>(present[k + 1] - 1));
            return out;
        }

        basic_matrix<T> _s;
        T _markers;
        basic_matrix<T> _noise;
        std::size_t _n;
        thread_team _team;
        std::size_t _fitted = 0;
        std::map<tree_topology::key_type, result> _cache;
    };
}

#endif
