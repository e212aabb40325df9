// The frame's classes are compiled once here and linked into lemfit and
// actfit and their MPI builds; what depends on the program's Newton steps
// (basic_qf_run, basic_optimizer::execute) is instantiated by each program.
#include "qf/forced_grouping.hpp"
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
