// The numerical parts of scripts/ksweep.py, called from python3: the
// deviance against hand-computed values, the held-out score of a hand-made
// fit, the fold split, the masked copy of G, and the column alignment.

#include <gtest/gtest.h>

#include <string>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    /// Standard output of python code run with the scripts importable.
    std::string python(const std::string& code)
    {
        temp_dir dir;
        const std::string prelude = "import sys; sys.path.insert(0, '" + std::string(TARN_SCRIPTS_DIR) + "')\n"
                                    "import numpy\n";
        const run_result r = tarn::test::run_program("/usr/bin/python3", {"-c", prelude + code}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
}

TEST(ksweep_parts, deviance_matches_hand_computed_values)
{
    // 2 ln(4/3) = 0.575364144904, ln(4/3) = 0.287682072452, 2 ln 2 = 1.386294361120;
    // n = 0 and n = 2 lose the term with 0 log 0, and a perfect prediction scores 0.
    EXPECT_EQ(python("from ksweep_cv import deviance\n"
                     "n  = [0,   2,   1,   1,   1,   0, 2, 0, 2]\n"
                     "mu = [0.5, 1.5, 0.5, 1.5, 1.0, 1, 1, 0, 2]\n"
                     "print(' '.join('%.12f' % d for d in deviance(n, mu)))\n"),
              "0.575364144904 0.575364144904 0.287682072452 0.287682072452 0.000000000000 "
              "1.386294361120 1.386294361120 0.000000000000 0.000000000000\n");
}

TEST(ksweep_parts, scores_the_held_out_cells_of_a_hand_made_fit)
{
    // Q F = [[0.25, 0.5], [0.5, 0.5]]: fold 0 holds (0,0) with n = 0, mu = 0.5
    // and (1,0) with n = 1, mu = 1; fold 1 holds (0,1) with n = 2, mu = 1;
    // the missing cell (1,1) is in no fold.
    EXPECT_EQ(python("from ksweep_cv import held_out_deviance\n"
                     "codes = numpy.array([[0, 2], [1, 3]], dtype=numpy.uint8)\n"
                     "fold = numpy.array([[0, 1], [0, -1]], dtype=numpy.int8)\n"
                     "q = numpy.array([[1.0, 0.0], [0.5, 0.5]])\n"
                     "f = numpy.array([[0.25, 0.5], [0.75, 0.5]])\n"
                     "for n in range(3):\n"
                     "    total, cells = held_out_deviance(codes, fold, n, q, f, chunk=1)\n"
                     "    print('%.12f %d' % (total, cells))\n"),
              "0.575364144904 2\n1.386294361120 1\n0.000000000000 0\n");
}

TEST(ksweep_parts, folds_split_the_observed_cells_evenly_and_by_seed)
{
    EXPECT_EQ(python("from ksweep_cv import assign_folds\n"
                     "codes = numpy.random.default_rng(5).integers(0, 4, size=(7, 13)).astype(numpy.uint8)\n"
                     "a = assign_folds(codes, 4, 9)\n"
                     "print((a[codes == 3] == -1).all(), (a[codes < 3] >= 0).all())\n"
                     "sizes = numpy.bincount(a[a >= 0])\n"
                     "print(len(sizes), sizes.sum() == (codes < 3).sum(), sizes.max() - sizes.min() <= 1)\n"
                     "print((assign_folds(codes, 4, 9) == a).all(), (assign_folds(codes, 4, 10) == a).all())\n"),
              "True True\n4 True True\nTrue False\n");
}

TEST(ksweep_parts, masked_copy_hides_exactly_one_fold)
{
    temp_dir dir;
    // A .dgm with separators and an unusual missing character reads as the
    // programs read it; the copy marks the fold's cells and the missing ones 3.
    dir.write("g.dgm", "2 5\n0 1 2 9 1\n2\t2\t0\t1\t3\n");
    EXPECT_EQ(python("from ksweep_cv import read_dgm, write_masked\n"
                     "codes = read_dgm('" + dir.file("g.dgm") + "')\n"
                     "print(codes.tolist())\n"
                     "fold = numpy.array([[0, 1, 0, -1, 1], [1, 0, 1, 0, -1]], dtype=numpy.int8)\n"
                     "write_masked('" + dir.file("m.dgm") + "', codes, fold, 1)\n"),
              "[[0, 1, 2, 3, 1], [2, 2, 0, 1, 3]]\n");
    EXPECT_EQ(dir.read("m.dgm"), "2 5\n03233\n32313\n");
}

TEST(ksweep_parts, alignment_recovers_permuted_and_noisy_copies)
{
    // A permuted Q is recovered exactly; noisy copies recover the permutation;
    // a K = 4 Q whose components 0 and 3 split one K = 3 component keeps the
    // larger part in that component's place and puts the new one last.
    EXPECT_EQ(python("from ksweep_align import match\n"
                     "rng = numpy.random.default_rng(3)\n"
                     "q = rng.dirichlet([0.5] * 5, size=40)\n"
                     "permutation = [3, 0, 4, 1, 2]\n"
                     "p = q[:, permutation]\n"
                     "print((p[:, match(q, p)] == q).all())\n"
                     "for noise in (0.02, 0.05, 0.1):\n"
                     "    n = numpy.clip(p + rng.normal(0, noise, p.shape), 0, None)\n"
                     "    n /= n.sum(axis=1, keepdims=True)\n"
                     "    print(match(q, n) == numpy.argsort(permutation).tolist())\n"
                     "r = rng.dirichlet([0.5] * 3, size=40)\n"
                     "split = numpy.column_stack([0.7 * r[:, 1], r[:, 2], r[:, 0], 0.3 * r[:, 1]])\n"
                     "print(match(r, split))\n"),
              "True\nTrue\nTrue\nTrue\n[2, 0, 1, 3]\n");
}

TEST(ksweep_parts, figure_has_one_bar_row_per_fitted_k)
{
    // K = 3 has no finished run and gets no row; the size follows the rows.
    EXPECT_EQ(python("import ksweep_figure\n"
                     "rng = numpy.random.default_rng(1)\n"
                     "rows = [{'K': k, 'q': rng.dirichlet([1] * k, size=12), 'best_loglik': -100.0 + k,\n"
                     "         'cv_error': 0.5 + 0.01 * k, 'cv_error_sd': 0.01} for k in (2, 4)]\n"
                     "rows.insert(1, {'K': 3, 'best_loglik': None, 'cv_error': None, 'cv_error_sd': None})\n"
                     "labels = ['b', 'a', 'c'] * 4\n"
                     "figure, bars = ksweep_figure.build(rows, labels)\n"
                     "print([axes.get_ylabel() for axes in bars], ksweep_figure.size(rows))\n"
                     "print([t.get_text() for t in bars[-1].get_xticklabels()])\n"),
              "['K = 2', 'K = 4'] (12.0, 4.5)\n['a', 'b', 'c']\n");
}
