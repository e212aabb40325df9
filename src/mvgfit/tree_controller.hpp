#ifndef TARN_MVGFIT_TREE_CONTROLLER_HPP
#define TARN_MVGFIT_TREE_CONTROLLER_HPP

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/newick_node.hpp"
#include "mvgfit/options.hpp"
#include "mvgfit/reported_parameter.hpp"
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
    /// without allocating. Lengths are not constrained unless --nonnegative
    /// asks for it (then a negative length makes a vertex unusable, and a
    /// negative length in the file starts at 0); otherwise a C that is not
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
            , _nonnegative(settings.options.nonnegative)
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
        void emit_results(const basic_options<T>& opts, const simplex_type& simplex, const exit_type& exit,
                          basic_result_set<char>& results) override
        {
            basic_controller<T>::emit_results(opts, simplex, exit, results);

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
                _tree->write(opts.tout, results);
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
            if (_nonnegative)
                for (T& length : params)
                    length = std::max(length, T(0));
            return params;
        }

        /// One entry per edge of the unrooted tree, named by the components on
        /// its far side from component 0 (component 0's own edge by "0").
        /// Edges through a node of degree two (the root of a bifurcating input
        /// tree, for one) lie on the same paths, enter C only through their
        /// sum and are reported as one entry holding all of them.
        std::vector<reported_parameter> report_parameters(std::size_t n) const override
        {
            std::vector<reported_parameter> out;
            std::map<const node_type*, std::size_t> index;
            _number_nodes(*_rerooted.get_root(), index);
            if (index.size() != n)
                return basic_controller<T>::report_parameters(n);
            // Pre-order visits the top edge of a chain first; its followers
            // join the entry it opened.
            std::map<const node_type*, std::size_t> entry_of;
            _collect_entries(*_rerooted.get_root(), index, entry_of, out);

            // A chain is described by the file's edges it holds, each named
            // by the components below it in the file's tree.
            std::vector<std::vector<std::string>> members(out.size());
            for (const auto& item : entry_of)
            {
                const node_type* node = item.first;
                const node_type* above = node->get_parent();
                const node_type* in_file = _tree->find_id(node->get_id());
                const node_type* lower =
                    in_file->get_parent() != nullptr && in_file->get_parent()->get_id() == above->get_id()
                        ? in_file
                        : _tree->find_id(above->get_id());
                members[item.second].push_back("above " + _join(_leaves_below(*lower)));
            }
            for (std::size_t e = 0; e < out.size(); ++e)
            {
                if (members[e].size() < 2)
                    continue;
                std::sort(members[e].begin(), members[e].end());
                for (std::size_t m = 0; m < members[e].size(); ++m)
                    out[e].members += (m == 0 ? "" : " + ") + members[e][m];
            }
            return out;
        }

        /// Writes the lower triangle only; every parameter vector decodes
        /// unless --nonnegative refuses a negative length.
        bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) override
        {
            if (_nonnegative)
                for (const T length : params)
                    if (length < T(0))
                        return false;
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
        void _number_nodes(const node_type& node, std::map<const node_type*, std::size_t>& index) const
        {
            for (const node_type* child : node.get_children())
            {
                const std::size_t next = index.size();
                index[child] = next;
                _number_nodes(*child, index);
            }
        }

        void _collect_entries(const node_type& node, const std::map<const node_type*, std::size_t>& index,
                              std::map<const node_type*, std::size_t>& entry_of,
                              std::vector<reported_parameter>& out) const
        {
            for (const node_type* child : node.get_children())
            {
                const bool follows = node.get_parent() != nullptr && node.get_children().size() == 1;
                if (follows)
                {
                    const std::size_t entry = entry_of.at(&node);
                    entry_of[child] = entry;
                    out[entry].indices.push_back(index.at(child));
                }
                else
                {
                    entry_of[child] = out.size();
                    const std::size_t all = this->_rk;
                    std::vector<int> leaves = _leaves_below(*child);
                    const std::string name =
                        leaves.size() == all ? std::string("0") : _join(leaves);
                    out.push_back({"edge " + name, {index.at(child)}, std::string()});
                }
                _collect_entries(*child, index, entry_of, out);
            }
        }

        static std::vector<int> _leaves_below(const node_type& node)
        {
            std::vector<int> leaves;
            // Every leaf is a component, checked when the tree was read; a
            // former root with a single child turns into a nameless leaf and
            // stands for no component.
            for (const node_type* leaf : node.find_leafs())
                if (!leaf->get_name().empty() &&
                    leaf->get_name().find_first_not_of("0123456789") == std::string::npos)
                    leaves.push_back(std::stoi(leaf->get_name()));
            std::sort(leaves.begin(), leaves.end());
            return leaves;
        }

        static std::string _join(const std::vector<int>& leaves)
        {
            std::string text;
            for (std::size_t i = 0; i < leaves.size(); ++i)
                text += (i == 0 ? "" : ",") + std::to_string(leaves[i]);
            return text;
        }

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
        bool _nonnegative;
    };
}

#endif
