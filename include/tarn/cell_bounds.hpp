#ifndef TARN_CELL_BOUNDS_HPP
#define TARN_CELL_BOUNDS_HPP

namespace tarn
{
    /// The open range a cell of Q or F keeps inside [0, 1]: what the steps
    /// clamp a Q row to, what the start draws F within and what an F file
    /// must hold, so that Q F and Q (1 - F) never reach 0 or 1.
    template <typename T>
    struct basic_cell_bounds
    {
        static constexpr T lower = T(1.0e-6);
        static constexpr T upper = T(0.999999);
    };
}

#endif
