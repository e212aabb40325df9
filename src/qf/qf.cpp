// The frame is compiled once here and linked into both lemfit and actfit;
// the improver members its driver calls come from each program.
#include "qf/forced_grouping.hpp"
#include "qf/improver.hpp"
#include "qf/optimizer.hpp"
#include "qf/options.hpp"
#include "qf/randomizer.hpp"
#include "qf/settings.hpp"

namespace tarn
{
    template class basic_forced_grouping<double>;
    template class basic_options<double>;
    template class basic_randomizer<double>;
    template class basic_settings<double>;
    template class basic_optimizer<double>;
}
