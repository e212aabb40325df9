#ifndef TARN_MVGFIT_TREE_CONTROLLER_HPP
#define TARN_MVGFIT_TREE_CONTROLLER_HPP

#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/newick_node.hpp"
#include "mvgfit/options.hpp"
#include "mvgfit/rerooted_tree.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// The tree mode (--tin): C is induced by the branch lengths of a tree
    /// whose leaves are the components. Rooted at the leaf of component 0,
    /// C[i][j] is the total length of the edges that the paths to leaves i+1
    /// and j+1 share, so the parameters are the edge lengths and each cell of
    /// the lower triangle is a fixed set of them.
    ///
    /// The shared edges are worked out once here; an evaluation only copies
    /// the parameters into the re-rooted tree and adds up each cell's set,
    /// without allocating. Lengths are not constrained: a C that is not
    /// usable is refused by the objective.
    template <typename T>
    class basic_tree_controller : public basic_controller<T>
    {
    public:
        typedef basic_newick_node<T> node_type;
        typedef basic_simplex<T> simplex_type;
        typedef typename simplex_type::exit_condition::type exit_type;

        /// One cell (i, j), j <= i, of the lower triangle of C: where it lies in
        /// C's data and the edges its two paths share, by node number.
        struct table_entry
        {
            std::size_t index;
            std::map<int, const node_type*> nodes;

            table_entry(basic_rerooted_tree<T>& tree, std::size_t i, std::size_t j)
                : index(i * tree.get_size() + j)
            {
                const auto& row = tree.get_paths()[i].get_nodes();
                for (const auto& entry : tree.get_paths()[j].get_nodes())
                    if (row.count(entry.first) != 0)
                        nodes.insert(entry);
            }
        };

        /// Reads the --tin file and checks that its leaves are exactly the
        /// components of F; a tree of another size would index paths and
        /// cells that do not exist, so it is refused before the table is built.
        explicit basic_tree_controller(const basic_settings<T>& settings)
            : basic_controller<T>(settings)
            , _settings(settings)
            , _tree(node_type::read(settings.options.tin))
        {
            basic_rerooted_tree<T> rerooted(*_tree);
            if (rerooted.get_size() != this->_rk)
                throw basic_error<char>() << "inconsistent component sizes " << rerooted.get_size() + 1 << " and "
                                          << this->_rk + 1 << " in Newick tree and F matrix";
            _rerooted = std::move(rerooted);

            const std::size_t rk = this->_rk;
            _table.reserve(rk * (rk + 1) / 2);
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t j = 0; j <= i; ++j)
                    _table.emplace_back(_rerooted, i, j);
        }

        /// After the base output, the input tree with the fitted lengths: to
        /// the --tout file in a fresh stream's format, or to standard output
        /// in whatever format printing C left there.
        void emit_results(const basic_options<T>& opts, const simplex_type& simplex, const exit_type& exit) override
        {
            basic_controller<T>::emit_results(opts, simplex, exit);

            // Rerooting the fitted copy back at the input's root puts every
            // length on the node below its edge, as in the file.
            const std::unique_ptr<node_type> fitted = _rerooted.get_root()->find_id(_tree->get_id())->reroot();
            _tree->for_each([&fitted](node_type& node) {
                const node_type* source = fitted->find_id(node.get_id());
                node.set_length(source->has_length() ? source->get_length() : T(0), source->has_length());
            });

            if (!opts.tout.empty())
            {
                std::cout << "Writing tree to " << opts.tout << std::endl;
                _tree->write(opts.tout);
            }
            else
            {
                std::cout << "\n[Tree]\n";
                _tree->write(std::cout);
            }
        }

        /// The lengths of every node of the re-rooted tree but its root, in
        /// pre-order; an edge without a length starts at 0.
        std::vector<T> init_parameters() override
        {
            std::vector<T> params;
            for (const node_type* child : _rerooted.get_root()->get_children())
            {
                params.push_back(child->get_length());
                _copy_tree_to_container(params, *child);
            }
            return params;
        }

        /// Writes the lower triangle only; every parameter vector decodes.
        bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) override
        {
            auto next = params.begin();
            _copy_container_to_tree(*_rerooted.get_root(), next);

            T* data = c.get_data();
            for (const table_entry& entry : _table)
            {
                T sum = T(0);
                for (const auto& node : entry.nodes)
                    sum += node.second->get_length();
                data[entry.index] = sum;
            }
            return true;
        }

    private:
        void _copy_tree_to_container(std::vector<T>& params, const node_type& node) const
        {
            for (const node_type* child : node.get_children())
            {
                params.push_back(child->get_length());
                _copy_tree_to_container(params, *child);
            }
        }

        void _copy_container_to_tree(const node_type& node, typename std::vector<T>::const_iterator& next) const
        {
            for (node_type* child : node.get_children())
            {
                child->set_length(*next);
                ++next;
                _copy_container_to_tree(*child, next);
            }
        }

        const basic_settings<T>& _settings;
        std::vector<table_entry> _table;
        std::unique_ptr<node_type> _tree;
        basic_rerooted_tree<T> _rerooted;
    };
}

#endif
