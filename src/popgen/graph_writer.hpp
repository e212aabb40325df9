#ifndef TARN_POPGEN_GRAPH_WRITER_HPP
#define TARN_POPGEN_GRAPH_WRITER_HPP

#include <cstddef>
#include <cstdio>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"
#include "popgen/population_graph.hpp"

namespace tarn
{
    /// The written forms of a fitted population graph: a Newick tree (trees
    /// only), a plain edge list, and an admixture graph input file for the
    /// covariance fit (mvgfit --ain), whose expressions are the graph's C
    /// generated from the same coefficients as the fit's.
    template <typename T>
    class basic_graph_writer
    {
    public:
        typedef basic_population_graph<T> graph_type;

        /// Newick with the populations' names. The root's two edges are one
        /// identified length: the first child (the outgroup's side) carries
        /// their sum, the second none.
        static std::string newick(const graph_type& graph, const std::vector<std::string>& names)
        {
            const int root = graph.get_root();
            const std::vector<int> top = graph.children(root);
            T sum = T(0);
            for (const int v : top)
                sum += graph.lengths[static_cast<std::size_t>(graph.nodes[static_cast<std::size_t>(v)].length)];
            std::ostringstream out;
            out << std::setprecision(10);
            out << '(';
            for (std::size_t i = 0; i < top.size(); ++i)
            {
                if (i > 0)
                    out << ',';
                _newick(graph, names, top[i], out);
                if (i == 0)
                    out << ':' << sum;
            }
            out << ");\n";
            return out.str();
        }

        /// One line per edge: parent, child, length or weight, kind ("drift"
        /// for an edge's drift, "admixture" for a pulse's weight, whose own
        /// drift is the "pulse" line). With no events the root's two edges
        /// are written as one: the first carries the sum, the second 0.
        static std::string edge_list(const graph_type& graph, const std::vector<std::string>& names)
        {
            std::ostringstream out;
            out << "# parent\tchild\tvalue\tkind: drift (edge length), pulse (the drift on a pulse's own edge),\n"
                << "# admixture (the weight w: the child takes w of its frequency through the pulse);\n"
                << "# populations by name, inner nodes n<number>\n";
            out << "parent\tchild\tvalue\tkind\n";
            out << std::setprecision(10);
            const int root = graph.get_root();
            const std::vector<int> top = graph.children(root);
            for (std::size_t v = 0; v < graph.nodes.size(); ++v)
            {
                const auto& n = graph.nodes[v];
                if (n.parent < 0)
                    continue;
                T length = graph.lengths[static_cast<std::size_t>(n.length)];
                if (graph.events() == 0 && n.parent == root && top.size() == 2)
                    length = static_cast<int>(v) == top[0]
                                 ? length + graph.lengths[static_cast<std::size_t>(
                                                graph.nodes[static_cast<std::size_t>(top[1])].length)]
                                 : T(0);
                out << graph.node_name(n.parent, names) << '\t' << graph.node_name(static_cast<int>(v), names) << '\t'
                    << length << "\tdrift\n";
                if (n.source >= 0)
                {
                    out << graph.node_name(n.source, names) << '\t' << graph.node_name(static_cast<int>(v), names)
                        << '\t' << graph.lengths[static_cast<std::size_t>(n.source_length)] << "\tpulse\n";
                    out << graph.node_name(n.source, names) << '\t' << graph.node_name(static_cast<int>(v), names)
                        << '\t' << graph.weights[static_cast<std::size_t>(n.weight)] << "\tadmixture\n";
                }
            }
            return out.str();
        }

        /// The admixture graph input: branch lengths e<i> (length i), weights
        /// w<i>, K, then C's lower triangle cell by cell, rooted at the first
        /// population. noise [K-1 x K-1] enters each cell as a constant.
        static std::string agi(const graph_type& graph, const std::vector<std::string>& names,
                               const basic_matrix<T>& noise)
        {
            const std::size_t k = graph.populations;
            std::vector<std::vector<std::string>> coef(graph.nodes.size());
            std::vector<char> done(graph.nodes.size(), 0);
            for (std::size_t v = 0; v < graph.nodes.size(); ++v)
                _coefficients(graph, static_cast<int>(v), coef, done);

            std::ostringstream out;
            out << "# Admixture graph of " << k << " populations, rows of F in this order:";
            for (const std::string& name : names)
                out << ' ' << name;
            out << "\n# C is rooted at " << names[0] << "; e<i> are drift lengths, w<i> pulse weights";
            out << "\n# (see the edge list for where they lie); constants are the populations' sampling noise\n";
            for (std::size_t e = 0; e < graph.lengths.size(); ++e)
                out << (e == 0 ? "" : " ") << "e" << e;
            out << '\n';
            for (std::size_t w = 0; w < graph.weights.size(); ++w)
                out << (w == 0 ? "" : " ") << "w" << w;
            out << (graph.weights.empty() ? " \n" : "\n");
            out << k << '\n';
            for (std::size_t i = 1; i < k; ++i)
                for (std::size_t m = 1; m <= i; ++m)
                {
                    std::string cell;
                    for (std::size_t e = 0; e < graph.lengths.size(); ++e)
                    {
                        const std::string bi = _difference(coef[i][e], coef[0][e]);
                        const std::string bm = _difference(coef[m][e], coef[0][e]);
                        if (bi.empty() || bm.empty())
                            continue;
                        std::string term = "e" + std::to_string(e);
                        if (bi != "1")
                            term += " * " + bi;
                        if (bm != "1")
                            term += " * " + bm;
                        cell += (cell.empty() ? "" : " + ") + term;
                    }
                    const T constant = noise(i - 1, m - 1);
                    if (constant != T(0))
                    {
                        char text[64];
                        std::snprintf(text, sizeof text, "%.20f", static_cast<double>(constant));
                        cell += (cell.empty() ? "" : " + ") + std::string(text);
                    }
                    out << (cell.empty() ? "0" : cell) << '\n';
                }
            return out.str();
        }

    private:
        static void _newick(const graph_type& graph, const std::vector<std::string>& names, int v, std::ostream& out)
        {
            const std::vector<int> below = graph.children(v);
            if (!below.empty())
            {
                out << '(';
                for (std::size_t i = 0; i < below.size(); ++i)
                {
                    if (i > 0)
                        out << ',';
                    _newick(graph, names, below[i], out);
                    out << ':' << graph.lengths[static_cast<std::size_t>(
                                      graph.nodes[static_cast<std::size_t>(below[i])].length)];
                }
                out << ')';
            }
            if (static_cast<std::size_t>(v) < graph.populations)
                out << names[static_cast<std::size_t>(v)];
        }

        /// The coefficient of every edge's drift in node v's frequency, as
        /// expressions ("" for none).
        static void _coefficients(const graph_type& graph, int v, std::vector<std::vector<std::string>>& coef,
                                  std::vector<char>& done)
        {
            const std::size_t vi = static_cast<std::size_t>(v);
            if (done[vi])
                return;
            const auto& n = graph.nodes[vi];
            const std::size_t e_size = graph.lengths.size();
            coef[vi].assign(e_size, std::string());
            done[vi] = 1;
            if (n.parent < 0)
                return;
            _coefficients(graph, n.parent, coef, done);
            std::vector<std::string> up = coef[static_cast<std::size_t>(n.parent)];
            up[static_cast<std::size_t>(n.length)] = _sum(up[static_cast<std::size_t>(n.length)], "1");
            if (n.source < 0)
            {
                coef[vi] = up;
                return;
            }
            _coefficients(graph, n.source, coef, done);
            std::vector<std::string> side = coef[static_cast<std::size_t>(n.source)];
            side[static_cast<std::size_t>(n.source_length)] =
                _sum(side[static_cast<std::size_t>(n.source_length)], "1");
            const std::string w = "w" + std::to_string(n.weight);
            for (std::size_t e = 0; e < e_size; ++e)
                coef[vi][e] = _sum(_product("(1 - " + w + ")", up[e]), _product(w, side[e]));
        }

        static std::string _sum(const std::string& a, const std::string& b)
        {
            if (a.empty())
                return b;
            if (b.empty())
                return a;
            return "(" + a + " + " + b + ")";
        }

        static std::string _product(const std::string& factor, const std::string& a)
        {
            if (a.empty())
                return a;
            return a == "1" ? factor : factor + " * " + a;
        }

        /// a - b, "" when both are none, and "1" when a is "1" and b none;
        /// with no unary minus in the language, -x is written (0 - x).
        static std::string _difference(const std::string& a, const std::string& b)
        {
            if (b.empty())
                return a.empty() ? a : (a == "1" ? a : "(" + a + ")");
            if (a == b)
                return std::string();
            return "(" + (a.empty() ? std::string("0") : a) + " - " + b + ")";
        }
    };
}

#endif
