#ifndef TARN_MVGFIT_TREELESS_CONTROLLER_HPP
#define TARN_MVGFIT_TREELESS_CONTROLLER_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/reported_parameter.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// The free parametrisation: the parameters are the rk (rk + 1) / 2
    /// distinct cells of a symmetric C, its lower triangle read column by
    /// column. Every vector decodes; whether its C is usable is judged by the
    /// objective alone.
    template <typename T>
    class basic_treeless_controller : public basic_controller<T>
    {
    public:
        explicit basic_treeless_controller(const basic_settings<T>& settings)
            : basic_controller<T>(settings)
        {
        }

        /// The settings' C, upper triangle row by row (for a symmetric C the
        /// lower triangle column by column).
        std::vector<T> init_parameters() override
        {
            const std::size_t rk = this->_rk;
            std::vector<T> params;
            params.reserve(rk * (rk + 1) / 2);
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t k = i; k < rk; ++k)
                    params.push_back(this->_c(i, k));
            return params;
        }

        /// The cells of C by row and column, in parameter order.
        std::vector<reported_parameter> report_parameters(std::size_t n) const override
        {
            const std::size_t rk = this->_rk;
            std::vector<reported_parameter> out;
            for (std::size_t k = 0; k < rk; ++k)
                for (std::size_t i = k; i < rk; ++i)
                    out.push_back({"C[" + std::to_string(i) + "][" + std::to_string(k) + "]", {out.size()}, std::string()});
            if (out.size() != n)
                return basic_controller<T>::report_parameters(n);
            return out;
        }

        /// Down each column of the lower triangle, starting on the diagonal;
        /// the upper triangle is left alone.
        bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) override
        {
            const std::size_t rk = this->_rk;
            std::size_t n = 0;
            for (std::size_t k = 0; k < rk; ++k)
                for (std::size_t i = k; i < rk; ++i)
                    c(i, k) = params[n++];
            return true;
        }
    };
}

#endif
