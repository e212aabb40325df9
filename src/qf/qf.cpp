// The frame is compiled once here and linked into both lemfit and actfit.
#include "qf/forced_grouping.hpp"
#include "qf/improver.hpp"

namespace tarn
{
    template class basic_forced_grouping<double>;
}
