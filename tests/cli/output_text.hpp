#ifndef TARN_TESTS_OUTPUT_TEXT_HPP
#define TARN_TESTS_OUTPUT_TEXT_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace tarn::test
{
    /// The lines of a text, without their line ends.
    std::vector<std::string> lines_of(const std::string& text);

    /// Standard output without the duration column of its table lines (the
    /// lines that start with an iteration number and a tab): the only part
    /// of the output that varies between identical runs.
    std::string without_durations(const std::string& out);

    /// The tab-separated fields of a line; an empty line is one empty field.
    std::vector<std::string> split_tabs(const std::string& line);

    /// Digits, a point and exactly six digits: how durations are printed.
    bool is_fixed_6(const std::string& text);

    /// An optional minus, one digit, a point, sixteen digits, then e, a sign
    /// and two or three digits: how every fitted number is printed.
    bool is_scientific_16(const std::string& text);

    /// The two iteration tables: lemfit's and actfit's (iterations from 0,
    /// log-likelihood then its increase, which line 0 lacks) and mvgfit's
    /// (iterations from 1, the increase then the log-likelihood).
    enum class table_kind
    {
        qf,
        mvgfit
    };

    struct table_row
    {
        std::size_t iteration;
        double seconds;
        double lle;
        double delta;   // NaN on line 0 of a Q/F table
        std::string delta_text;
    };

    /// Checks the table whose header is lines[first] line by line (header,
    /// field count, consecutive iteration numbers, number formats, and each
    /// printed increase equal to the difference of the printed
    /// log-likelihoods) up to the first empty line, and returns its rows.
    /// last, when given, receives the index one past the last table line.
    std::vector<table_row> parse_table(table_kind kind, const std::vector<std::string>& lines,
                                       std::size_t first = 0, std::size_t* last = nullptr);

    /// A refused run: exit status 1 and the message as the one line on
    /// standard error.
    void expect_failure(const run_result& r, const std::string& message);
}

#endif
