/*
 * Checks how the factory turns a path into a genotype matrix: the extension picks the discrete or
 * the likelihood kind, and the file is then parsed. Each test writes small files to a temporary
 * folder and checks either the matrix read back or the exact message of the refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/run_program.hpp"
#include "core/test_util.hpp"
#include "tarn/genotype_matrix_factory.hpp"

using tarn::genotype_matrix_factory;

TEST(genotype_factory, chooses_the_kind_by_the_last_extension)
{
    tarn::test::temp_dir dir;
    // The size comes first, then one character per cell; blanks between cells are optional, as the
    // two rows show.
    const std::string dgm = dir.write("g.dgm", "2 3\n012\n3 1 x\n");
    // A likelihood file holds three matrices in a row, each with its own size. Text after the
    // third is ignored.
    const std::string lgm = dir.write("g.lgm", "1 2 0.1 0.2\n1 2 0.3 0.4\n1 2 0.5 0.6\nanything after");
    auto d = genotype_matrix_factory::create(dgm);
    // Each accessor returns null for a matrix of the other kind, which is how callers tell them
    // apart.
    ASSERT_NE(d->as_dgm(), nullptr);
    EXPECT_EQ(d->as_lgm(), nullptr);
    EXPECT_EQ(d->get_height(), 2u);
    EXPECT_EQ(d->get_width(), 3u);
    EXPECT_EQ(d->get_size_str(), "[2x3]");
    // Calls are held at two bits, so a missing call of any character comes
    // back as '3'.
    EXPECT_EQ(d->str(), "2 3\n0\t1\t2\n3\t1\t3\n");

    auto l = genotype_matrix_factory::create(lgm);
    ASSERT_NE(l->as_lgm(), nullptr);
    EXPECT_EQ(l->as_dgm(), nullptr);
    EXPECT_EQ(l->get_size_str(), "[1x2]");
    EXPECT_EQ(l->str(), "1 2\n0.1\t0.2\n\n1 2\n0.3\t0.4\n\n1 2\n0.5\t0.6\n");
    EXPECT_EQ(l->as_lgm()->get_g2()[1], 0.6);
}

TEST(genotype_factory, messages_for_every_refusal)
{
    tarn::test::temp_dir dir;
    // The last dot of the whole path counts, even inside a folder name: for a file g in v1.0 there
    // is an extension, but an unsupported one, so the message is not the one for a missing
    // extension.
    const std::string dotted = dir.path() + "/v1.0";
    // The second matrix is 2 by 3 between two of 2 by 2.
    const std::string uneven = dir.write("uneven.lgm", "2 2 1 1 1 1\n2 3 1 1 1 1 1 1\n2 2 1 1 1 1\n");
    // Only two of the three matrices are there, so reading fails at the size of the third.
    const std::string short_lgm = dir.write("short.lgm", "1 1 0.5\n1 1 0.5\n");
    const std::string bad_cell = dir.write("bad.lgm", "1 2 0.5 x\n");
    // Three of four cells are given; the message counts from one, so the absent cell is [2,2].
    const std::string bad_dgm = dir.write("bad.dgm", "2 2 0 1 2");
    struct case_t
    {
        std::string path;
        std::string message;
    };
    const std::vector<case_t> cases = {
        {"genotypes", "missing file extension for G matrix 'genotypes'."},
        {"dir.d/genotypes", "unsupported file extension for G matrix 'dir.d/genotypes'."},
        {"g.DGM", "unsupported file extension for G matrix 'g.DGM'."},
        {"g.LGM", "unsupported file extension for G matrix 'g.LGM'."},
        {"g.dgm.gz", "unsupported file extension for G matrix 'g.dgm.gz'."},
        {dotted + "/g", "unsupported file extension for G matrix '" + dotted + "/g'."},
        {dir.file("none.dgm"), "failed to open matrix '" + dir.file("none.dgm") + "'"},
        {bad_dgm, "failed to read matrix '" + bad_dgm + "': failed to parse matrix value at cell [2,2]"},
        {dir.file("none.lgm"),
         "error reading likelihood genotype matrix '" + dir.file("none.lgm") + "': error reading file"},
        {uneven, "error reading likelihood genotype matrix '" + uneven +
                     "': inconsistent matrix_type sizes in likelihood genotype matrix_type."},
        {short_lgm, "error reading likelihood genotype matrix '" + short_lgm + "': failed to parse matrix size"},
        {bad_cell, "error reading likelihood genotype matrix '" + bad_cell +
                       "': failed to parse matrix value at cell [1,2]"},
    };
    // Names such as g.DGM have no file behind them, yet the message is about the extension, so
    // that is checked before opening.
    for (const case_t& c : cases)
        expect_error([&] { genotype_matrix_factory::create(c.path); }, c.message);
}

TEST(genotype_factory, empty_matrices_are_accepted_here)
{
    tarn::test::temp_dir dir;
    auto d = genotype_matrix_factory::create(dir.write("e.dgm", "0 0"));
    EXPECT_EQ(d->get_height(), 0u);
    // Three sizes are needed even when there are no cells, hence six zeros.
    auto l = genotype_matrix_factory::create(dir.write("e.lgm", "0 0 0 0 0 0"));
    EXPECT_EQ(l->get_width(), 0u);
}
