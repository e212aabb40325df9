// Newick tree files. A tree that is read must be well formed: nodes numbered
// 1 to n in pre-order, every child pointing back at its parent, labels
// trimmed and free of delimiters; written out, it must read back as the same
// tree; and rerooted at any node it must stay the same tree.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "mvgfit/newick_node.hpp"
#include "mvgfit/rerooted_tree.hpp"
#include "tarn/tuning.hpp"

namespace
{
    typedef tarn::basic_newick_node<double> node;

    bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

    /// Walks the tree without recursion; checks the links, the numbering and
    /// the labels, and returns the nodes in pre-order.
    std::vector<const node*> check_tree(const node& root, bool numbered_in_preorder)
    {
        using tarn::fuzz::check;
        std::vector<const node*> order;
        std::vector<const node*> stack{&root};
        check(root.get_parent() == nullptr, "the root has a parent");
        while (!stack.empty())
        {
            const node* current = stack.back();
            stack.pop_back();
            order.push_back(current);
            const std::string& name = current->get_name();
            check(name.empty() || (!is_space(name.front()) && !is_space(name.back())), "a label is not trimmed");
            for (const char c : name)
                check(std::strchr(";:(),", c) == nullptr || c == '\0', "a label holds a delimiter");
            const auto& children = current->get_children();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
            {
                check(*it != nullptr, "a null child");
                check((*it)->get_parent() == current, "a child does not point back at its parent");
                stack.push_back(*it);
            }
        }
        if (numbered_in_preorder)
            for (std::size_t n = 0; n < order.size(); ++n)
                check(order[n]->get_id() == static_cast<int>(n + 1), "nodes are not numbered 1 to n in pre-order");
        return order;
    }

    /// Text that names the tree's shape, labels and which edges carry lengths.
    std::string shape(const node& root)
    {
        std::ostringstream out;
        root.for_each([&out](const node& n) {
            out << n.get_id() << ' ' << n.get_children().size() << ' ' << n.has_length() << ' ' << n.get_name().size()
                << ':' << n.get_name() << ';';
        });
        return out.str();
    }

    /// The undirected edges as pairs of numbers, each with its length.
    std::multiset<std::string> edges(const node& root)
    {
        std::multiset<std::string> result;
        root.for_each([&result](const node& n) {
            if (n.get_parent() == nullptr)
                return;
            const int a = n.get_id(), b = n.get_parent()->get_id();
            std::ostringstream edge;
            edge << (a < b ? a : b) << '-' << (a < b ? b : a) << ' ' << n.has_length() << ' '
                 << std::setprecision(17) << n.get_length();
            result.insert(edge.str());
        });
        return result;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::string path = tarn::fuzz::scratch::write("tree.nwk", data, size);

    std::unique_ptr<node> root;
    if (!tarn::fuzz::attempt([&] { root = node::read(path); }, "newick read"))
        return 0;
    const std::vector<const node*> nodes = check_tree(*root, true);

    // Written in fixed notation every length is plain digits, which the
    // reader takes back (the default notation may write an exponent).
    std::ostringstream written;
    written << std::fixed << std::setprecision(6);
    root->write(written);
    const std::string again = tarn::fuzz::scratch::write("again.nwk", written.str());
    std::unique_ptr<node> back;
    check(tarn::fuzz::attempt([&] { back = node::read(again); }, "newick read of written text"),
          "a written tree does not read back: " + written.str());
    check(shape(*back) == shape(*root), "a written tree reads back as another tree");

    // As a tree of components: leaves 0 to K-1, rerooted at leaf 0, and the
    // path of every other leaf leads from it up to the new root.
    std::unique_ptr<tarn::basic_rerooted_tree<double>> components;
    if (tarn::fuzz::attempt([&] { components = std::make_unique<tarn::basic_rerooted_tree<double>>(*root); },
                            "rerooted tree"))
    {
        const std::size_t leaves = root->find_leafs().size();
        check(components->get_size() + 1 == leaves, "the order of C is not the leaf count minus one");
        check(components->get_root() != nullptr && components->get_root()->get_name() == "0",
              "the tree is not rerooted at component 0");
        check(components->get_paths().size() == components->get_size(), "a component has no path");
        for (std::size_t k = 1; k <= components->get_size(); ++k)
        {
            const auto& path = components->get_paths()[k - 1].get_nodes();
            check(!path.empty(), "a component's path is empty");
            bool has_leaf = false;
            for (const auto& entry : path)
            {
                check(entry.second->get_id() == entry.first, "a path is keyed by another node's number");
                check(entry.second->get_parent() != nullptr, "a path holds the root");
                has_leaf = has_leaf || (entry.second->is_leaf() && entry.second->get_name() == std::to_string(k));
            }
            check(has_leaf, "a component's path does not start at its leaf");
        }
    }

    if (nodes.size() > 64)
        return 0;
    for (const node* at : nodes)
    {
        const std::unique_ptr<node> rerooted = at->reroot();
        check(rerooted->get_id() == at->get_id(), "the new root is not the chosen node");
        const std::vector<const node*> copy = check_tree(*rerooted, false);
        check(copy.size() == nodes.size(), "rerooting changed the number of nodes");
        std::set<int> ids;
        for (const node* n : copy)
            ids.insert(n->get_id());
        check(ids.size() == nodes.size(), "rerooting duplicated a number");
        check(edges(*rerooted) == edges(*root), "rerooting changed an edge or its length");
    }
    return 0;
}
