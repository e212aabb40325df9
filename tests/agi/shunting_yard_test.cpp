/*
 * Checks tarn::shunting_yard through its public calls: the constructor parses the text and must
 * throw tarn::error on malformed input, while evaluate takes a map of variable values and returns
 * a double. The tests share no state, only two helpers that reduce a variable map to its names and
 * a failed construction to its message, so that results can be compared directly. Tables cover
 * values and rejections; the remaining tests cover variable scanning, IEEE division, undefined
 * variables, a caller-owned stack, copies and inputs large enough to break a recursive parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mvgfit/shunting_yard.hpp"
#include "tarn/error.hpp"

namespace
{
    using tarn::shunting_yard;
    // The map is ordered by byte value, so upper-case names come before lower-case ones. The name
    // lists expected below rely on that order.
    typedef std::map<std::string, double> values_t;

    std::vector<std::string> names_of(const values_t& variables)
    {
        std::vector<std::string> names;
        for (const auto& entry : variables)
            names.push_back(entry.first);
        return names;
    }

    // Returns the message instead of letting the exception escape, so a whole table can be checked
    // in one loop. Text that parses yields "<no error>", which equals none of the expected
    // messages and so shows up as a mismatch. An exception of another type is not caught here and
    // fails the test.
    std::string construction_error(const std::string& text)
    {
        try
        {
            shunting_yard expression(text);
        }
        catch (const tarn::error& e)
        {
            return e.what();
        }
        return "<no error>";
    }

    struct value_case
    {
        const char* text;
        values_t values;
        double expected;
    };

    TEST(shunting_yard, evaluates_expressions_to_their_hand_computed_values)
    {
        // Several rows come in pairs that tell left from right associativity: "8 / 4 / 2" must
        // give (8 / 4) / 2 = 1, while the bracketed "8 / (4 / 2)" gives 4. The operands and
        // results are exact in binary floating point, so a new row should keep to such values or
        // compute its expectation with the same operations.
        const value_case cases[] = {
            { "1 + 2 * 3", {}, 7.0 },
            { "(1 + 2) * 3", {}, 9.0 },
            { "2 * 3 + 1", {}, 7.0 },
            { "8 / 4 / 2", {}, 1.0 },
            { "2 - 3 - 4", {}, -5.0 },
            { "2 - (3 - 4)", {}, 3.0 },
            { "8 / (4 / 2)", {}, 4.0 },
            { "1 - 2 + 3", {}, 2.0 },
            { "12 / 3 * 2", {}, 8.0 },
            { "2 * 3 / 4", {}, 1.5 },
            { "1 + 6 / 3 - 2 * 2", {}, -1.0 },
            { "((((7))))", {}, 7.0 },
            { "  \t42\t ", {}, 42.0 },
            { "0.25 + 5. + 10", {}, 15.25 },
            { "007.500", {}, 7.5 },
            { "1+2*3-4/2", {}, 5.0 },
            { "a_1 * B2", { { "a_1", 3.0 }, { "B2", 5.0 } }, 15.0 },
            { "a - A", { { "a", 1.0 }, { "A", 4.0 } }, -3.0 },
            { "x - y - z", { { "x", 10.0 }, { "y", 3.0 }, { "z", 2.0 } }, 5.0 },
            { "x / y / z", { { "x", 24.0 }, { "y", 3.0 }, { "z", 2.0 } }, 4.0 },
            { "x*y+z", { { "x", 2.0 }, { "y", 3.0 }, { "z", 4.0 } }, 10.0 },
            { "x*(y+z)", { { "x", 2.0 }, { "y", 3.0 }, { "z", 4.0 } }, 14.0 },
            { "1 / a", { { "a", 4.0 } }, 0.25 },
            { "p * a + (1 - p) * (g + f + a)",
              { { "p", 0.25 }, { "a", 1.0 }, { "f", 2.0 }, { "g", 3.0 } },
              0.25 * 1.0 + 0.75 * 6.0 },
            { "(1 - p) * (b + e + g + f + a) + p * (b + d + a)",
              { { "a", 1.0 }, { "b", 1.0 }, { "d", 1.0 }, { "e", 1.0 }, { "f", 1.0 }, { "g", 1.0 }, { "p", 1.0 } },
              3.0 },
            // Values the evaluator is given but the expression does not use are ignored.
            { "x", { { "x", 2.0 }, { "unused", 9.0 } }, 2.0 },
        };
        for (const value_case& c : cases)
        {
            SCOPED_TRACE(c.text);
            const shunting_yard expression(c.text);
            // Exact comparison, with no tolerance: a row such as 0.1 + 0.2 against 0.3 would fail
            // here even with a correct evaluator.
            EXPECT_EQ(c.expected, expression.evaluate(c.values));
        }
    }

    TEST(shunting_yard, rejects_malformed_expressions_at_construction)
    {
        // When a text has several faults, the rows fix which one is reported: an invalid symbol
        // first, then mismatched parentheses, then an invalid expression. There is no unary minus,
        // so "-1" is rejected. A number needs a leading digit, so ".5" fails although "5." is
        // accepted above. "2x" and "1e3" fail as structure, not as symbols, because their
        // characters are all legal ones.
        const struct
        {
            const char* text;
            const char* message;
        } cases[] = {
            { "-1", "invalid expression" },
            { "2 * -3", "invalid expression" },
            { "(-a)", "invalid expression" },
            { "1 +", "invalid expression" },
            { "* 2", "invalid expression" },
            { "1 2", "invalid expression" },
            { "a b", "invalid expression" },
            { "2x", "invalid expression" },
            { "1e3", "invalid expression" },
            { "", "invalid expression" },
            { "   \t ", "invalid expression" },
            { "()", "invalid expression" },
            { "(1)(2)", "invalid expression" },
            { "((1)", "mismatched parentheses" },
            { "(1))", "mismatched parentheses" },
            { ")", "mismatched parentheses" },
            { "(", "mismatched parentheses" },
            { "1 + 2)", "mismatched parentheses" },
            { ")1(", "mismatched parentheses" },
            { ".5", "invalid symbol '.'" },
            { "1.5.2", "invalid symbol '.'" },
            { "_a", "invalid symbol '_'" },
            { "a , b", "invalid symbol ','" },
            { "2 ^ 3", "invalid symbol '^'" },
            { "a # note", "invalid symbol '#'" },
            // A byte of a multi-byte character is reported as it is.
            { "a * \xc3\xa9", "invalid symbol '\xc3'" },
            { "1e-3", "invalid expression" },
            // The scanner runs over the whole text before conversion, so a bad
            // symbol wins over a parenthesis or structure fault before it.
            { "((1 +", "mismatched parentheses" },
            { ") + $", "invalid symbol '$'" },
            // Operators outside their operands, which the reverse Polish
            // queue alone would evaluate (found by fuzzing: "a_1()").
            { "a_1()", "invalid expression" },
            { "1 ()", "invalid expression" },
            { "() + 1", "invalid expression" },
            { "1 2 +", "invalid expression" },
            { "+ 1 2", "invalid expression" },
            { "a * b c +", "invalid expression" },
            { "a + b c -", "invalid expression" },
            { "(1 2 +)", "invalid expression" },
            { "1 (+) 2", "invalid expression" },
            { "(1 +) 2", "invalid expression" },
            { "1 + (2 3 *)", "invalid expression" },
            // Unbalanced parentheses are still reported as such.
            { "1 2 + )", "mismatched parentheses" },
            { "(1 2 +", "mismatched parentheses" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.text);
            // One side is a std::string, so the characters are compared and not the pointers.
            EXPECT_EQ(c.message, construction_error(c.text));
        }
    }

    TEST(shunting_yard, scans_names_with_digits_and_underscores_and_keeps_case)
    {
        // Here a_1 occurs twice but is expected once, and "a" and "A" stay separate variables.
        const shunting_yard expression("a_1 * B2 + a + A + a_1 + x__9_");
        EXPECT_EQ((std::vector<std::string>{ "A", "B2", "a", "a_1", "x__9_" }),
                  names_of(expression.get_variables()));
        EXPECT_EQ(0u, shunting_yard("1 + 2").get_variables().size());
    }

    TEST(shunting_yard, takes_the_names_of_the_admixture_example)
    {
        // The expression uses a, b and p twice and has no c, so the result must be the set of
        // names used, not the list of occurrences or the full parameter list of the graph.
        const shunting_yard expression("(1 - p) * (b + e + g + f + a) + p * (b + d + a)");
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "d", "e", "f", "g", "p" }),
                  names_of(expression.get_variables()));
    }

    TEST(shunting_yard, division_by_zero_follows_ieee_arithmetic)
    {
        // Construction evaluates with a = 0, giving an infinity: no error.
        const shunting_yard reciprocal("1 / a");
        // The division by zero during construction must leave the object usable: with a = 4 it
        // still gives 1 / 4 = 0.25.
        EXPECT_EQ(0.25, reciprocal.evaluate({ { "a", 4.0 } }));
        EXPECT_TRUE(std::isinf(reciprocal.evaluate({ { "a", 0.0 } })));
        // Zero over zero is NaN, which compares unequal even to itself, so the check needs
        // std::isnan rather than EXPECT_EQ.
        EXPECT_TRUE(std::isnan(shunting_yard("a / a").evaluate({ { "a", 0.0 } })));
        EXPECT_TRUE(std::isinf(shunting_yard("1 / 0").evaluate({})));
    }

    TEST(shunting_yard, reports_a_variable_missing_from_the_values)
    {
        const shunting_yard expression("a + b2");
        try
        {
            // "a" is supplied on purpose, so the message has to name the variable that is really
            // absent. FAIL is reached only when evaluate returns normally.
            expression.evaluate({ { "a", 1.0 } });
            FAIL() << "no error";
        }
        catch (const tarn::error& e)
        {
            EXPECT_STREQ("undefined variable 'b2'", e.what());
        }
    }

    TEST(shunting_yard, evaluates_with_a_reused_stack_and_copies)
    {
        const shunting_yard expression("x * (y + (z - 1) / 2)");
        // The caller owns this buffer and passes it to both calls, so memory grown by the first
        // can serve the second.
        std::vector<double> stack;
        EXPECT_EQ(2.0 * (3.0 + (5.0 - 1.0) / 2.0), expression.evaluate({ { "x", 2.0 }, { "y", 3.0 }, { "z", 5.0 } }, stack));
        // Taken after the first call, because growing the vector may move its storage. The first
        // call gives 2 * (3 + 4 / 2) = 10 and the second 1 * (1 + 2 / 2) = 2, with the same stack
        // depth.
        const double* storage = stack.data();
        EXPECT_EQ(1.0 * (1.0 + (3.0 - 1.0) / 2.0), expression.evaluate({ { "x", 1.0 }, { "y", 1.0 }, { "z", 3.0 } }, stack));
        // The deepest point was reached on the first call: no new storage.
        EXPECT_EQ(storage, stack.data());

        const shunting_yard copy = expression;
        // Building the vector copies both expressions again, so the value below, 1 * (2 + 4 / 2) =
        // 4, comes from a copy that must carry its whole parsed state.
        std::vector<shunting_yard> stored{ copy, expression };
        EXPECT_EQ(4.0, stored.back().evaluate({ { "x", 1.0 }, { "y", 2.0 }, { "z", 5.0 } }));
    }

    TEST(shunting_yard, agrees_with_a_direct_computation_on_long_chains)
    {
        // Left associativity over a long chain: ((((1 - 2) - 3) - 4) ...).
        std::string text = "1";
        // The chain ends at 1 - (2 + ... + 200) = -20098. Grouping from the right would give -100
        // instead, so the two cannot be confused. Each intermediate value is a small integer,
        // exact in a double.
        double expected = 1.0;
        for (int i = 2; i <= 200; ++i)
        {
            text += " - " + std::to_string(i);
            expected = expected - i;
        }
        EXPECT_EQ(expected, shunting_yard(text).evaluate({}));

        // Alternating precedence: 1 + 2 * 3 + 4 * 5 ...
        text = "1";
        // The last product is 100 * 101, and the total is 174251. Ignoring precedence and working
        // strictly from left to right would give a far larger number.
        expected = 1.0;
        for (int i = 2; i <= 100; i += 2)
        {
            text += " + " + std::to_string(i) + " * " + std::to_string(i + 1);
            expected = expected + double(i) * double(i + 1);
        }
        EXPECT_EQ(expected, shunting_yard(text).evaluate({}));
    }

    TEST(shunting_yard, handles_huge_and_deeply_nested_expressions_without_recursion)
    {
        // At one call frame or more per level, a recursive parser or evaluator would risk
        // exhausting the call stack at this depth.
        const std::size_t depth = 300000;
        std::string nested(depth, '(');
        nested += "x";
        nested += std::string(depth, ')');
        EXPECT_EQ(3.5, shunting_yard(nested).evaluate({ { "x", 3.5 } }));

        // Right-nested sums keep every operand on the evaluation stack at once.
        std::string right;
        // Nothing can be added until the innermost parenthesis closes, so all depth + 1 = 300001
        // ones are pending together, and their sum is that same count.
        for (std::size_t i = 0; i < depth; ++i)
            right += "1+(";
        right += "1";
        right += std::string(depth, ')');
        EXPECT_EQ(double(depth + 1), shunting_yard(right).evaluate({}));

        // A megabyte of opening parentheses is an error, not a crash.
        EXPECT_EQ("mismatched parentheses", construction_error(std::string(1 << 20, '(')));
        // With no parentheses in the text, the fault has to be found in the structure, as
        // operators without operands.
        EXPECT_EQ("invalid expression", construction_error(std::string(1 << 20, '+')));

        // A megabyte-long sum.
        std::string sum = "a";
        while (sum.size() < (1u << 20))
            sum += " + a";
        // The text is "a" plus n groups of four characters, so its size is 4n + 1 and (size + 3) /
        // 4 = n + 1 terms. The loop stops at size 1048577, which makes 262145 terms, each worth 1.
        const double terms = double((sum.size() + 3) / 4);
        EXPECT_EQ(terms, shunting_yard(sum).evaluate({ { "a", 1.0 } }));
    }
}
