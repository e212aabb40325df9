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
                << "# parameter: its name in the .agi file; populations by name, inner nodes n<number>\n";
            out << "parent\tchild\tvalue\tkind\tparameter\n";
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
                    << length << "\tdrift\te" << n.length << '\n';
                if (n.source >= 0)
                {
                    out << graph.node_name(n.source, names) << '\t' << graph.node_name(static_cast<int>(v), names)
                        << '\t' << graph.lengths[static_cast<std::size_t>(n.source_length)] << "\tpulse\te"
                        << n.source_length << '\n';
                    out << graph.node_name(n.source, names) << '\t' << graph.node_name(static_cast<int>(v), names)
                        << '\t' << graph.weights[static_cast<std::size_t>(n.weight)] << "\tadmixture\tw" << n.weight
                        << '\n';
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
            out << "\n# C is rooted at " << names[0] << "; drift lengths e<i> and pulse weights w<i> are named"
                << "\n# in the edge list; constants are the populations' sampling noise. The covariance fit"
                << "\n# starts every parameter at 0.5, so each is scaled to put the fitted graph there:"
                << "\n# drift length i is e<i> times twice its fitted value, weight i is 2 w<i> times its"
                << "\n# fitted value (or 1 - 2 (1 - w<i>) times 1 less it, when the fitted value is above"
                << "\n# one half). The fitted values:\n";
            out << "# fitted:" << std::setprecision(17);
            for (std::size_t e = 0; e < graph.lengths.size(); ++e)
                out << " e" << e << '=' << graph.lengths[e];
            for (std::size_t w = 0; w < graph.weights.size(); ++w)
                out << " w" << w << '=' << graph.weights[w];
            out << '\n';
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
                        std::string term = "e" + std::to_string(e) + " * " + _constant(T(2) * graph.lengths[e]);
                        if (bi != "1")
                            term += " * " + bi;
                        if (bm != "1")
                            term += " * " + bm;
                        cell += (cell.empty() ? "" : " + ") + term;
                    }
                    const T constant = noise(i - 1, m - 1);
                    if (constant != T(0))
                        cell += (cell.empty() ? "" : " + ") + _constant(constant);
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
            const std::string w = _weight(graph, static_cast<std::size_t>(n.weight));
            for (std::size_t e = 0; e < e_size; ++e)
                coef[vi][e] = _sum(_product("(1 - " + w + ")", up[e]), _product(w, side[e]));
        }

        /// A number in the expression language: digits, a point, digits.
        static std::string _constant(T value)
        {
            char text[96];
            std::snprintf(text, sizeof text, "%.30f", static_cast<double>(value));
            return text;
        }

        /// Weight i as an expression of w<i> that is its fitted value at
        /// w<i> = 0.5 and stays within [0, 1] for w<i> in (0, 1).
        static std::string _weight(const graph_type& graph, std::size_t i)
        {
            const T fitted = graph.weights[i];
            const std::string w = "w" + std::to_string(i);
            if (fitted <= T(0.5))
                return "(" + _constant(T(2) * fitted) + " * " + w + ")";
            return "(1 - " + _constant(T(2) * (T(1) - fitted)) + " * (1 - " + w + "))";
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
