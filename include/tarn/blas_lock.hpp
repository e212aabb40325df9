#ifndef TARN_BLAS_LOCK_HPP
#define TARN_BLAS_LOCK_HPP

#include <mutex>

namespace tarn
{
    /// The serial OpenBLAS hands out its work buffers without a lock, so two
    /// threads inside it at once can be given the same buffer and overwrite
    /// each other's results (seen as different digits with --threads). Every
    /// BLAS or LAPACK call that can run on one of the program's threads holds
    /// this lock; uncontended, it costs nothing next to the call.
    class blas_lock
    {
    public:
        blas_lock() : _hold(_mutex()) {}

    private:
        static std::mutex& _mutex()
        {
            static std::mutex mutex;
            return mutex;
        }

        std::lock_guard<std::mutex> _hold;
    };
}

#endif
