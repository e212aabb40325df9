// The bundled example data set is exactly what its generator writes, so the
// note beside it stays true, and lemfit fits it as the quick start shows.

#include <gtest/gtest.h>

#include <string>

#include "cli/run_program.hpp"
#include "sim/example.hpp"

namespace
{
    TEST(LemfitExample, BundledFilesMatchTheGenerator)
    {
        // The data is generated afresh in memory and compared as whole texts, so a change in
        // either its numbers or their formatting fails here until the bundled files are written
        // again.
        const tarn::test::basic_simulator<double>::data data = tarn::test::example_data();
        EXPECT_EQ(tarn::test::read_file(tarn::test::fixture("../examples/three-populations.dgm")), data.dgm_text());
        EXPECT_EQ(tarn::test::read_file(tarn::test::fixture("../examples/three-populations.true-q.txt")),
                  data.matrix_text(data.q));
        EXPECT_EQ(tarn::test::read_file(tarn::test::fixture("../examples/three-populations.true-f.txt")),
                  data.matrix_text(data.f));
    }

    TEST(LemfitExample, QuickStartRunWritesQAndF)
    {
        tarn::test::temp_dir dir;
        // The output names are relative and are read back through dir, so the run has to work
        // inside dir.path().
        const tarn::test::run_result r = tarn::test::run_lemfit(
            {"-k", "3", "-s", "1", "-mi", "20", "-qo", "q.txt", "-fo", "f.txt",
             tarn::test::fixture("../examples/three-populations.dgm")},
            dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, 8), "seed: 1\n");
        // The newline before and the tab after keep 20 from matching inside a longer number such
        // as 120 or 200.
        EXPECT_NE(r.out.find("\n20\t"), std::string::npos);
        EXPECT_NE(r.out.find("Writing Q matrix to q.txt\nWriting F matrix to f.txt\n"), std::string::npos);
        EXPECT_EQ(dir.read("q.txt").substr(0, 5), "60 3\n");
        EXPECT_EQ(dir.read("f.txt").substr(0, 6), "3 400\n");
    }
}
