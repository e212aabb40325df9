#ifndef TARN_RESULT_FILE_HPP
#define TARN_RESULT_FILE_HPP

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "tarn/error.hpp"
#include "tarn/temporary_files.hpp"

namespace tarn
{
    /// How every result file of the fitting programs is written: into a
    /// hidden temporary file in the same folder (so that the final rename
    /// stays on one file system), checked, and renamed over the final name
    /// only when complete. An interrupted or failed write leaves whatever
    /// stood under the name before as it was, and no temporary file.
    ///
    /// A path that names a device, a pipe or a socket (/dev/stdout, a FIFO)
    /// is written in place: it has no earlier content to keep, and renaming
    /// over it would replace the device itself. A symbolic link is followed,
    /// so that the file it points to is replaced, not the link.
    ///
    /// kind names the result in messages: "failed to create {kind} '{path}'"
    /// when the file cannot be made, "failed to write {kind} '{path}'" when
    /// writing it fails.
    template <typename TChar>
    class basic_result_file
    {
    public:
        typedef std::basic_ostream<TChar> stream_type;

        /// Fails as creating path would fail, without creating anything:
        /// run it on every output path before a long computation, so that a
        /// typo costs nothing but the message.
        static void check_creatable(const std::string& path, const char* kind)
        {
            if (!_is_creatable(path))
                throw basic_error<char>() << "failed to create " << kind << " '" << path << "'";
        }

        /// Writes path through writer(stream) and puts it in place.
        template <typename TWriter>
        static void write(const std::string& path, const char* kind, TWriter&& writer)
        {
            basic_result_file file(path, kind);
            std::forward<TWriter>(writer)(file.stream());
            file.commit();
        }

        basic_result_file(const std::string& path, const char* kind)
            : _path(path)
            , _kind(kind)
        {
            if (!_is_creatable(path))
                _fail_create();
            struct stat status;
            if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            {
                _stream.open(path, std::ios::binary);
                if (!_stream.is_open())
                    _fail_create();
                return;
            }
            _target = _resolve(path);
            std::string pattern = _get_directory(_target) + "/." + _get_basename(_target) + ".tmp-XXXXXX";
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0)
                _fail_create();
            _temp = pattern;
            _slot = basic_temporary_files<TChar>::add(_temp);
            // mkstemp makes the file private; the result gets the permissions
            // of the file it replaces, or those of any new file of the user.
            if (::stat(_target.c_str(), &status) == 0)
                ::fchmod(fd, status.st_mode & 07777);
            else
            {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::fchmod(fd, 0666 & ~mask);
            }
            ::close(fd);
            _stream.open(_temp, std::ios::binary | std::ios::trunc);
            if (!_stream.is_open())
            {
                _discard();
                _fail_create();
            }
        }

        basic_result_file(const basic_result_file&) = delete;
        basic_result_file& operator=(const basic_result_file&) = delete;

        ~basic_result_file()
        {
            if (!_committed)
                _discard();
        }

        stream_type& stream() { return _stream; }

        /// Closes the file and renames it into place; a full disk or any
        /// other write failure is an error here rather than a short file.
        void commit()
        {
            _stream.flush();
            const bool good = static_cast<bool>(_stream);
            _stream.close();
            if (!good || _stream.fail())
            {
                _discard();
                throw basic_error<char>() << "failed to write " << _kind << " '" << _path << "'";
            }
            if (_temp.empty())
            {
                _committed = true;
                return;
            }
            if (std::rename(_temp.c_str(), _target.c_str()) != 0)
            {
                const int error = errno;
                _discard();
                throw basic_error<char>() << "failed to write " << _kind << " '" << _path
                                          << "': " << std::strerror(error);
            }
            basic_temporary_files<TChar>::remove(_slot);
            _committed = true;
        }

    private:
        static bool _is_creatable(const std::string& path)
        {
            if (path.empty())
                return false;
            struct stat status;
            if (::stat(path.c_str(), &status) == 0)
            {
                // An existing file is replaced only where it could have been
                // overwritten in place: a read-only result stays protected.
                if (S_ISDIR(status.st_mode) || ::access(path.c_str(), W_OK) != 0)
                    return false;
                if (!S_ISREG(status.st_mode))
                    return true;
            }
            const std::string directory = _get_directory(_resolve(path));
            if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                return false;
            return ::access(directory.c_str(), W_OK | X_OK) == 0;
        }

        /// The file a symbolic link leads to; any other path as it is.
        static std::string _resolve(const std::string& path)
        {
            struct stat status;
            if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                return path;
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr)
                return path;
            const std::string resolved(real);
            std::free(real);
            return resolved;
        }

        static std::string _get_directory(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            if (slash == 0)
                return "/";
            return path.substr(0, slash);
        }

        static std::string _get_basename(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        [[noreturn]] void _fail_create() const
        {
            throw basic_error<char>() << "failed to create " << _kind << " '" << _path << "'";
        }

        void _discard()
        {
            if (_stream.is_open())
                _stream.close();
            if (!_temp.empty())
                std::remove(_temp.c_str());
            basic_temporary_files<TChar>::remove(_slot);
            _slot = basic_temporary_files<TChar>::capacity;
            _temp.clear();
        }

        std::string _path;
        std::string _target;
        const char* _kind;
        std::string _temp;
        std::size_t _slot = basic_temporary_files<TChar>::capacity;
        std::basic_ofstream<TChar> _stream;
        bool _committed = false;
    };

    using result_file = basic_result_file<char>;
}

#endif
