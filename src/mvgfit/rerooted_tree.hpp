#ifndef MVGFIT_REROOTED_TREE_HPP
#define MVGFIT_REROOTED_TREE_HPP

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvgfit/newick_node.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// The nodes between a node and the root of its tree, the root excluded.
    /// Each node stands for the edge above it, so two paths from the same
    /// root share exactly the edges whose nodes they have in common.
    template <typename T>
    class basic_tree_path
    {
    public:
        typedef basic_newick_node<T> node_type;
        typedef std::map<int, const node_type*> node_map;

        explicit basic_tree_path(const node_type& node)
        {
            for (const node_type* current = &node; current->get_parent() != nullptr;
                 current = current->get_parent())
                _nodes.emplace(current->get_id(), current);
        }

        /// By node number, which is the order in which lengths are summed.
        const node_map& get_nodes() const { return _nodes; }

    private:
        node_map _nodes;
    };

    /// A tree whose leaves are the components 0 to K-1, re-rooted at the leaf
    /// of component 0, with the path of every other component's leaf to that
    /// root. The paths point into the owned copy, whose shape never changes.
    template <typename T>
    class basic_rerooted_tree
    {
    public:
        typedef basic_newick_node<T> node_type;
        typedef basic_tree_path<T> path_type;

        basic_rerooted_tree() = default;
        basic_rerooted_tree(basic_rerooted_tree&&) noexcept = default;
        basic_rerooted_tree& operator=(basic_rerooted_tree&&) noexcept = default;
        basic_rerooted_tree(const basic_rerooted_tree&) = delete;
        basic_rerooted_tree& operator=(const basic_rerooted_tree&) = delete;

        explicit basic_rerooted_tree(const node_type& root)
            : _size(_validate_tree(root))
        {
            _root = root.find_leaf("0")->reroot();
            _paths.reserve(_size);
            for (std::size_t k = 1; k <= _size; ++k)
                _paths.emplace_back(*_root->find_leaf(std::to_string(k)));
        }

        /// The number of leaves minus one: the order of C.
        std::size_t get_size() const { return _size; }

        /// Null for an empty tree.
        const node_type* get_root() const { return _root.get(); }
        node_type* get_root() { return _root.get(); }

        /// Entry k-1 is the path of component k.
        const std::vector<path_type>& get_paths() const { return _paths; }

    private:
        /// Leaves must be labelled with the decimal texts of 0 to their count
        /// minus one, each once; inner labels are not examined.
        static std::size_t _validate_tree(const node_type& root)
        {
            const std::set<const node_type*> leafs = root.find_leafs();
            std::set<std::string> names;
            for (const node_type* leaf : leafs)
            {
                const std::string& name = leaf->get_name();
                if (name.empty())
                    throw basic_error<char>("invalid Newick tree: at least one leaf node has no name");
                if (!names.insert(name).second)
                    throw basic_error<char>() << "invalid Newick tree; duplicate leaf node name '" << name << "'";
            }
            for (std::size_t k = 0; k < leafs.size(); ++k)
                if (names.count(std::to_string(k)) == 0)
                    throw basic_error<char>() << "invalid Newick tree: missing leaf named '" << k << "'";
            return leafs.size() - 1;
        }

        std::size_t _size = 0;
        std::unique_ptr<node_type> _root;
        std::vector<path_type> _paths;
    };
}

#endif
