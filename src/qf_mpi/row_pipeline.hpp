#ifndef QF_MPI_ROW_PIPELINE_HPP
#define QF_MPI_ROW_PIPELINE_HPP

#include <cstddef>
#include <vector>

#include "qf_mpi/communicator.hpp"
#include "tarn/thread_team.hpp"

namespace tarn
{
    /// Running sums of every individual (row) over all markers, split across
    /// the processes: the first process starts each row's sums from zero over
    /// its markers and hands them on, each later process continues them over
    /// its own, and the last holds sums taken in exactly the single-process
    /// order, so they have its bits. The rows go down the line a block at a
    /// time, so that the processes work at once on different blocks; the
    /// blocks change nothing but the timing.
    class row_pipeline
    {
    public:
        /// How many processes' worth of blocks the rows are cut into: with
        /// B blocks the processes after the first wait (processes - 1) / B
        /// of a pass for their first block.
        static constexpr std::size_t blocks_per_process = 32;

        /// At most this many rows go in one message.
        static constexpr std::size_t max_block = 256;

        /// Blocks start at multiples of this many rows, so that the rows
        /// whose hard calls share a byte are never cut apart.
        static constexpr std::size_t alignment = 4;

        row_pipeline(communicator& processes, std::size_t height)
            : _processes(&processes)
            , _height(height)
        {
            const std::size_t n = static_cast<std::size_t>(processes.size());
            const std::size_t blocks = n * blocks_per_process;
            const std::size_t block = (height + blocks - 1) / blocks;
            const std::size_t aligned = (block + alignment - 1) / alignment * alignment;
            _block = n == 1 ? (height == 0 ? 1 : height) : (aligned > max_block ? max_block : aligned);
        }

        /// Passes width sums a row down the line: every process calls
        /// rows(i0, n, sums, thread) for the rows i0 .. i0 + n - 1 of each
        /// group of group rows (1 or a multiple of alignment; the last group
        /// of a block may be shorter) on the threads of team, sums pointing at
        /// row i0's width values, the group's rows one after the other
        /// (zeros on the first process). Returns the sums, which on the last
        /// process are the whole sums.
        template <typename TRows>
        const std::vector<double>& pass(int tag, std::size_t width, const thread_team& team, std::size_t group,
                                        TRows&& rows_of)
        {
            communicator& processes = *_processes;
            _sums.resize(_height * width);
            const std::size_t blocks = (_height + _block - 1) / _block;
            _handles.resize(blocks);
            if (!processes.is_first())
                for (std::size_t b = 0; b < blocks; ++b)
                {
                    const std::size_t i0 = b * _block;
                    const std::size_t rows = _height - i0 < _block ? _height - i0 : _block;
                    _handles[b] = processes.start_receive(_sums.data() + i0 * width, rows * width,
                                                          processes.rank() - 1, tag);
                }
            for (std::size_t b = 0; b < blocks; ++b)
            {
                const std::size_t i0 = b * _block;
                const std::size_t rows = _height - i0 < _block ? _height - i0 : _block;
                double* block = _sums.data() + i0 * width;
                if (processes.is_first())
                    for (std::size_t c = 0; c < rows * width; ++c)
                        block[c] = 0;
                else
                    processes.wait(_handles[b]);
                team.for_ranges(rows, group, [&](std::size_t r0, std::size_t r1, std::size_t thread) {
                    rows_of(i0 + r0, r1 - r0, block + r0 * width, thread);
                });
                if (!processes.is_last())
                    processes.start_send(block, rows * width, processes.rank() + 1, tag);
            }
            processes.wait_all();
            return _sums;
        }

    private:
        communicator* _processes;
        std::size_t _height;
        std::size_t _block;
        std::vector<double> _sums;
        std::vector<std::size_t> _handles;
    };
}

#endif
