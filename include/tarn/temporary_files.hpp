#ifndef TARN_TEMPORARY_FILES_HPP
#define TARN_TEMPORARY_FILES_HPP

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarn
{
    /// The temporary files a program holds open at a time, so that an
    /// interrupt (Ctrl-C, kill, a file size limit) removes them before the
    /// program dies instead of leaving hidden half-written files beside the
    /// results. The first file added installs the handler; a signal the
    /// program was started to ignore (nohup) stays ignored. The handler
    /// removes every file still listed, then lets the signal end the
    /// program as it would have, so the exit status is unchanged.
    ///
    /// A hold puts those signals off while a few steps must happen together
    /// (a file made and listed; a set of results renamed into place): the
    /// holding thread blocks them, and a signal that another thread (an
    /// OpenMP or BLAS worker) takes meanwhile is only noted. When the last
    /// hold goes, a noted signal ends the program as above.
    ///
    /// The files are made and written by the thread that installed the
    /// handler. A signal another thread takes is passed on to that thread,
    /// so the files are removed while it stands still: removed from
    /// elsewhere, a file it was about to open for writing would be made
    /// again in the moment before the program ends.
    template <typename TChar>
    class basic_temporary_files
    {
    public:
        /// More files than this at once are still written and removed as
        /// usual; only an interrupt would leave the surplus behind.
        static constexpr std::size_t capacity = 64;

        /// The signals that end a program from outside (a user, a job
        /// system, a closed pipe, a limit). SIGUSR1/2 and SIGPROF are left
        /// to the MPI runtime and profilers that may rely on them.
        static constexpr int terminating[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXFSZ, SIGXCPU};

        class hold
        {
        public:
            hold()
            {
                _install();
                sigset_t held;
                ::sigemptyset(&held);
                for (const int signal_number : terminating)
                    ::sigaddset(&held, signal_number);
                ::pthread_sigmask(SIG_BLOCK, &held, &_previous);
                _holds.fetch_add(1);
            }

            hold(const hold&) = delete;
            hold& operator=(const hold&) = delete;

            ~hold()
            {
                const bool last = _holds.fetch_sub(1) == 1;
                const int noted = last ? _noted.exchange(0) : 0;
                // A signal sent to this thread meanwhile arrives here, with
                // no hold left, and ends the program in the handler.
                ::pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
                if (noted != 0)
                    _end(noted);
            }

        private:
            sigset_t _previous;
        };

        /// Lists path; returns the slot to pass to remove, or capacity when
        /// every slot is taken.
        static std::size_t add(const std::string& path)
        {
            _install();
            char* copy = static_cast<char*>(std::malloc(path.size() + 1));
            if (copy == nullptr)
                return capacity;
            std::memcpy(copy, path.c_str(), path.size() + 1);
            for (std::size_t i = 0; i < capacity; ++i)
            {
                char* expected = nullptr;
                if (_slots[i].compare_exchange_strong(expected, copy))
                    return i;
            }
            std::free(copy);
            return capacity;
        }

        /// Takes a file off the list, once it has been renamed or removed.
        static void remove(std::size_t slot)
        {
            if (slot >= capacity)
                return;
            std::free(_slots[slot].exchange(nullptr));
        }

        /// Removes every listed file; safe inside a signal handler.
        static void remove_all_now()
        {
            for (std::size_t i = 0; i < capacity; ++i)
            {
                const char* path = _slots[i].load();
                if (path != nullptr)
                    ::unlink(path);
            }
        }

    private:
        static void _handle(int signal_number)
        {
            if (!::pthread_equal(::pthread_self(), _owner))
            {
                ::pthread_kill(_owner, signal_number);
                return;
            }
            // Noted first, counted second, and the other way round in a
            // hold's end: one of the two always sees the signal.
            _noted.store(signal_number);
            if (_holds.load() > 0)
                return;
            _end(signal_number);
        }

        static void _end(int signal_number)
        {
            remove_all_now();
            ::signal(signal_number, SIG_DFL);
            ::raise(signal_number);
        }

        static void _install()
        {
            if (_installed.exchange(true))
                return;
            _owner = ::pthread_self();
            for (const int signal_number : terminating)
            {
                struct sigaction previous;
                // A signal the program was started to ignore stays ignored, and
                // one a host of the program handles (a test driver's alarm, a
                // runtime's own handler) stays that host's.
                if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
                    (previous.sa_flags & SA_SIGINFO) != 0)
                    continue;
                struct sigaction action;
                std::memset(&action, 0, sizeof action);
                action.sa_handler = &basic_temporary_files::_handle;
                ::sigemptyset(&action.sa_mask);
                ::sigaction(signal_number, &action, nullptr);
            }
        }

        static inline std::atomic<char*> _slots[capacity] = {};
        static inline std::atomic<bool> _installed{false};
        static inline pthread_t _owner{};
        static inline std::atomic<int> _holds{0};
        static inline std::atomic<int> _noted{0};
    };

    using temporary_files = basic_temporary_files<char>;
}

#endif
