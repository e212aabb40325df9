// The infix expression evaluator against a reference: a recursive-descent
// parser of the same language (binary + - * /, parentheses, unsigned decimal
// numbers, names; no unary operators), written here independently. Both must
// accept the same texts and, with the same variable values, give the same
// number bit for bit, since both apply the operators left to right.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "mvgfit/shunting_yard.hpp"

namespace
{
    struct token
    {
        // For 'n' and 'v' the characters are kept in text; for operators and parentheses text
        // stays empty, since kind already says it all.
        char kind; // 'n' number, 'v' name, or the operator or parenthesis itself
        std::string text;
    };

    /// false when a character starts no token.
    bool tokenize(const std::string& text, std::vector<token>& out)
    {
        // Each branch moves n past at least one character or returns, so the loop ends. On failure
        // the tokens found so far remain in out, and the caller must go by the return value.
        std::size_t n = 0;
        while (n < text.size())
        {
            const unsigned char c = static_cast<unsigned char>(text[n]);
            if (std::isspace(c))
                ++n;
            else if (c == '(' || c == ')' || c == '+' || c == '-' || c == '*' || c == '/')
            {
                out.push_back({static_cast<char>(c), std::string()});
                ++n;
            }
            else if (std::isalpha(c))
            {
                std::size_t end = n + 1;
                while (end < text.size() &&
                       (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                    ++end;
                out.push_back({'v', text.substr(n, end - n)});
                n = end;
            }
            else if (std::isdigit(c))
            {
                std::size_t end = n + 1;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                    ++end;
                // Digits after the point are optional but digits before it are not: "1." is one
                // number, ".5" is refused. A second point starts no token, so "1.2.3" fails here,
                // whereas "2x" scans as a number and a name and is left for the parser to refuse.
                if (end < text.size() && text[end] == '.')
                {
                    ++end;
                    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                        ++end;
                }
                out.push_back({'n', text.substr(n, end - n)});
                n = end;
            }
            else
                return false;
        }
        return true;
    }

    // Precedence comes from the call chain: _expression handles + and - over results of _term,
    // which handles * and / over results of _factor, which recurses into _expression for
    // parentheses. All share the cursor _at, which only moves forward and is never reset, so an
    // object is good for one parse. The tokens and values are held by reference and must outlive
    // it.
    class reference
    {
    public:
        reference(const std::vector<token>& tokens, const std::map<std::string, double>& values)
            : _tokens(tokens), _values(values)
        {
        }

        /// false when the text is not an expression of the language, or when
        /// it nests too deeply for this parser (too_deep is then set).
        bool parse(double& result)
        {
            if (!_expression(result, 0))
                return false;
            // Leftover tokens mean failure: in "a b" or "1)" a valid expression ends before the
            // text does.
            return _at == _tokens.size();
        }

        bool too_deep = false;

    private:
        bool _peek(char kind) const { return _at < _tokens.size() && _tokens[_at].kind == kind; }

        bool _expression(double& value, int depth)
        {
            if (!_term(value, depth))
                return false;
            // Folding each operand into value at once makes the operators group to the left:
            // "8-3-2" becomes 5, then 3, not 8-(3-2) = 7. The order also fixes the rounding, which
            // the exact comparison in the target depends on.
            while (_peek('+') || _peek('-'))
            {
                const char op = _tokens[_at++].kind;
                double rhs = 0;
                if (!_term(rhs, depth))
                    return false;
                value = op == '+' ? value + rhs : value - rhs;
            }
            return true;
        }

        bool _term(double& value, int depth)
        {
            if (!_factor(value, depth))
                return false;
            // Same left-to-right folding, so "8/4/2" gives 1. A zero divisor is not treated as a
            // parse failure; the quotient is simply carried on.
            while (_peek('*') || _peek('/'))
            {
                const char op = _tokens[_at++].kind;
                double rhs = 0;
                if (!_factor(rhs, depth))
                    return false;
                value = op == '*' ? value * rhs : value / rhs;
            }
            return true;
        }

        bool _factor(double& value, int depth)
        {
            if (_peek('n'))
            {
                std::istringstream in(_tokens[_at++].text);
                value = 0;
                in >> value;
                return true;
            }
            if (_peek('v'))
            {
                // at() throws for an unknown name, so the caller must supply a value for every 'v'
                // token; the target fills the map from the same token list.
                value = _values.at(_tokens[_at++].text);
                return true;
            }
            if (_peek('('))
            {
                // Bounds the recursion so that long runs of "(" cannot exhaust the stack. The
                // outermost parenthesis is met at depth 0, so 501 nested levels are parsed and the
                // 502nd gives up.
                if (depth > 500)
                {
                    too_deep = true;
                    return false;
                }
                ++_at;
                if (!_expression(value, depth + 1) || !_peek(')'))
                    return false;
                ++_at;
                return true;
            }
            // Reached at the end of the tokens, at an operator or at a stray ")". This is what
            // refuses empty text, "()", "a+" and a leading sign as in "-a".
            return false;
        }

        const std::vector<token>& _tokens;
        const std::map<std::string, double>& _values;
        std::size_t _at = 0;
    };

    /// A value per name that differs between names and avoids round numbers.
    double value_of(const std::string& name)
    {
        // Depends on the name alone, so an input replays with the same values. The unsigned
        // arithmetic wraps by definition, and h % 1000 keeps the result between 0.125 and about
        // 142.84, so no variable is itself zero or negative.
        std::uint32_t h = 2166136261u;
        for (const char c : name)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return 0.125 + double(h % 1000) / 7.0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<tarn::basic_shunting_yard<double>> expression;
    std::string message;
    const bool ok = tarn::fuzz::attempt(
        [&] { expression = std::make_unique<tarn::basic_shunting_yard<double>>(text); }, "shunting_yard", message);

    std::vector<token> tokens;
    const bool scanned = tokenize(text, tokens);
    std::map<std::string, double> values;
    // A repeated name just stores the same value again, leaving one entry per distinct name, which
    // the size comparison with get_variables() below relies on.
    for (const token& t : tokens)
        if (t.kind == 'v')
            values[t.text] = value_of(t.text);
    reference parser(tokens, values);
    double expected = 0;
    // The parser runs only on a complete scan; otherwise the tokens before a bad character, as in
    // "a+b#", could pass for a valid expression.
    const bool valid = scanned && parser.parse(expected);
    // Giving up on depth says nothing about validity, so there is no verdict to compare and the
    // input is dropped before either check on acceptance.
    if (parser.too_deep)
        return 0;

    if (!ok)
    {
        check(message == "mismatched parentheses" || message == "invalid expression" ||
                  tarn::fuzz::starts_with(message, "invalid symbol '"),
              "the expression failed with an unknown message: " + message);
        check(!valid, "a valid expression was refused: " + message);
        return 0;
    }
    check(valid, "a text that is no expression of the language was accepted");

    // The names reported are exactly the names in the text.
    const auto& names = expression->get_variables();
    // Equal sizes plus membership of each expected name prove the two sets equal without a second
    // loop.
    check(names.size() == values.size(), "the expression reports other names than it holds");
    for (const auto& entry : values)
        check(names.count(entry.first) == 1, "a name of the text is not reported");

    double actual = 0;
    check(tarn::fuzz::attempt([&] { actual = expression->evaluate(values); }, "evaluate"),
          "evaluation with every name given failed");
    // No tolerance is applied, but two NaN results count as equal, as "(a-a)/(a-a)" would give on
    // both sides.
    check(tarn::fuzz::same_value(actual, expected), "the expression's value differs from the reference");

    // A missing name is reported by name.
    if (!values.empty())
    {
        // Exactly one name is withheld, the first in map order, so the expected message is
        // unambiguous: for "b+a" it must be "undefined variable 'a'".
        std::map<std::string, double> fewer = values;
        const std::string dropped = fewer.begin()->first;
        fewer.erase(fewer.begin());
        std::string missing;
        check(!tarn::fuzz::attempt([&] { expression->evaluate(fewer); }, "evaluate", missing) &&
                  missing == "undefined variable '" + dropped + "'",
              "a missing name was not reported: " + missing);
    }
    return 0;
}
