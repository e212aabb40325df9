"""Component alignment: Q columns matched by maximum-weight bipartite
matching, the weight of a pair being the overlap sum_i min(a_i, b_i). Since
the columns of each matrix are used once, maximising the total overlap is
minimising the total absolute difference of the matched columns."""

import numpy
from scipy.optimize import linear_sum_assignment


def overlap(reference, other):
    """overlap[a, b] = sum_i min(reference[i, a], other[i, b])."""
    return numpy.minimum(reference[:, :, None], other[:, None, :]).sum(axis=0)


def match(reference, other):
    """The column order of other that best matches reference: other[:, order]
    is aligned. With fewer reference columns (K - 1 against K), the
    unmatched columns of other follow in their own order."""
    rows, columns = linear_sum_assignment(overlap(reference, other), maximize=True)
    order = list(columns[numpy.argsort(rows)])
    order.extend(c for c in range(other.shape[1]) if c not in order)
    return order


def mean_abs_difference(a, b):
    return float(numpy.mean(numpy.abs(a - b)))
