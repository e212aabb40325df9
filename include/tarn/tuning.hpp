#ifndef TARN_TUNING_HPP
#define TARN_TUNING_HPP

#include <cstddef>

// Limits and tolerances that are this project's own choice, kept in one place.
// Values fixed by the file formats or the documented behaviour stay with the
// code that implements them.

namespace tarn::tuning
{
    /// Lemke's method has no anti-cycling rule beyond its lowest-index ties, so
    /// a degenerate problem could pivot forever; each call gives up (and keeps
    /// the row or column as it was) after this many pivots per tableau row.
    inline constexpr std::size_t lemke_pivots_per_row = 100;

    /// A Lemke solution of a bounded Q row or F column counts as meeting its
    /// ranges (and a Q row its sum of 1) when it misses them by at most this
    /// much; one that misses by more is moved to the nearest point that meets
    /// them. The eliminations on the tableau miss by up to about 1e-11 on
    /// well-scaled subproblems (all but three of the few thousand bounded
    /// solves of the golden cases, which miss by 3e-10 to 1.2e-9), where a
    /// nudge would only change digits; on hapmap3 (K = 3) the misses reach
    /// 6e-8 past a population's minimum, 3e-5 in a Q row's sum and 1.5e-3
    /// past a frequency bound.
    inline constexpr double lemke_range_tolerance = 1.0e-10;

    /// Tree files are read, copied, written and freed recursively, one stack
    /// frame per level; a file nested deeper than this is refused rather than
    /// allowed to exhaust the stack. A tree has one leaf per component, so
    /// even a fully unbalanced tree of a thousand components fits.
    inline constexpr std::size_t newick_max_depth = 1000;

    /// The likelihood passes work through G in runs of this many markers, so
    /// that per-marker coefficients stay in stack buffers and the per-marker
    /// sums of a run of F columns stay in the fast caches (at K = 10 the pass
    /// over the individuals adds to 65 sums per marker, 133 KB for a run).
    inline constexpr std::size_t model_block = 256;

    /// actfit keeps a Q row or F column where the step its solver returns
    /// lowers the quadratic model below not moving by more than this share of
    /// the size of the model's terms. The steps this is meant for come from
    /// models that are not concave (likelihood genotypes) and lose far more.
    /// Rounding alone is not always below the share: on Q rows that have
    /// converged, where the step is itself of the size of rounding, the
    /// measure has been seen at about 1.3e-6, and such a row then keeps its
    /// values instead of taking that step, which moves nothing that matters.
    inline constexpr double active_set_downhill_share = 1.0e-6;

    /// Whether actfit may fall back to the zero step depends on every bound
    /// allowing it. A bound's slack is a value minus its bound, both within
    /// [0, 1]; a value the last step left on its bound gets a slack of a few
    /// units in the last place of 1 (5.6e-17 seen) with either sign, and an
    /// exact test let that sign decide whether a large step was kept. Slacks
    /// down to minus this many units of 1's last place count as zero.
    inline constexpr double active_set_bound_ulps = 16.0;

    /// mvgfit's simplex holds P + 1 vertices of P parameters, and the free C
    /// has K(K-1)/2 of them, so its memory grows with the fourth power of K:
    /// a frequency file of a few thousand rows would take more memory than
    /// any machine has, long before the first iteration. A model with more
    /// parameters than this (3.2 GB of vertices; a free C of K = 200) is
    /// refused up front instead of running the machine out of memory.
    inline constexpr std::size_t simplex_max_parameters = 20000;
}

#endif
