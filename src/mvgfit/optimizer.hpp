#ifndef TARN_MVGFIT_OPTIMIZER_HPP
#define TARN_MVGFIT_OPTIMIZER_HPP

#include <iostream>
#include <memory>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/result_file.hpp"
#include "tarn/tuning.hpp"
#include "mvgfit/agi_controller.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/diagnostics.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/simplex.hpp"
#include "mvgfit/tree_controller.hpp"
#include "mvgfit/treeless_controller.hpp"

namespace tarn
{
    /// One estimation from start to end: the table header, the controller of
    /// the mode (tree for --tin, else admixture graph for --ain, else the free
    /// C), the simplex on the controller's objective until a limit holds, and
    /// the controller's results.
    ///
    /// A model without parameters (possible with an admixture graph whose
    /// expressions use no names) is refused: the simplex would have nothing
    /// to move, and without limits the run would never end. So is a model
    /// whose simplex would not fit in memory (see tuning.hpp).
    template <typename T>
    class basic_optimizer
    {
    public:
        typedef basic_simplex<T> simplex_type;

        static void execute(const basic_settings<T>& settings)
        {
            check_output_paths(settings.options);
            std::cout << "iter\tduration\tdelta-lle\tlog-likelihood\n";

            const std::unique_ptr<basic_controller<T>> controller = _create_controller(settings);
            const std::vector<T> start = controller->init_parameters();
            if (start.empty())
                throw basic_error<char>("invalid model: there are no parameters to fit");
            simplex_type::check_parameter_count(start.size());

            const typename simplex_type::options opts(start);
            basic_controller<T>& target = *controller;
            auto objfunc = [&target](const std::vector<T>& params) { return target.compute_objfunc(params); };
            simplex_type simplex(objfunc, opts);
            const typename simplex_type::exit_condition::type exit =
                simplex.run(objfunc, settings.options.max_iterations, settings.options.max_time,
                            settings.options.epsilon, &basic_optimizer::_logfunc, controller.get());
            // C or the tree, their errors and the residuals are one set:
            // all of them replace the earlier files, or none does.
            basic_result_set<char> results;
            controller->emit_results(settings.options, simplex, exit, results);
            basic_diagnostics<T>::emit(settings, *controller, simplex.get_vertices().front()->point, results);
            results.commit();
        }

        /// Every result path is checked before the fit, so that a typo fails
        /// the run at once instead of after the last iteration.
        static void check_output_paths(const basic_options<T>& options)
        {
            if (!options.cout.empty())
                basic_result_file<char>::check_creatable(options.cout, "matrix");
            if (!options.tout.empty())
                basic_result_file<char>::check_creatable(options.tout, "tree");
            if (!options.residuals.empty())
                basic_result_file<char>::check_creatable(options.residuals, "file");
            if (options.jackknife != 0 && !options.cout.empty())
                basic_result_file<char>::check_creatable(options.cout + ".se", "file");
            if (options.jackknife != 0 && !options.tout.empty())
                basic_result_file<char>::check_creatable(options.tout + ".se", "file");
        }

    private:
        static std::unique_ptr<basic_controller<T>> _create_controller(const basic_settings<T>& settings)
        {
            if (!settings.options.tin.empty())
                return std::make_unique<basic_tree_controller<T>>(settings);
            if (!settings.options.ain.empty())
                return std::make_unique<basic_agi_controller<T>>(settings);
            return std::make_unique<basic_treeless_controller<T>>(settings);
        }

        static void _logfunc(const typename simplex_type::log_args& args)
        {
            static_cast<basic_controller<T>*>(args.arg)->log_iteration(args);
        }
    };
}

#endif
