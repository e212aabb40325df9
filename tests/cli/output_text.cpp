/*
 * Turns text printed by the programs under test into values that a test can compare, and records a
 * test failure where the text departs from the expected form. parse_table works on lines that are
 * already split, cuts each into fields and passes them through the two format predicates before
 * converting them; without_durations starts from raw text instead. Nothing is kept between calls.
 * The gtest checks used here do not stop the caller, which still gets the rows read before a bad
 * line.
 */
#include "cli/output_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tarn::test
{
    namespace
    {
        // The range is [from, to). An empty one is false, which is how is_fixed_6 rejects
        // ".500000", where nothing stands before the point.
        bool _all_digits(const std::string& text, std::size_t from, std::size_t to)
        {
            if (from >= to || to > text.size())
                return false;
            for (std::size_t i = from; i < to; ++i)
                if (text[i] < '0' || text[i] > '9')
                    return false;
            return true;
        }
    }

    std::vector<std::string> lines_of(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        // A final newline adds no empty line, but blank lines inside the text are kept: "a\n\nb\n"
        // gives "a", "" and "b".
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> split_tabs(const std::string& line)
    {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        return fields;
    }

    bool is_fixed_6(const std::string& text)
    {
        const std::size_t point = text.find('.');
        return point != std::string::npos && _all_digits(text, 0, point) && text.size() == point + 7 &&
               _all_digits(text, point + 1, text.size());
    }

    bool is_scientific_16(const std::string& text)
    {
        // The 'e' must follow one digit, a point and sixteen digits, 18 characters after any
        // minus. The size test below comes first so that no index leaves the text.
        const std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
        const std::size_t e = at + 18;
        return text.size() >= e + 4 && text.size() <= e + 5 && _all_digits(text, at, at + 1) &&
               text[at + 1] == '.' && _all_digits(text, at + 2, e) && text[e] == 'e' &&
               (text[e + 1] == '+' || text[e + 1] == '-') && _all_digits(text, e + 2, text.size());
    }

    std::vector<table_row> parse_table(table_kind kind, const std::vector<std::string>& lines, std::size_t first,
                                       std::size_t* last)
    {
        const bool qf = kind == table_kind::qf;
        std::vector<table_row> rows;
        std::size_t n = first + 1;
        // This check does not return on failure, so the next test must still guard lines[first].
        EXPECT_LT(first, lines.size()) << "no table";
        if (first < lines.size())
        {
            EXPECT_EQ(lines[first], qf ? "iter\tduration\tlog_likelihood\tdelta-lle"
                                       : "iter\tduration\tdelta-lle\tlog-likelihood");
            for (; n < lines.size() && !lines[n].empty(); ++n)
            {
                const std::vector<std::string> f = split_tabs(lines[n]);
                const std::size_t fields = qf && rows.empty() ? 3 : 4;
                const std::size_t lle_at = qf ? 2 : 3;
                const std::size_t delta_at = qf ? 3 : 2;
                // Accepted rows give the expected number: after two rows it is 2 for qf and 3 for
                // mvgfit.
                const std::size_t iteration = rows.size() + (qf ? 0 : 1);
                // The field count is tested first because the later operands index f.
                if (f.size() != fields || f[0] != std::to_string(iteration) || !is_fixed_6(f[1]) ||
                    !is_scientific_16(f[lle_at]) || (fields == 4 && !is_scientific_16(f[delta_at])))
                {
                    ADD_FAILURE() << "malformed table line " << iteration << ": " << lines[n];
                    break;
                }
                table_row row{iteration, std::stod(f[1]), std::stod(f[lle_at]), std::nan(""), ""};
                if (fields == 4)
                {
                    // The first mvgfit row has an increase but no predecessor, so only its format
                    // is checked.
                    row.delta_text = f[delta_at];
                    row.delta = std::stod(row.delta_text);
                    // Sixteen digits after the point carry a double exactly, so
                    // the printed increase is the difference of the printed values.
                    if (!rows.empty())
                    {
                        EXPECT_EQ(row.delta, row.lle - rows.back().lle) << lines[n];
                    }
                }
                rows.push_back(row);
            }
        }
        if (last != nullptr)
            *last = n;
        return rows;
    }

    void expect_failure(const run_result& r, const std::string& message)
    {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "\n");
    }

    std::string without_durations(const std::string& out)
    {
        std::string result;
        for (std::string line : lines_of(out))
        {
            const std::string::size_type first = line.find('\t');
            const bool table_line =
                first != std::string::npos && first > 0 && line.find_first_not_of("0123456789") == first;
            // Drops the first tab and the field after it: "3\t0.120000\t5" becomes "3\t5". Without
            // a second tab, the rest of the line goes.
            if (table_line)
                line.erase(first, line.find('\t', first + 1) - first);
            result += line + "\n";
        }
        return result;
    }
}
