#ifndef TARN_BLAS_THREADS_HPP
#define TARN_BLAS_THREADS_HPP

#include <cblas.h>

namespace tarn
{
    /// OpenBLAS is held to one thread of its own in every program: the
    /// threads are the program's (--threads), and a BLAS call split over the
    /// cores would sum in an order that depends on their number. Set while
    /// the program starts, before any call, by every file that can call BLAS
    /// (through matrix.hpp); the library is initialised before the program's
    /// own static objects.
    class blas_threads
    {
    public:
        static bool hold_to_one()
        {
            openblas_set_num_threads(1);
            return true;
        }

        static inline const bool held = hold_to_one();
    };
}

#endif
