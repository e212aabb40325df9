#ifndef TARN_MVGFIT_TREE_CONTROLLER_HPP
#define TARN_MVGFIT_TREE_CONTROLLER_HPP

#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// Placeholder for the tree mode (--tin) until its controller lands; the
    /// driver constructs it as basic_tree_controller<T>(settings).
    template <typename T>
    class basic_tree_controller : public basic_controller<T>
    {
    public:
        explicit basic_tree_controller(const basic_settings<T>& settings)
            : basic_controller<T>(settings)
        {
            throw basic_error<char>("the tree mode (--tin) is not available yet");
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
