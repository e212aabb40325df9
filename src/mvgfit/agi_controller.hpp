#ifndef TARN_MVGFIT_AGI_CONTROLLER_HPP
#define TARN_MVGFIT_AGI_CONTROLLER_HPP

#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// Placeholder for the admixture-graph mode (--ain) until its controller lands; the
    /// driver constructs it as basic_agi_controller<T>(settings).
    template <typename T>
    class basic_agi_controller : public basic_controller<T>
    {
    public:
        explicit basic_agi_controller(const basic_settings<T>& settings)
            : basic_controller<T>(settings)
        {
            throw basic_error<char>("the admixture-graph mode (--ain) is not available yet");
        }

        std::vector<T> init_parameters() override { return std::vector<T>(); }

        bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) override
        {
            (void)c;
            (void)params;
            return false;
        }
    };
}

#endif
