// lemfit, actfit and mvgfit take `tarn admix`'s .Q and .P where they take Q
// or F: each run on layout files prints and writes what the same run prints
// and writes on the matrix-format files of the same numbers, and every other
// file is read as the matrix format, its messages unchanged.

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::fixture;
    using tarn::test::read_file;
    using tarn::test::run_program;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    /// A matrix-format file's cells as rows of words, kept as written so
    /// that both layouts hold the very same numbers.
    std::vector<std::vector<std::string>> words_of(const std::string& path)
    {
        std::istringstream in(read_file(path));
        std::size_t height = 0;
        std::size_t width = 0;
        in >> height >> width;
        std::vector<std::vector<std::string>> rows(height, std::vector<std::string>(width));
        for (auto& row : rows)
            for (auto& word : row)
                in >> word;
        return rows;
    }

    /// The layout of a .Q (rows as they are) or of a .P (transposed).
    std::string layout_of(const std::string& path, bool transposed)
    {
        const auto rows = words_of(path);
        const std::size_t height = transposed ? rows[0].size() : rows.size();
        const std::size_t width = transposed ? rows.size() : rows[0].size();
        std::string text;
        for (std::size_t r = 0; r < height; ++r)
        {
            for (std::size_t c = 0; c < width; ++c)
                text += (c == 0 ? "" : " ") + (transposed ? rows[c][r] : rows[r][c]);
            text += '\n';
        }
        return text;
    }

    std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& q,
                                    const std::string& f)
    {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(a == "{q}" ? q : a == "{f}" ? f : a);
        return out;
    }

    /// The output with each iteration line's duration (its second field)
    /// blanked: the one thing two runs of the same fit print differently.
    std::string without_durations(const std::string& out)
    {
        std::istringstream in(out);
        std::string text;
        std::string line;
        while (std::getline(in, line))
        {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos && tab != 0 && line.find_first_not_of("0123456789") == tab)
            {
                const std::size_t next = line.find('\t', tab + 1);
                line = line.substr(0, tab + 1) + "-" + (next == std::string::npos ? "" : line.substr(next));
            }
            text += line + '\n';
        }
        return text;
    }

    const char* const lemfit = TARN_LEMFIT_PATH;
    const char* const actfit = TARN_ACTFIT_PATH;
    const char* const mvgfit = TARN_MVGFIT_PATH;
}

TEST(layout_files, each_program_reads_them_as_it_reads_their_matrix_format_twins)
{
    struct run_case
    {
        const char* name;
        const char* program;
        const char* q;  // fixture of Q, or "" for none
        const char* f;  // fixture of F
        std::vector<std::string> args;
    };
    const std::string k3 = fixture("golden/data/k3.dgm");
    const std::string k4 = fixture("golden/data/k4.dgm");
    const std::vector<run_case> cases = {
        {"lemfit_qin_fin", lemfit, "golden/data/k3_q.txt", "golden/data/k3_f.txt",
         {"--qin", "{q}", "--fin", "{f}", "-s", "3", "-mi", "3", "-qo", "q.out", "-fo", "f.out", k3}},
        {"actfit_qin_fin_accelerate", actfit, "golden/data/k3_q.txt", "golden/data/k3_f.txt",
         {"-a", "--qin", "{q}", "--fin", "{f}", "-s", "3", "-mi", "3", "-qo", "q.out", "-fo", "f.out", k3}},
        {"actfit_fixed_q", actfit, "golden/data/k3_q.txt", "", {"--qin", "{q}", "--fixed-q", "-s", "4", "-mi", "2", "-fo", "f.out", k3}},
        {"lemfit_fixed_f", lemfit, "", "golden/data/k3_f.txt", {"--fin", "{f}", "--fixed-f", "-s", "4", "-mi", "2", "-qo", "q.out", k3}},
        {"actfit_fin_force", actfit, "", "golden/data/k3_fin_force.txt",
         {"-k", "3", "--fin-force", "{f}", "-s", "5", "-mi", "3", "-qo", "q.out", "-fo", "f.out", k3}},
        {"lemfit_lgm", lemfit, "golden/data/k3_q.txt", "golden/data/k3_f.txt",
         {"--qin", "{q}", "--fin", "{f}", "-s", "4", "-mi", "2", "-qo", "q.out", "-fo", "f.out", fixture("golden/data/k3.lgm")}},
        {"mvgfit_free", mvgfit, "", "golden/data/k3_f.txt", {"-mi", "40", "-co", "c.out", k3, "{f}"}},
        {"mvgfit_tree", mvgfit, "", "golden/data/k4_f.txt",
         {"--tin", fixture("golden/data/k4.nwk"), "--tout", "t.out", "-mi", "60", "-co", "c.out", k4, "{f}"}},
        {"mvgfit_graph", mvgfit, "", "golden/data/k3_f.txt",
         {"--ain", fixture("../examples/hapmap3/hapmap3.agi"), "-mi", "40", k3, "{f}"}},
    };
    for (const run_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        temp_dir designed;
        temp_dir layout;
        std::string q_designed, f_designed, q_layout, f_layout;
        if (*c.q)
        {
            q_designed = designed.write("in.q", read_file(fixture(c.q)));
            q_layout = layout.write("in.3.Q", layout_of(fixture(c.q), false));
        }
        if (*c.f)
        {
            f_designed = designed.write("in.f", read_file(fixture(c.f)));
            f_layout = layout.write("in.3.P", layout_of(fixture(c.f), true));
        }
        const run_result a = run_program(c.program, expand(c.args, q_designed, f_designed), designed.path());
        const run_result b = run_program(c.program, expand(c.args, q_layout, f_layout), layout.path());
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(without_durations(b.out), without_durations(a.out));
        for (const char* out : {"q.out", "f.out", "c.out", "t.out"})
        {
            EXPECT_EQ(designed.exists(out), layout.exists(out)) << out;
            if (designed.exists(out))
            {
                EXPECT_EQ(layout.read(out), designed.read(out)) << out;
            }
        }
    }
}

TEST(layout_files, a_table_of_files_for_each_way_a_program_takes_q_or_f)
{
    const std::string k3 = fixture("golden/data/k3.dgm");
    // Q is 30 x 3 over k3.dgm's 200 markers; F 3 x 200.
    const std::string q_rows = layout_of(fixture("golden/data/k3_q.txt"), false);
    const std::string p_rows = layout_of(fixture("golden/data/k3_f.txt"), true);
    const std::string q_sized = read_file(fixture("golden/data/k3_q.txt"));
    const std::string f_sized = read_file(fixture("golden/data/k3_f.txt"));
    struct way
    {
        const char* name;
        const char* program;
        std::vector<std::string> args; // {q} and {f} stand for the file under test
        bool takes_q;
    };
    const std::vector<way> ways = {
        {"lemfit --qin", lemfit, {"-k", "3", "--qin", "{q}", "-mi", "1", "-qo", "q.out", k3}, true},
        {"actfit --qin", actfit, {"-k", "3", "--qin", "{q}", "-mi", "1", "-qo", "q.out", k3}, true},
        {"lemfit --fin", lemfit, {"--fin", "{f}", "-mi", "1", "-qo", "q.out", k3}, false},
        {"actfit --fin", actfit, {"--fin", "{f}", "-mi", "1", "-qo", "q.out", k3}, false},
        {"actfit --fin-force", actfit, {"-k", "4", "--fin-force", "{f}", "-mi", "1", "-qo", "q.out", k3}, false},
        {"mvgfit F", mvgfit, {"-mi", "5", k3, "{f}"}, false},
    };
    struct file_case
    {
        const char* suffix;  // the file's name ends so
        bool layout_rows;    // its rows are the layout's (else the matrix format's)
        const char* broken;  // "" whole; "ragged": one line short; "empty"
        const char* message; // stderr after "failed to read matrix 'PATH': ", "" when it runs
    };
    const std::vector<file_case> files = {
        {".Q", true, "", ""},
        {".P", true, "", ""},
        {".Q", false, "", ""},
        {".P", false, "", ""},
        {".txt", false, "", ""},
        {".txt", true, "", "failed to parse matrix size"},
        {".matrix", true, "", "failed to parse matrix size"},
        {".Q", true, "ragged", "line 2 has 2 values, expected 3"},
        {".P", true, "ragged", "line 2 has 2 values, expected 3"},
        {".Q", true, "empty", "failed to parse matrix size"},
        {".P", true, "empty", "failed to parse matrix size"},
        {".txt", true, "empty", "failed to parse matrix size"},
    };
    for (const way& w : ways)
        for (const file_case& file : files)
        {
            const std::string suffix = file.suffix;
            // A .Q holds Q and a .P holds F; other names hold what the option takes.
            const bool holds_q = suffix == ".Q" || (suffix != ".P" && w.takes_q);
            if (holds_q != w.takes_q && *file.broken == 0)
                continue;
            SCOPED_TRACE(std::string(w.name) + " on " + suffix + (file.layout_rows ? " rows" : " sized") + " " +
                         file.broken);
            std::string text = file.layout_rows ? (holds_q ? q_rows : p_rows) : (holds_q ? q_sized : f_sized);
            if (std::string(file.broken) == "ragged")
            {
                const std::size_t second = text.find('\n') + 1;
                const std::size_t blank = text.rfind(' ', text.find('\n', second));
                text.erase(blank, text.find('\n', second) - blank);
            }
            else if (std::string(file.broken) == "empty")
                text.clear();
            temp_dir dir;
            const std::string path = dir.write("in.3" + suffix, text);
            const run_result r = run_program(w.program, expand(w.args, path, path), dir.path());
            if (*file.message == 0)
            {
                EXPECT_EQ(r.status, 0) << r.err;
            }
            else
            {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "failed to read matrix '" + path + "': " + file.message + "\n");
                EXPECT_EQ(r.out, "");
            }
        }
}

TEST(layout_files, tarn_admix_results_go_straight_into_the_programs)
{
    temp_dir dir;
    const std::string k4 = fixture("golden/data/k4.dgm");
    run_result r = run_program(TARN_TARN_PATH, {"admix", k4, "4", "-q", "-s", "2", "-mi", "30", "-o", "fit"},
                               dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(dir.exists("fit.4.Q") && dir.exists("fit.4.P"));

    r = run_program(mvgfit, {"--tin", fixture("golden/data/k4.nwk"), "--tout", "t.nwk", "-mi", "50", k4, "fit.4.P"},
                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("t.nwk").front(), '(');

    // Six decimals of four shares may sum past the Q check's 1e-6; the
    // fit's own Q and P start a fit that stays where tarn left it.
    for (const char* program : {lemfit, actfit})
    {
        SCOPED_TRACE(program);
        r = run_program(program, {"--qin", "fit.4.Q", "--fin", "fit.4.P", "-mi", "0", "-qo", "q.out", "-fo", "f.out",
                                  k4},
                        dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("q.out").substr(0, dir.read("q.out").find('\n')), "24 4");
    }
}
