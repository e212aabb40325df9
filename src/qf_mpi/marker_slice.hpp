#ifndef QF_MPI_MARKER_SLICE_HPP
#define QF_MPI_MARKER_SLICE_HPP

#include <cstddef>
#include <string>
#include <utility>

#include "qf_mpi/communicator.hpp"

namespace tarn
{
    /// Which markers a process holds. The file's markers are cut into one
    /// contiguous range per process by their count and the process count
    /// alone; of its range a process keeps the markers the single-process
    /// reader keeps (a .bed's markers without any call are left out), so its
    /// columns of G and F are columns first .. first + count - 1 of the
    /// single-process program's total.
    class marker_slice
    {
    public:
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t total = 0;

        /// Process rank's range of width markers: as equal as possible, the
        /// longer ranges first.
        static std::pair<std::size_t, std::size_t> share(std::size_t width, int processes, int rank)
        {
            const std::size_t n = static_cast<std::size_t>(processes);
            const std::size_t r = static_cast<std::size_t>(rank);
            const std::size_t base = width / n;
            const std::size_t extra = width % n;
            const std::size_t begin = r * base + (r < extra ? r : extra);
            return std::make_pair(begin, begin + base + (r < extra ? 1 : 0));
        }

        /// Places the count markers this process kept among everyone's.
        static marker_slice place(communicator& processes, std::size_t count)
        {
            marker_slice slice;
            slice.count = count;
            slice.first = static_cast<std::size_t>(processes.sum_before(count));
            slice.total = static_cast<std::size_t>(processes.all_sum(count));
            return slice;
        }

        /// The columns [begin, end) of a matrix of width columns that this
        /// process checks: its own, and past the kept markers' end (a file
        /// wider than G) the last process checks the rest, so that every
        /// column of the file is checked by one process.
        std::pair<std::size_t, std::size_t> checked_columns(std::size_t width, bool last) const
        {
            const std::size_t begin = first < width ? first : width;
            std::size_t end = first + count < width ? first + count : width;
            if (last)
                end = width;
            return std::make_pair(begin, end);
        }
    };
}

#endif
