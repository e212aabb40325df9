#ifndef MVGFIT_NEWICK_NODE_HPP
#define MVGFIT_NEWICK_NODE_HPP

#include <cctype>
#include <cstddef>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvgfit/scanner.hpp"
#include "tarn/error.hpp"
#include "tarn/result_file.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// One node of a Newick tree: its label, its number and the length of the
    /// edge to its parent. A node owns its children; deleting the root deletes
    /// the tree. The parent pointer is a back reference only.
    template <typename T>
    class basic_newick_node
    {
    public:
        typedef T value_type;
        typedef std::unique_ptr<basic_newick_node> pointer;

        basic_newick_node() = default;

        ~basic_newick_node()
        {
            _destruct();
        }

        // Children are owned through raw pointers, so a copy would share them.
        basic_newick_node(const basic_newick_node&) = delete;
        basic_newick_node& operator=(const basic_newick_node&) = delete;

        const std::vector<basic_newick_node*>& get_children() const { return _children; }
        const basic_newick_node* get_parent() const { return _parent; }
        basic_newick_node* get_parent() { return _parent; }
        bool has_length() const { return _has_length; }
        int get_id() const { return _id; }
        T get_length() const { return _length; }
        const std::string& get_name() const { return _name; }
        bool is_leaf() const { return _children.empty(); }

        void set_length(T length, bool has_length = true)
        {
            _length = length;
            _has_length = has_length;
        }

        /// Reads a whole tree file: one node, ';', then nothing but white space.
        /// A path that cannot be opened reads as an empty file.
        static pointer read(const std::string& path)
        {
            std::ifstream in(path);
            return read(in);
        }

        /// Reads a whole tree from the stream, as from a file.
        static pointer read(std::istream& in)
        {
            pointer root(new basic_newick_node());
            int counter = 0;
            basic_scanner<char> scanner(in);
            root->_read(scanner, counter, 0);
            scanner.expect(';');
            scanner.skip_whitespace();
            if (!scanner.is_end())
            {
                const std::string token = scanner.read_token(nullptr);
                throw basic_error<char>() << "expected end of stream but encountered  '" << token << "'";
            }
            return root;
        }

        /// The tree below this node, ';' and a newline, in a fresh stream's
        /// number format; an existing file is replaced. A file that cannot be
        /// created or written is an error, as for the matrices.
        void write(const std::string& path) const
        {
            basic_result_set<char> results;
            write(path, results);
            results.commit();
        }

        /// As write(path), as one file of results.
        void write(const std::string& path, basic_result_set<char>& results) const
        {
            results.write(path, "tree", [this](std::ostream& out) { write(out); });
        }

        /// The tree below this node, ';' and a newline, in the stream's
        /// current number format.
        void write(std::ostream& out) const
        {
            _write(out);
            out << ";\n";
            out.flush();
        }

        std::string str() const
        {
            std::ostringstream out;
            _write(out);
            out << ';';
            return out.str();
        }

        /// The first node, in post-order, for which the predicate holds: a
        /// node is tested only after all of its descendants.
        template <typename TPredicate>
        basic_newick_node* find_first(TPredicate predicate)
        {
            for (basic_newick_node* child : _children)
            {
                basic_newick_node* found = child->find_first(predicate);
                if (found != nullptr)
                    return found;
            }
            return predicate(static_cast<const basic_newick_node&>(*this)) ? this : nullptr;
        }

        template <typename TPredicate>
        const basic_newick_node* find_first(TPredicate predicate) const
        {
            return const_cast<basic_newick_node*>(this)->find_first(predicate);
        }

        basic_newick_node* find_name(const std::string& name)
        {
            return find_first([&name](const basic_newick_node& node) { return node._name == name; });
        }

        const basic_newick_node* find_name(const std::string& name) const
        {
            return const_cast<basic_newick_node*>(this)->find_name(name);
        }

        /// The first leaf, in post-order, with this label. Components are
        /// looked up among the leaves only: inner labels such as support
        /// values may well read "1" and must not stand in for a component.
        basic_newick_node* find_leaf(const std::string& name)
        {
            return find_first([&name](const basic_newick_node& node) {
                return node._children.empty() && node._name == name;
            });
        }

        const basic_newick_node* find_leaf(const std::string& name) const
        {
            return const_cast<basic_newick_node*>(this)->find_leaf(name);
        }

        basic_newick_node* find_id(int id)
        {
            return find_first([id](const basic_newick_node& node) { return node._id == id; });
        }

        const basic_newick_node* find_id(int id) const
        {
            return const_cast<basic_newick_node*>(this)->find_id(id);
        }

        /// Visits every node in post-order.
        template <typename TFunction>
        void for_each(TFunction function)
        {
            for (basic_newick_node* child : _children)
                child->for_each(function);
            function(*this);
        }

        template <typename TFunction>
        void for_each(TFunction function) const
        {
            for (const basic_newick_node* child : _children)
                child->for_each(function);
            function(*this);
        }

        template <typename TPredicate>
        std::set<const basic_newick_node*> find_all(TPredicate predicate) const
        {
            std::set<const basic_newick_node*> found;
            for_each([&found, &predicate](const basic_newick_node& node) {
                if (predicate(node))
                    found.insert(&node);
            });
            return found;
        }

        std::set<const basic_newick_node*> find_leafs() const
        {
            return find_all([](const basic_newick_node& node) { return node._children.empty(); });
        }

        /// An independent copy of the whole tree hung from a copy of this node.
        /// Numbers, labels and edges are kept; each edge length stays with its
        /// edge, so the former ancestors take the lengths of the edges below
        /// them, and the new root takes the former root's own length.
        pointer reroot() const
        {
            pointer root(_copy_fields(*this));
            _copy_children(*this, *root, nullptr);
            _copy_parents(*this, *root);

            const basic_newick_node* top = this;
            while (top->_parent != nullptr)
                top = top->_parent;
            root->_has_length = top->_has_length;
            root->_length = top->_length;
            return root;
        }

    private:
        static bool _is_space(char c)
        {
            return std::isspace(static_cast<unsigned char>(c)) != 0;
        }

        static std::string _trim(const std::string& text)
        {
            std::size_t first = 0;
            std::size_t last = text.size();
            while (first < last && _is_space(text[first]))
                ++first;
            while (last > first && _is_space(text[last - 1]))
                --last;
            return text.substr(first, last - first);
        }

        /// Appends a new node to the children first, so that a failure while
        /// it is being read leaves nothing unowned.
        basic_newick_node* _append_child()
        {
            pointer child(new basic_newick_node());
            child->_parent = this;
            _children.push_back(child.get());
            return child.release();
        }

        /// depth counts the parentheses around this node; the recursion it
        /// mirrors is what the limit protects.
        void _read(basic_scanner<char>& scanner, int& counter, std::size_t depth)
        {
            static const char delims[] = ";:(),";

            _id = ++counter;
            scanner.skip_whitespace();
            if (scanner.is_next('('))
            {
                if (depth >= tuning::newick_max_depth)
                    throw basic_error<char>() << "invalid Newick tree: parentheses nested deeper than "
                                              << tuning::newick_max_depth << " levels";
                do
                {
                    scanner.advance();
                    _append_child()->_read(scanner, counter, depth + 1);
                    scanner.skip_whitespace();
                } while (scanner.is_next(','));
                scanner.expect(')');
            }

            _name = _trim(scanner.read_token(delims));

            scanner.skip_whitespace();
            if (scanner.is_next(':'))
            {
                scanner.advance();
                _length = scanner.template read_real<T>();
                _has_length = true;
            }
        }

        void _write(std::ostream& out) const
        {
            if (!_children.empty())
            {
                out << '(';
                for (std::size_t i = 0; i < _children.size(); ++i)
                {
                    if (i != 0)
                        out << ',';
                    _children[i]->_write(out);
                }
                out << ')';
            }
            if (!_name.empty())
                out << _name;
            if (_has_length)
                out << ':' << _length;
        }

        static pointer _copy_fields(const basic_newick_node& source)
        {
            pointer copy(new basic_newick_node());
            copy->_has_length = source._has_length;
            copy->_id = source._id;
            copy->_length = source._length;
            copy->_name = source._name;
            return copy;
        }

        /// Hangs a copy of source's four fields under destination.
        static basic_newick_node* _append_copy(const basic_newick_node& source, basic_newick_node& destination)
        {
            pointer copy(_copy_fields(source));
            copy->_parent = &destination;
            destination._children.push_back(copy.get());
            return copy.release();
        }

        static void _copy_children(const basic_newick_node& source, basic_newick_node& destination,
                                   const basic_newick_node* skip)
        {
            for (const basic_newick_node* child : source._children)
            {
                if (child == skip)
                    continue;
                _copy_children(*child, *_append_copy(*child, destination), nullptr);
            }
        }

        /// Copies source's ancestors upside down under destination: the parent
        /// becomes a child, its other children keep their order and its own
        /// parent follows them last.
        static void _copy_parents(const basic_newick_node& source, basic_newick_node& destination)
        {
            const basic_newick_node* parent = source._parent;
            if (parent == nullptr)
                return;
            basic_newick_node* parent_copy = _append_copy(*parent, destination);
            for (const basic_newick_node* child : parent->_children)
            {
                if (child == &source)
                    continue;
                _copy_children(*child, *_append_copy(*child, *parent_copy), nullptr);
            }
            _copy_parents(*parent, *parent_copy);
            // The edge between source and its parent is now below the parent's copy.
            parent_copy->_has_length = source._has_length;
            parent_copy->_length = source._length;
        }

        void _destruct()
        {
            for (basic_newick_node* child : _children)
                delete child;
            _children.clear();
        }

        std::vector<basic_newick_node*> _children;
        bool _has_length = false;
        int _id = 0;
        T _length = T(0.0);
        std::string _name;
        basic_newick_node* _parent = nullptr;
    };

    using newick_node = basic_newick_node<double>;
}

#endif
