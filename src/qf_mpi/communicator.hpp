#ifndef QF_MPI_COMMUNICATOR_HPP
#define QF_MPI_COMMUNICATOR_HPP

#include <mpi.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// The processes of a run (MPI_COMM_WORLD) and every exchange the
    /// programs make between them. Only the calling thread of a process
    /// talks to the others. The bytes each process hands to MPI are counted,
    /// so that the traffic can be compared with the model of it: a message
    /// counts once per receiver, a broadcast once per process reached.
    class communicator
    {
    public:
        communicator()
        {
            MPI_Comm_rank(MPI_COMM_WORLD, &_rank);
            MPI_Comm_size(MPI_COMM_WORLD, &_size);
        }

        int rank() const { return _rank; }
        int size() const { return _size; }
        bool is_first() const { return _rank == 0; }
        bool is_last() const { return _rank == _size - 1; }
        std::uint64_t bytes_sent() const { return _bytes; }

        std::uint64_t all_min(std::uint64_t value) const
        {
            std::uint64_t out = 0;
            MPI_Allreduce(&value, &out, 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
            return out;
        }

        std::uint64_t all_sum(std::uint64_t value) const
        {
            std::uint64_t out = 0;
            MPI_Allreduce(&value, &out, 1, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
            return out;
        }

        /// The sum of value over the processes before this one (0 on the first).
        std::uint64_t sum_before(std::uint64_t value) const
        {
            std::uint64_t out = 0;
            MPI_Exscan(&value, &out, 1, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
            return _rank == 0 ? 0 : out;
        }

        /// count values from root to every process, in pieces that MPI's int
        /// counts can hold.
        template <typename T>
        void broadcast(T* data, std::size_t count, int root)
        {
            const std::size_t piece = std::size_t(1) << 28;
            for (std::size_t at = 0; at < count; at += piece)
            {
                const std::size_t n = count - at < piece ? count - at : piece;
                MPI_Bcast(data + at, static_cast<int>(n * sizeof(T)), MPI_BYTE, root, MPI_COMM_WORLD);
            }
            if (_rank == root)
                _bytes += count * sizeof(T) * std::uint64_t(_size - 1);
        }

        void send_text(const std::string& text, int to)
        {
            const std::uint64_t length = text.size();
            MPI_Send(&length, 1, MPI_UINT64_T, to, _text_tag, MPI_COMM_WORLD);
            MPI_Send(text.data(), static_cast<int>(length), MPI_CHAR, to, _text_tag, MPI_COMM_WORLD);
        }

        std::string receive_text(int from) const
        {
            std::uint64_t length = 0;
            MPI_Recv(&length, 1, MPI_UINT64_T, from, _text_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            std::string text(length, '\0');
            MPI_Recv(&text[0], static_cast<int>(length), MPI_CHAR, from, _text_tag, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            return text;
        }

        /// Starts sending count doubles to process to; the buffer must stay
        /// as it is until wait_all.
        void start_send(const double* data, std::size_t count, int to, int tag)
        {
            _requests.emplace_back();
            MPI_Isend(data, _int_count(count), MPI_DOUBLE, to, tag, MPI_COMM_WORLD, &_requests.back());
            _bytes += count * sizeof(double);
        }

        /// Starts receiving count doubles from process from; returns the
        /// handle wait takes.
        std::size_t start_receive(double* data, std::size_t count, int from, int tag)
        {
            _requests.emplace_back();
            MPI_Irecv(data, _int_count(count), MPI_DOUBLE, from, tag, MPI_COMM_WORLD, &_requests.back());
            return _requests.size() - 1;
        }

        void wait(std::size_t handle) { MPI_Wait(&_requests[handle], MPI_STATUS_IGNORE); }

        /// Completes every send and receive started.
        void wait_all()
        {
            MPI_Waitall(static_cast<int>(_requests.size()), _requests.data(), MPI_STATUSES_IGNORE);
            _requests.clear();
        }

        /// The concatenation, in process order, of every process's values
        /// (count of them here) into all, which every process gets.
        void all_gather(const double* mine, std::size_t count, std::vector<double>& all)
        {
            std::vector<int> counts(static_cast<std::size_t>(_size));
            const int own = _int_count(count);
            MPI_Allgather(&own, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
            const std::vector<int> offsets = _offsets(counts);
            all.resize(static_cast<std::size_t>(offsets.back()) + static_cast<std::size_t>(counts.back()));
            MPI_Allgatherv(mine, own, MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE,
                           MPI_COMM_WORLD);
            _bytes += count * sizeof(double) * std::uint64_t(_size - 1);
        }

        /// The same onto the first process only, into all there.
        void gather_to_first(const double* mine, std::size_t count, double* all)
        {
            std::vector<int> counts(static_cast<std::size_t>(_size));
            const int own = _int_count(count);
            MPI_Gather(&own, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
            const std::vector<int> offsets = _rank == 0 ? _offsets(counts) : std::vector<int>(counts.size());
            MPI_Gatherv(mine, own, MPI_DOUBLE, all, counts.data(), offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
            if (_rank != 0)
                _bytes += count * sizeof(double);
        }

    private:
        static constexpr int _text_tag = 1;

        /// MPI counts are ints; a share beyond them is a run this build
        /// cannot exchange, not one to truncate.
        static int _int_count(std::size_t count)
        {
            if (count > static_cast<std::size_t>(INT_MAX))
                throw basic_error<char>() << "too many values (" << count << ") for one MPI message";
            return static_cast<int>(count);
        }

        static std::vector<int> _offsets(const std::vector<int>& counts)
        {
            std::vector<int> offsets(counts.size());
            std::size_t at = 0;
            for (std::size_t r = 0; r < counts.size(); ++r)
            {
                offsets[r] = _int_count(at);
                at += static_cast<std::size_t>(counts[r]);
            }
            _int_count(at);
            return offsets;
        }

        int _rank = 0;
        int _size = 1;
        std::uint64_t _bytes = 0;
        std::vector<MPI_Request> _requests;
    };
}

#endif
