#ifndef MVGFIT_SHUNTING_YARD_HPP
#define MVGFIT_SHUNTING_YARD_HPP

#include <cctype>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// One arithmetic expression over named parameters, kept in reverse
    /// Polish order so that it can be evaluated many times without being
    /// parsed again. The language has the four binary operators, parentheses,
    /// unsigned decimal numbers and names; there are no unary operators.
    ///
    /// Everything is done with explicit stacks, never by recursion, so that
    /// an expression of any length or nesting depth costs only heap memory.
    template <typename T>
    class basic_shunting_yard
    {
    public:
        typedef std::map<std::string, T> values_type;

        /// Scans, converts and evaluates once with every variable at zero, so
        /// that a malformed expression never gets past construction. Division
        /// by zero is not an error: only the structure is tested here.
        explicit basic_shunting_yard(const std::string& expression)
        {
            std::vector<_token> tokens;
            {
                std::istringstream in(expression);
                _scan(in, tokens);
            }
            _enqueue(tokens);
            _check_infix(tokens);
            for (const _token& token : _queue)
                if (token.type == _token::variable)
                    _variables[token.text] = T(0);
            evaluate(_variables);
        }

        /// The value of the expression for the given variable values.
        T evaluate(const values_type& values) const
        {
            std::vector<T> stack;
            return evaluate(values, stack);
        }

        /// The same, with the caller's work stack. Once the stack has held
        /// this expression's deepest point, evaluating allocates nothing.
        T evaluate(const values_type& values, std::vector<T>& stack) const
        {
            stack.clear();
            for (const _token& token : _queue)
            {
                switch (token.type)
                {
                case _token::number:
                    stack.push_back(token.value);
                    break;

                case _token::variable:
                {
                    const auto found = values.find(token.text);
                    if (found == values.end())
                        throw basic_error<char>() << "undefined variable '" << token.text << "'";
                    stack.push_back(found->second);
                    break;
                }

                default:
                {
                    if (stack.size() < 2)
                        throw basic_error<char>("invalid expression");
                    const T rhs = stack.back();
                    stack.pop_back();
                    T& lhs = stack.back();
                    switch (token.type)
                    {
                    case _token::plus:
                        lhs = lhs + rhs;
                        break;
                    case _token::minus:
                        lhs = lhs - rhs;
                        break;
                    case _token::multiply:
                        lhs = lhs * rhs;
                        break;
                    default:
                        lhs = lhs / rhs;
                        break;
                    }
                    break;
                }
                }
            }
            if (stack.size() != 1)
                throw basic_error<char>("invalid expression");
            return stack.back();
        }

        /// Every name the expression uses, each once; the values mean nothing.
        const values_type& get_variables() const
        {
            return _variables;
        }

    private:
        struct _token
        {
            enum type_t
            {
                end,
                minus,
                number,
                lparen,
                rparen,
                plus,
                divide,
                multiply,
                variable
            };

            type_t type;
            std::string text;

            /// A number's value, converted once when it is scanned so that
            /// evaluation never reads text.
            T value;
        };

        static bool _is_operator(typename _token::type_t type)
        {
            return type == _token::plus || type == _token::minus || type == _token::multiply ||
                   type == _token::divide;
        }

        static int _precedence(typename _token::type_t type)
        {
            return type == _token::multiply || type == _token::divide ? 2 : 1;
        }

        static bool _is_digit(int c)
        {
            return c != std::char_traits<char>::eof() && std::isdigit(c) != 0;
        }

        static bool _is_name_char(int c)
        {
            return c != std::char_traits<char>::eof() && (std::isalnum(c) != 0 || c == '_');
        }

        static void _push(std::vector<_token>& output, typename _token::type_t type)
        {
            output.push_back(_token{ type, std::string(), T(0) });
        }

        static void _scan(std::istream& in, std::vector<_token>& output)
        {
            // Characters are classified as unsigned values: a byte above 127
            // passed as a negative char would be undefined for <cctype>.
            for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get())
            {
                if (std::isspace(c) != 0)
                    continue;
                switch (c)
                {
                case '(':
                    _push(output, _token::lparen);
                    continue;
                case ')':
                    _push(output, _token::rparen);
                    continue;
                case '*':
                    _push(output, _token::multiply);
                    continue;
                case '+':
                    _push(output, _token::plus);
                    continue;
                case '-':
                    _push(output, _token::minus);
                    continue;
                case '/':
                    _push(output, _token::divide);
                    continue;
                default:
                    break;
                }

                if (std::isalpha(c) != 0)
                {
                    std::string text(1, static_cast<char>(c));
                    while (_is_name_char(in.peek()))
                        text += static_cast<char>(in.get());
                    output.push_back(_token{ _token::variable, text, T(0) });
                }
                else if (std::isdigit(c) != 0)
                {
                    std::string text(1, static_cast<char>(c));
                    while (_is_digit(in.peek()))
                        text += static_cast<char>(in.get());
                    if (in.peek() == '.')
                    {
                        text += static_cast<char>(in.get());
                        while (_is_digit(in.peek()))
                            text += static_cast<char>(in.get());
                    }
                    T value = T(0);
                    std::istringstream number(text);
                    number >> value;
                    output.push_back(_token{ _token::number, text, value });
                }
                else
                {
                    throw basic_error<char>() << "invalid symbol '" << static_cast<char>(c) << "'";
                }
            }
            _push(output, _token::end);
        }

        /// The conversion and the stack count alone let operators stand
        /// outside their operands ("1 2 +", "+ 1 2" and "a ()" would all give
        /// a value), so the order of the tokens is checked as infix: operands
        /// and operators alternate, an expression starts and ends with an
        /// operand, and parentheses hold one. Anything else is as invalid as
        /// an operator short of operands. Runs after the conversion, so that
        /// unbalanced parentheses are still reported as such.
        static void _check_infix(const std::vector<_token>& tokens)
        {
            bool operand_expected = true;
            for (const _token& token : tokens)
            {
                bool fits = true;
                switch (token.type)
                {
                case _token::number:
                case _token::variable:
                    fits = operand_expected;
                    operand_expected = false;
                    break;
                case _token::lparen:
                    fits = operand_expected;
                    break;
                case _token::rparen:
                case _token::end:
                    fits = !operand_expected;
                    break;
                default:
                    fits = !operand_expected;
                    operand_expected = true;
                    break;
                }
                if (!fits)
                    throw basic_error<char>("invalid expression");
            }
        }

        void _enqueue(const std::vector<_token>& tokens)
        {
            std::vector<typename _token::type_t> stack;
            for (const _token& token : tokens)
            {
                switch (token.type)
                {
                case _token::number:
                case _token::variable:
                    _queue.push_back(token);
                    break;

                case _token::lparen:
                    stack.push_back(token.type);
                    break;

                case _token::rparen:
                    if (stack.empty())
                        throw basic_error<char>("mismatched parentheses");
                    while (stack.back() != _token::lparen)
                    {
                        _push(_queue, stack.back());
                        stack.pop_back();
                        if (stack.empty())
                            throw basic_error<char>("mismatched parentheses");
                    }
                    stack.pop_back();
                    break;

                case _token::end:
                    break;

                default:
                    // Equal precedence pops too, which makes every operator
                    // left-associative: 2 - 3 - 4 is (2 - 3) - 4.
                    while (!stack.empty() && _is_operator(stack.back()) &&
                           _precedence(stack.back()) >= _precedence(token.type))
                    {
                        _push(_queue, stack.back());
                        stack.pop_back();
                    }
                    stack.push_back(token.type);
                    break;
                }
            }
            while (!stack.empty())
            {
                if (stack.back() == _token::lparen)
                    throw basic_error<char>("mismatched parentheses");
                _push(_queue, stack.back());
                stack.pop_back();
            }
        }

        values_type _variables;
        std::vector<_token> _queue;
    };

    using shunting_yard = basic_shunting_yard<double>;
}

#endif
