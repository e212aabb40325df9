#ifndef TARN_FRONT_PREFIX_LOCK_HPP
#define TARN_FRONT_PREFIX_LOCK_HPP

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "tarn/error.hpp"

namespace tarn
{
    /// One command at a time writing into a prefix: an exclusive flock on
    /// the hidden file .NAME.lock beside the results, which the system
    /// releases however the process ends (the file itself is removed when
    /// the command ends normally or refuses). The holder writes who it is, so a
    /// second command stopped there can name it. The sweep locks its folder
    /// (DIR/.lock) and runs every fit into a prefix of its own, so the two
    /// locks never wait on each other.
    template <typename TChar>
    class basic_prefix_lock
    {
    public:
        basic_prefix_lock(const std::string& prefix, const std::string& command_line)
            : _path(path_of(prefix))
        {
            // The holder removes the file as it ends; a lock taken on a file
            // that was removed meanwhile locks nothing, and is taken again.
            while (!_try_lock(prefix))
                ;
            _write_holder(command_line);
        }

        basic_prefix_lock(const basic_prefix_lock&) = delete;
        basic_prefix_lock& operator=(const basic_prefix_lock&) = delete;

        ~basic_prefix_lock()
        {
            // Removed while still held, so that a command that opened it
            // meanwhile sees, once it has the lock, that the file is gone.
            if (_fd >= 0)
            {
                ::unlink(_path.c_str());
                ::close(_fd);
            }
        }

        /// The lock file of prefix: "out/.hm3.lock" for "out/hm3".
        static std::string path_of(const std::string& prefix)
        {
            const std::size_t slash = prefix.find_last_of('/');
            if (slash == std::string::npos)
                return "." + prefix + ".lock";
            return prefix.substr(0, slash + 1) + "." + prefix.substr(slash + 1) + ".lock";
        }

    private:
        /// True with the lock held on the file now at _path; false when that
        /// file was replaced as the lock was taken.
        bool _try_lock(const std::string& prefix)
        {
            _fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (_fd < 0)
                throw basic_error<char>() << "failed to create lock '" << _path << "': " << std::strerror(errno);
            if (::flock(_fd, LOCK_EX | LOCK_NB) != 0)
            {
                const int failure = errno;
                const std::string holder = _read_holder();
                ::close(_fd);
                _fd = -1;
                if (failure == EWOULDBLOCK)
                    throw basic_error<char>() << "another command is writing into '" << prefix << "' ("
                                              << (holder.empty() ? "one that has not yet said who it is" : holder)
                                              << "); wait for it to end, or give another --out";
                throw basic_error<char>() << "failed to lock '" << _path << "': " << std::strerror(failure);
            }
            struct stat held;
            struct stat named;
            if (::fstat(_fd, &held) == 0 && ::stat(_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return true;
            ::close(_fd);
            _fd = -1;
            return false;
        }

        std::string _read_holder() const
        {
            std::string text;
            char buffer[512];
            const ssize_t n = ::pread(_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                text.assign(buffer, static_cast<std::size_t>(n));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            return text.substr(0, text.find('\n'));
        }

        void _write_holder(const std::string& command_line)
        {
            char when[64] = "";
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            if (::localtime_r(&now, &local) != nullptr)
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &local);
            const std::string line =
                "pid " + std::to_string(::getpid()) + ", started " + when + ": " + command_line + "\n";
            // Who holds it is a courtesy to the next command: a failure to say
            // so does not stop this one.
            if (::ftruncate(_fd, 0) == 0 && ::pwrite(_fd, line.data(), line.size(), 0) < 0)
                return;
        }

        std::string _path;
        int _fd = -1;
    };

    using prefix_lock = basic_prefix_lock<char>;
}

#endif
