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
    /// How the fitting programs word a result file that fails: "failed to
    /// create {kind} '{path}'" when the file cannot be made, "failed to write
    /// {kind} '{path}'" when writing it fails. A failed final rename adds the
    /// system's reason to the latter, in any wording.
    struct result_file_messages
    {
        static basic_error<char> create_failed(const std::string& path, const char* kind, int)
        {
            return basic_error<char>() << "failed to create " << kind << " '" << path << "'";
        }

        static basic_error<char> write_failed(const std::string& path, const char* kind)
        {
            return basic_error<char>() << "failed to write " << kind << " '" << path << "'";
        }
    };

    /// How every result file of the suite is written: into a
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
    /// kind names the result in the messages, which TMessages words (see
    /// result_file_messages) from the path, the kind and, for a file that
    /// cannot be made, the system's error number.
    template <typename TChar, typename TMessages = result_file_messages>
    class basic_result_file
    {
    public:
        typedef std::basic_ostream<TChar> stream_type;

        /// Fails as creating path would fail, without creating anything:
        /// run it on every output path before a long computation, so that a
        /// typo costs nothing but the message.
        static void check_creatable(const std::string& path, const char* kind)
        {
            const int error = _create_error(path);
            if (error != 0)
                throw TMessages::create_failed(path, kind, error);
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
            check_creatable(path, kind);
            struct stat status;
            if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            {
                _stream.open(path, std::ios::binary);
                if (!_stream.is_open())
                    _fail_create(errno);
                return;
            }
            _target = _resolve(path);
            std::string pattern = get_directory(_target) + "/." + _get_basename(_target) + ".tmp-XXXXXX";
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0)
                _fail_create(errno);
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
                const int error = errno;
                _discard();
                _fail_create(error);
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
        const std::string& get_path() const { return _path; }

        /// Closes the file; a full disk or any other write failure is an
        /// error here rather than a short file. A caller with several files
        /// closes them all before it commits any, so that a failure leaves
        /// every earlier file in place.
        void close()
        {
            _stream.flush();
            const bool good = static_cast<bool>(_stream);
            _stream.close();
            if (!good || _stream.fail())
            {
                _discard();
                throw TMessages::write_failed(_path, _kind);
            }
        }

        /// Closes the file if it is still open and renames it into place.
        void commit()
        {
            if (_stream.is_open())
                close();
            if (_temp.empty())
            {
                _committed = true;
                return;
            }
            if (std::rename(_temp.c_str(), _target.c_str()) != 0)
            {
                const int error = errno;
                _discard();
                throw TMessages::write_failed(_path, _kind) << ": " << std::strerror(error);
            }
            basic_temporary_files<TChar>::remove(_slot);
            _committed = true;
        }

        /// The directory part of a path, "." when there is none.
        static std::string get_directory(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            if (slash == 0)
                return "/";
            return path.substr(0, slash);
        }

    private:
        /// Why creating path would fail, as the system's error number, or 0.
        static int _create_error(const std::string& path)
        {
            if (path.empty())
                return ENOENT;
            struct stat status;
            if (::stat(path.c_str(), &status) == 0)
            {
                // An existing file is replaced only where it could have been
                // overwritten in place: a read-only result stays protected.
                if (S_ISDIR(status.st_mode))
                    return EISDIR;
                if (::access(path.c_str(), W_OK) != 0)
                    return errno;
                if (!S_ISREG(status.st_mode))
                    return 0;
            }
            const std::string directory = get_directory(_resolve(path));
            if (::stat(directory.c_str(), &status) != 0)
                return errno;
            if (!S_ISDIR(status.st_mode))
                return ENOTDIR;
            return ::access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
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

        static std::string _get_basename(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        [[noreturn]] void _fail_create(int error) const
        {
            throw TMessages::create_failed(_path, _kind, error);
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
