#ifndef MVGFIT_AGI_READER_HPP
#define MVGFIT_AGI_READER_HPP

#include <cctype>
#include <cstddef>
#include <exception>
#include <fstream>
#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvgfit/shunting_yard.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// An admixture graph input file: the branch-length names, the admixture
    /// proportion names, K, and one expression per cell of the lower triangle
    /// of the rooted covariance matrix, row by row. Only the names some
    /// expression uses are kept; they are the parameters of the fit.
    template <typename T>
    class basic_agi_reader
    {
    public:
        typedef std::map<std::string, T> values_type;
        typedef basic_shunting_yard<T> expression_type;

        /// Every failure, an unreadable file included, is reported with the
        /// path so the user knows which input is at fault.
        explicit basic_agi_reader(const std::string& path)
        {
            try
            {
                std::ifstream in(path);
                _read(in);
            }
            catch (const std::exception& e)
            {
                throw basic_error<char>() << "error reading admixture graph input from file '" << path
                                          << "': " << e.what();
            }
        }

        explicit basic_agi_reader(std::istream& in)
        {
            _read(in);
        }

        std::size_t get_k() const
        {
            return _k;
        }

        /// Refuses a model of another number of components than the file's.
        void check_k(std::size_t k) const
        {
            if (k != _k)
                throw basic_error<char>() << "inconsistent component sizes " << _k << " and " << k
                                          << " in AGI file and F matrix.";
        }

        /// The used names, each with the value 0.
        const values_type& get_variables() const
        {
            return _variables;
        }

        const std::vector<std::string>& get_branch_names() const
        {
            return _branch_names;
        }

        const std::vector<std::string>& get_proportion_names() const
        {
            return _proportion_names;
        }

        /// The cells of the lower triangle of C, row by row.
        const std::vector<expression_type>& get_expressions() const
        {
            return _expressions;
        }

    private:
        void _read(std::istream& in)
        {
            _branch_names = _read_names(in);
            _proportion_names = _read_names(in);
            _k = _read_size(in);

            // K comes from the file and is compared with F only later, so the
            // number of expressions is not reserved ahead: a huge K must end
            // in "unexpected end of file", not in an allocation failure. The
            // count saturates rather than wrap for a K near the type's limit.
            const std::size_t half = _k % 2 == 0 ? _k / 2 : (_k - 1) / 2;
            const std::size_t other = _k % 2 == 0 ? _k - 1 : _k;
            const std::size_t count =
                half > static_cast<std::size_t>(-1) / other ? static_cast<std::size_t>(-1) : half * other;
            for (std::size_t n = 0; n < count; ++n)
                _expressions.emplace_back(_read_line(in));

            std::string extra;
            if (in >> extra)
                throw basic_error<char>() << "unexpected token: " << extra;

            std::set<std::string> declared;
            for (const std::vector<std::string>* names : { &_branch_names, &_proportion_names })
                for (const std::string& name : *names)
                    if (!declared.insert(name).second)
                        throw basic_error<char>() << "duplicate variable name '" << name << "'";

            std::set<std::string> used;
            for (const expression_type& expression : _expressions)
            {
                for (const auto& variable : expression.get_variables())
                {
                    if (declared.count(variable.first) == 0)
                        throw basic_error<char>()
                            << "undefined variable name '" << variable.first << "' in expression";
                    used.insert(variable.first);
                }
            }

            _remove_unused(_branch_names, used);
            _remove_unused(_proportion_names, used);
            for (const std::string& name : used)
                _variables[name] = T(0);
        }

        static void _remove_unused(std::vector<std::string>& names, const std::set<std::string>& used)
        {
            std::vector<std::string> kept;
            for (const std::string& name : names)
                if (used.count(name) != 0)
                    kept.push_back(name);
            names.swap(kept);
        }

        /// The next line that is neither empty nor a comment. Only a '#' in
        /// the first column starts a comment.
        static std::string _read_line(std::istream& in)
        {
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line[0] != '#')
                    return line;
            throw basic_error<char>("unexpected end of file");
        }

        static std::vector<std::string> _read_names(std::istream& in)
        {
            std::istringstream line(_read_line(in));
            std::vector<std::string> names;
            std::string name;
            while (line >> name)
            {
                if (!_validate_name(name))
                    throw basic_error<char>() << "invalid name: '" << name << "'";
                names.push_back(name);
            }
            return names;
        }

        static bool _validate_name(const std::string& text)
        {
            if (text.empty() || std::isalpha(static_cast<unsigned char>(text[0])) == 0)
                return false;
            for (const char c : text)
                if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_')
                    return false;
            return true;
        }

        static std::size_t _read_size(std::istream& in)
        {
            const std::string text = _read_line(in);
            std::istringstream line(text);

            // Formatted extraction of an unsigned value accepts a minus sign
            // and wraps the number around to a huge K, so a sign is refused
            // before extracting.
            line >> std::ws;
            std::size_t value = 0;
            if (line.peek() == '-' || !(line >> value) || value < 2)
                throw basic_error<char>() << "invalid size: " << text;

            std::string extra;
            if (line >> extra)
                throw basic_error<char>() << "unexpected token: " << extra;
            return value;
        }

        values_type _variables;
        std::vector<std::string> _branch_names;
        std::vector<std::string> _proportion_names;
        std::size_t _k = 0;
        std::vector<expression_type> _expressions;
    };

    using agi_reader = basic_agi_reader<double>;
}

#endif
