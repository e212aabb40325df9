"""The numerical parts of the sweep: the deviance against hand-computed
values, the held-out score of a hand-made fit, the fold split, the masked
copy of G, the column alignment, and the figure's rows."""

import numpy
import pytest

import ksweep_align
import ksweep_cv
import ksweep_figure
import tarn_formats


def test_deviance_matches_hand_computed_values():
    # 2 ln(4/3) = 0.575364144904, ln(4/3) = 0.287682072452, 2 ln 2 = 1.386294361120;
    # n = 0 and n = 2 lose the term with 0 log 0, and a perfect prediction scores 0.
    n = [0, 2, 1, 1, 1, 0, 2, 0, 2]
    mu = [0.5, 1.5, 0.5, 1.5, 1.0, 1, 1, 0, 2]
    assert ["%.12f" % d for d in ksweep_cv.deviance(n, mu)] == [
        "0.575364144904", "0.575364144904", "0.287682072452", "0.287682072452", "0.000000000000",
        "1.386294361120", "1.386294361120", "0.000000000000", "0.000000000000"]


def test_scores_the_held_out_cells_of_a_hand_made_fit():
    # Q F = [[0.25, 0.5], [0.5, 0.5]]: fold 0 holds (0,0) with n = 0, mu = 0.5
    # and (1,0) with n = 1, mu = 1; fold 1 holds (0,1) with n = 2, mu = 1;
    # the missing cell (1,1) is in no fold.
    codes = numpy.array([[0, 2], [1, 3]], dtype=numpy.uint8)
    fold = numpy.array([[0, 1], [0, -1]], dtype=numpy.int8)
    q = numpy.array([[1.0, 0.0], [0.5, 0.5]])
    f = numpy.array([[0.25, 0.5], [0.75, 0.5]])
    scores = [ksweep_cv.held_out_deviance(codes, fold, n, q, f, chunk=1) for n in range(3)]
    assert ["%.12f %d" % score for score in scores] == [
        "0.575364144904 2", "1.386294361120 1", "0.000000000000 0"]


def test_folds_split_the_observed_cells_evenly_and_by_seed():
    codes = numpy.random.default_rng(5).integers(0, 4, size=(7, 13)).astype(numpy.uint8)
    a = ksweep_cv.assign_folds(codes, 4, 9)
    assert (a[codes == 3] == -1).all() and (a[codes < 3] >= 0).all()
    sizes = numpy.bincount(a[a >= 0])
    assert len(sizes) == 4
    assert sizes.sum() == (codes < 3).sum()
    assert sizes.max() - sizes.min() <= 1
    assert (ksweep_cv.assign_folds(codes, 4, 9) == a).all()
    assert not (ksweep_cv.assign_folds(codes, 4, 10) == a).all()


def test_masked_copy_hides_exactly_one_fold(tmp_path):
    # A .dgm with separators and an unusual missing character reads as the
    # programs read it; the copy marks the fold's cells and the missing ones 3.
    (tmp_path / "g.dgm").write_text("2 5\n0 1 2 9 1\n2\t2\t0\t1\t3\n")
    codes = tarn_formats.read_dgm(str(tmp_path / "g.dgm"))
    assert codes.tolist() == [[0, 1, 2, 3, 1], [2, 2, 0, 1, 3]]
    fold = numpy.array([[0, 1, 0, -1, 1], [1, 0, 1, 0, -1]], dtype=numpy.int8)
    ksweep_cv.write_masked(str(tmp_path / "m.dgm"), codes, fold, 1)
    assert (tmp_path / "m.dgm").read_text() == "2 5\n03233\n32313\n"


def test_alignment_recovers_permuted_and_noisy_copies():
    # A permuted Q is recovered exactly; noisy copies recover the permutation;
    # a K = 4 Q whose components 0 and 3 split one K = 3 component keeps the
    # larger part in that component's place and puts the new one last.
    rng = numpy.random.default_rng(3)
    q = rng.dirichlet([0.5] * 5, size=40)
    permutation = [3, 0, 4, 1, 2]
    p = q[:, permutation]
    assert (p[:, ksweep_align.match(q, p)] == q).all()
    for noise in (0.02, 0.05, 0.1):
        n = numpy.clip(p + rng.normal(0, noise, p.shape), 0, None)
        n /= n.sum(axis=1, keepdims=True)
        assert ksweep_align.match(q, n) == numpy.argsort(permutation).tolist(), noise
    r = rng.dirichlet([0.5] * 3, size=40)
    split = numpy.column_stack([0.7 * r[:, 1], r[:, 2], r[:, 0], 0.3 * r[:, 1]])
    assert ksweep_align.match(r, split) == [2, 0, 1, 3]


def _rows():
    rng = numpy.random.default_rng(1)
    rows = [{"K": k, "q": rng.dirichlet([1] * k, size=12), "best_loglik": -100.0 + k,
             "cv_error": 0.5 + 0.01 * k, "cv_error_sd": 0.01} for k in (2, 4)]
    rows.insert(1, {"K": 3, "best_loglik": None, "cv_error": None, "cv_error_sd": None})
    return rows


def _title(figure):
    # Figure.get_suptitle came after Debian's matplotlib.
    return figure._suptitle.get_text()


def test_figure_has_one_bar_row_per_fitted_k():
    # K = 3 has no finished run and gets no row; the size follows the rows.
    figure, bars = ksweep_figure.build(_rows(), ["b", "a", "c"] * 4)
    assert [axes.get_ylabel() for axes in bars] == ["K = 2", "K = 4"]
    assert ksweep_figure.size(_rows()) == (12.0, 4.5)
    assert [t.get_text() for t in bars[-1].get_xticklabels()] == ["a", "b", "c"]
    assert _title(figure) == "no K chosen"


def test_figure_names_the_chosen_k_and_the_runs_that_did_not_converge():
    rows = _rows()
    rows[0].update(chosen=True, eligible=True)
    rows[2].update(unconverged=["K=4 seed 1", "K=4 fold 1/2"], eligible=False)
    figure, bars = ksweep_figure.build(rows, None, chosen=2)
    assert [axes.get_ylabel() for axes in bars] == ["K = 2\n(chosen)", "K = 4\n2 not conv."]
    assert _title(figure) == "chosen K = 2 (lowest cross-validation error)"


@pytest.mark.parametrize("labels, expected", [
    # Group A (rows 1 and 3) leans to component 0, group B (rows 0, 2, 4)
    # to component 1; each group is sorted by that component, descending.
    (["B", "A", "B", "A", "B"], ([1, 3, 4, 0, 2], [("A", 0, 2), ("B", 2, 5)])),
    (None, ([0, 1, 2, 3, 4], [("", 0, 5)])),
])
def test_qplot_groups_by_population_and_sorts_by_the_main_component(labels, expected):
    import qplot
    q = [[0.2, 0.8], [0.9, 0.1], [0.5, 0.5], [0.7, 0.3], [0.1, 0.9]]
    assert qplot.order(q, labels) == expected


def test_qplot_keeps_the_file_order_of_equal_shares():
    import qplot
    assert qplot.order([[0.5, 0.5], [0.5, 0.5], [0.6, 0.4]], ["x", "x", "x"]) == ([2, 0, 1], [("x", 0, 3)])


def _cv_rows(errors):
    return [{"K": k, "cv_error": error, "cv_error_sd": 0.01, "unconverged": [], "best_run": None}
            for k, error in errors]


@pytest.mark.parametrize("errors, chosen, edge", [
    # The error still falls at the top of the range: the case that went unsaid.
    ([(2, 0.60), (3, 0.55), (4, 0.52)], 4, "; K = 4 is the largest K tried, so a larger K may have a lower error: "
                                           "try a range reaching past 4"),
    ([(2, 0.50), (3, 0.55), (4, 0.58)], 2, "; K = 2 is the smallest K tried, so a smaller K may have a lower error: "
                                           "try a range from below 2"),
    # Inside the range, and at K = 1, below which there is nothing.
    ([(2, 0.60), (3, 0.50), (4, 0.52)], 3, ""),
    ([(1, 0.50), (2, 0.55)], 1, ""),
    ([(3, 0.50)], 3, "; K = 3 is the only K with a cross-validation error, so nothing was compared: try a range of K"),
    # A K without an error (no run finished) is not part of the range compared.
    ([(2, 0.60), (3, 0.50), (4, None)], 3, "; K = 3 is the largest K tried, so a larger K may have a lower error: "
                                           "try a range reaching past 3"),
], ids=["top", "bottom", "inside", "K=1", "one K", "top with an error"])
def test_a_choice_at_the_edge_of_the_range_says_so(errors, chosen, edge):
    import ksweep_report
    k, reason = ksweep_report.choose(_cv_rows(errors), False)
    assert k == chosen
    assert reason.startswith("chosen K = %d: the lowest cross-validation error" % chosen)
    assert reason.endswith(edge) and ("is the" in reason) == bool(edge)
