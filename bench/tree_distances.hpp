#ifndef BENCH_TREE_DISTANCES_HPP
#define BENCH_TREE_DISTANCES_HPP

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn::bench
{
    /// Minimal Newick reader for the simulator: leaves are component
    /// numbers, every branch may carry ":length". Only the pairwise leaf
    /// distances are kept.
    class basic_tree_distances
    {
    public:
        static basic_matrix<double> create_c(const std::string& text, std::size_t k)
        {
            basic_tree_distances t(text);
            t._parse_subtree(std::size_t(-1), 0);
            t._skip_blanks();
            if (t._pos < t._text.size() && t._text[t._pos] == ';')
                ++t._pos;
            t._skip_blanks();
            if (t._pos != t._text.size())
                throw basic_error<char>() << "unexpected text at offset " << t._pos << " of the tree";
            std::vector<std::size_t> leaf_node(k, std::size_t(-1));
            for (std::size_t n = 0; n < t._label.size(); ++n)
            {
                if (t._label[n].empty())
                    continue;
                char* end = nullptr;
                const unsigned long leaf = std::strtoul(t._label[n].c_str(), &end, 10);
                if (*end != '\0' || leaf >= k)
                    throw basic_error<char>() << "tree leaf '" << t._label[n] << "' is not a component below " << k;
                if (leaf_node[leaf] != std::size_t(-1))
                    throw basic_error<char>() << "tree leaf " << leaf << " appears twice";
                leaf_node[leaf] = n;
            }
            for (std::size_t leaf = 0; leaf < k; ++leaf)
                if (leaf_node[leaf] == std::size_t(-1))
                    throw basic_error<char>() << "tree has no leaf " << leaf;
            // Rooted at leaf 0, the covariance of leaves k and l is the
            // length of the path they share from leaf 0.
            basic_matrix<double> c(k - 1, k - 1);
            for (std::size_t a = 1; a < k; ++a)
                for (std::size_t b = 1; b < k; ++b)
                    c(a - 1, b - 1) = 0.5 * (t._distance(leaf_node[0], leaf_node[a]) +
                                             t._distance(leaf_node[0], leaf_node[b]) -
                                             t._distance(leaf_node[a], leaf_node[b]));
            return c;
        }

    private:
        explicit basic_tree_distances(const std::string& text) : _text(text) {}

        void _skip_blanks()
        {
            while (_pos < _text.size() && std::isspace(static_cast<unsigned char>(_text[_pos])))
                ++_pos;
        }

        std::size_t _parse_subtree(std::size_t parent, std::size_t depth)
        {
            if (depth > 1000)
                throw basic_error<char>("tree nested too deeply");
            const std::size_t node = _parent.size();
            _parent.push_back(parent);
            _length.push_back(0.0);
            _label.emplace_back();
            _skip_blanks();
            if (_pos < _text.size() && _text[_pos] == '(')
            {
                do
                {
                    ++_pos;
                    _parse_subtree(node, depth + 1);
                    _skip_blanks();
                } while (_pos < _text.size() && _text[_pos] == ',');
                if (_pos >= _text.size() || _text[_pos] != ')')
                    throw basic_error<char>("missing ')' in the tree");
                ++_pos;
                _skip_blanks();
                while (_pos < _text.size() && std::strchr(":,);", _text[_pos]) == nullptr)
                    ++_pos; // inner labels are ignored
            }
            else
            {
                const std::size_t start = _pos;
                while (_pos < _text.size() && std::strchr(":,); \t\n", _text[_pos]) == nullptr)
                    ++_pos;
                _label[node] = _text.substr(start, _pos - start);
                if (_label[node].empty())
                    throw basic_error<char>() << "missing leaf label at offset " << start << " of the tree";
            }
            _skip_blanks();
            if (_pos < _text.size() && _text[_pos] == ':')
            {
                ++_pos;
                const char* begin = _text.c_str() + _pos;
                char* end = nullptr;
                _length[node] = std::strtod(begin, &end);
                if (end == begin || !(_length[node] >= 0.0))
                    throw basic_error<char>() << "invalid branch length at offset " << _pos << " of the tree";
                _pos += std::size_t(end - begin);
            }
            return node;
        }

        double _distance(std::size_t a, std::size_t b) const
        {
            std::vector<double> up(_parent.size(), -1.0);
            double d = 0.0;
            for (std::size_t n = a; n != std::size_t(-1); n = _parent[n])
            {
                up[n] = d;
                d += _length[n];
            }
            d = 0.0;
            for (std::size_t n = b; n != std::size_t(-1); n = _parent[n])
            {
                if (up[n] >= 0.0)
                    return d + up[n];
                d += _length[n];
            }
            return d;
        }

        std::string _text;
        std::size_t _pos = 0;
        std::vector<std::size_t> _parent;
        std::vector<double> _length;
        std::vector<std::string> _label;
    };
}

#endif
