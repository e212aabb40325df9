// Loaded into tarn by a test (LD_PRELOAD): raises SIGINT in the process as it
// renames a file into the path that ends with TARN_TEST_SIGNAL_AT_RENAME, so
// that a Ctrl-C lands while a set of results is put in place, every time.
#include <dlfcn.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to)
{
    typedef int (*rename_function)(const char*, const char*);
    rename_function real = nullptr;
    void* found = ::dlsym(RTLD_NEXT, "rename");
    std::memcpy(&real, &found, sizeof real);
    const char* target = std::getenv("TARN_TEST_SIGNAL_AT_RENAME");
    if (target != nullptr && to != nullptr)
    {
        const std::size_t n = std::strlen(to);
        const std::size_t m = std::strlen(target);
        if (n >= m && std::strcmp(to + n - m, target) == 0)
            std::raise(SIGINT);
    }
    return real(from, to);
}
