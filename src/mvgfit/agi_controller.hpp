#ifndef TARN_MVGFIT_AGI_CONTROLLER_HPP
#define TARN_MVGFIT_AGI_CONTROLLER_HPP

#include <cstddef>
#include <iomanip>
#include <ios>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/agi_reader.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/reported_parameter.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// The admixture-graph mode: C is composed from the expressions of an
    /// admixture graph input file over branch lengths in (0, inf) and
    /// admixture proportions in (0, 1), both bounds strict.
    ///
    /// The parameter vector holds the proportions first, then the branch
    /// lengths, each in file order; the results list the branch lengths first.
    /// Only names some expression uses are parameters.
    ///
    /// Decoding runs once per objective evaluation, so it works on prepared
    /// expressions, one reused map of values and one reused evaluation stack:
    /// nothing is parsed or allocated there.
    template <typename T>
    class basic_agi_controller : public basic_controller<T>
    {
    public:
        typedef basic_controller<T> base_type;
        typedef typename base_type::simplex_type simplex_type;
        typedef typename base_type::exit_type exit_type;

        explicit basic_agi_controller(const basic_settings<T>& settings)
            : base_type(settings)
            , _reader(_get_reader(settings))
            , _variables(_reader.get_variables())
        {
            // The evaluation stack's depth depends only on the shape of an
            // expression, so one pass over all of them sizes it for good.
            for (const auto& expression : _reader.get_expressions())
                expression.evaluate(_variables, _stack);
        }

        void emit_results(const basic_options<T>& opts, const simplex_type& simplex, const exit_type& exit,
                          basic_result_set<char>& results) override
        {
            base_type::emit_results(opts, simplex, exit, results);

            std::cout << "\n[Admixture Graph Output]\n" << std::scientific << std::setprecision(16);
            for (const std::vector<std::string>* names :
                 { &_reader.get_branch_names(), &_reader.get_proportion_names() })
                for (const std::string& name : *names)
                    std::cout << name << '\t' << _variables.at(name) << '\n';
            std::cout.flush();
        }

        /// Branch lengths, then proportions, as the results list them.
        std::vector<reported_parameter> report_parameters(std::size_t n) const override
        {
            const std::vector<std::string>& proportions = _reader.get_proportion_names();
            const std::vector<std::string>& branches = _reader.get_branch_names();
            const std::size_t pp = proportions.size();
            if (n != pp + branches.size())
                return base_type::report_parameters(n);
            std::vector<reported_parameter> out;
            for (std::size_t j = 0; j < branches.size(); ++j)
                out.push_back({branches[j], {pp + j}, std::string()});
            for (std::size_t i = 0; i < pp; ++i)
                out.push_back({proportions[i], {i}, std::string()});
            return out;
        }

        /// Every parameter starts in the middle of the proportions' range.
        std::vector<T> init_parameters() override
        {
            return std::vector<T>(_variables.size(), T(0.5));
        }

        /// Fills the lower triangle of c row by row from the expressions, or
        /// returns false, leaving c and the values untouched, when a parameter
        /// is out of range.
        bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) override
        {
            const std::vector<std::string>& proportions = _reader.get_proportion_names();
            const std::vector<std::string>& branches = _reader.get_branch_names();
            const std::size_t pp = proportions.size();
            if (params.size() != pp + branches.size())
                return false;

            for (const T value : params)
                if (value <= T(0))
                    return false;
            for (std::size_t i = 0; i < pp; ++i)
                if (params[i] >= T(1))
                    return false;

            for (std::size_t i = 0; i < pp; ++i)
                _variables.find(proportions[i])->second = params[i];
            for (std::size_t j = 0; j < branches.size(); ++j)
                _variables.find(branches[j])->second = params[pp + j];

            const auto& expressions = _reader.get_expressions();
            const std::size_t rk = _reader.get_k() - 1;
            std::size_t n = 0;
            for (std::size_t r = 0; r < rk; ++r)
                for (std::size_t col = 0; col <= r; ++col)
                    c(r, col) = expressions[n++].evaluate(_variables, _stack);
            return true;
        }

        /// The current value of every parameter by name: after emit_results,
        /// those of the best vertex.
        const std::map<std::string, T>& get_variables() const
        {
            return _variables;
        }

    private:
        /// The settings read the file and check its K against F before any
        /// controller exists; a mismatch here would make decoding write
        /// outside C, so it is refused rather than assumed away.
        static const basic_agi_reader<T>& _get_reader(const basic_settings<T>& settings)
        {
            if (!settings.agi)
                throw basic_error<char>("no admixture graph input was read");
            settings.agi->check_k(settings.c.get_height() + 1);
            settings.agi->check_k(settings.c.get_width() + 1);
            return *settings.agi;
        }

        const basic_agi_reader<T>& _reader;
        std::map<std::string, T> _variables;
        std::vector<T> _stack;
    };
}

#endif
