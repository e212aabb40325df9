#ifndef TARN_FRONT_MEMORY_BUDGET_HPP
#define TARN_FRONT_MEMORY_BUDGET_HPP

#include <cstdint>
#include <fstream>
#include <iomanip>
#include <ios>
#include <sstream>
#include <string>

#include "tarn/cpu_budget.hpp"

namespace tarn
{
    /// How much memory this process may still take: the system's available
    /// memory (/proc/meminfo's MemAvailable), cut down to what its control
    /// group (and every group above it) has left under its limit. A fit that
    /// cannot fit is refused before it allocates, rather than found out by
    /// the kernel's out-of-memory killer hours later.
    template <typename TChar>
    class basic_memory_budget
    {
    public:
        /// Bytes available; 0 when nothing could be read (no limit known).
        static std::uint64_t detect() { return available("/proc/meminfo", "/proc/self/cgroup", "/sys/fs/cgroup"); }

        static std::uint64_t available(const std::string& meminfo, const std::string& cgroup_list,
                                       const std::string& root)
        {
            std::uint64_t budget = _mem_available(meminfo);
            basic_cpu_budget<TChar>::walk_groups(
                cgroup_list, "memory", [&](const std::string& controllers, const std::string& path) {
                    const std::uint64_t left = controllers.empty()
                                                   ? _left(root + path, "/memory.max", "/memory.current")
                                                   : _left(root + "/memory" + path, "/memory.limit_in_bytes",
                                                           "/memory.usage_in_bytes");
                    if (left != 0 && (budget == 0 || left < budget))
                        budget = left;
                });
            return budget;
        }

        /// "1.4 GB", "310 MB".
        static std::string describe(double bytes)
        {
            std::ostringstream out;
            out << std::fixed << std::setprecision(1);
            if (bytes >= 1e9)
                out << bytes / 1e9 << " GB";
            else
                out << std::setprecision(0) << bytes / 1e6 << " MB";
            return out.str();
        }

    private:
        static std::uint64_t _mem_available(const std::string& meminfo)
        {
            std::ifstream in(meminfo);
            std::string key;
            std::uint64_t kilobytes = 0;
            std::string unit;
            while (in >> key >> kilobytes >> unit)
                if (key == "MemAvailable:")
                    return kilobytes * 1024;
            return 0;
        }

        /// limit - usage of a group, 0 for no limit or nothing readable.
        static std::uint64_t _left(const std::string& directory, const char* limit_name, const char* usage_name)
        {
            std::ifstream limit_in(directory + limit_name);
            std::ifstream usage_in(directory + usage_name);
            std::uint64_t limit = 0;
            std::uint64_t usage = 0;
            if (!(limit_in >> limit) || !(usage_in >> usage))
                return 0;
            // cgroup v1 writes "no limit" as a huge number.
            if (limit >= (std::uint64_t(1) << 60))
                return 0;
            return limit > usage ? limit - usage : 1;
        }
    };

    using memory_budget = basic_memory_budget<char>;
}

#endif
