#ifndef TARN_FRONT_CPU_BUDGET_HPP
#define TARN_FRONT_CPU_BUDGET_HPP

#include <sched.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace tarn
{
    /// How many CPUs this process may keep busy: the CPUs of its affinity
    /// mask, cut down to its control group's CPU quota. A container or a
    /// batch job that grants 4 CPUs of a 64-core machine gets 4 threads, not
    /// 64 threads fighting over 4 CPUs' time.
    template <typename TChar>
    class basic_cpu_budget
    {
    public:
        /// The budget read from this process's affinity and control group.
        static std::size_t detect()
        {
            return combine(affinity_count(), read_quota("/proc/self/cgroup", "/sys/fs/cgroup"));
        }

        /// affinity capped by a quota in CPUs (0 for none), rounded up so
        /// that a quota of 1.5 CPUs still gets 2 threads; at least 1.
        static std::size_t combine(std::size_t affinity, double quota)
        {
            std::size_t budget = affinity == 0 ? 1 : affinity;
            if (quota > 0)
            {
                const double whole = std::ceil(quota);
                if (whole < static_cast<double>(budget))
                    budget = static_cast<std::size_t>(whole);
            }
            return budget == 0 ? 1 : budget;
        }

        static std::size_t affinity_count()
        {
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof set, &set) != 0)
                return 1;
            const int count = CPU_COUNT(&set);
            return count > 0 ? static_cast<std::size_t>(count) : 1;
        }

        /// The quota in CPUs of the group this process is in, 0 when there
        /// is none: cgroup v2's cpu.max ("max 100000" or "200000 100000"),
        /// else cgroup v1's cpu.cfs_quota_us over cpu.cfs_period_us. The
        /// groups above it can hold a tighter quota, so the walk goes up to
        /// the root and keeps the smallest.
        static double read_quota(const std::string& cgroup_list, const std::string& root)
        {
            double smallest = 0;
            walk_groups(cgroup_list, "cpu", [&](const std::string& controllers, const std::string& path) {
                const double quota = controllers.empty() ? _read_v2(root + path) : _read_v1(root, controllers, path);
                if (quota > 0 && (smallest == 0 || quota < smallest))
                    smallest = quota;
            });
            return smallest;
        }

        /// Calls visit(controllers, path) for the group of every line of
        /// cgroup_list (hierarchy-ID:controllers:path) that is cgroup v2's
        /// (controllers empty) or holds controller, and for each group above
        /// it up to the root: limits set higher up bind too.
        template <typename TVisit>
        static void walk_groups(const std::string& cgroup_list, const std::string& controller, TVisit&& visit)
        {
            std::ifstream in(cgroup_list);
            std::string line;
            while (std::getline(in, line))
            {
                const std::size_t first = line.find(':');
                const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
                if (second == std::string::npos)
                    continue;
                const std::string controllers = line.substr(first + 1, second - first - 1);
                std::string path = line.substr(second + 1);
                if (!controllers.empty() && !_has_controller(controllers, controller))
                    continue;
                for (;;)
                {
                    visit(controllers, path);
                    if (path.empty() || path == "/")
                        break;
                    const std::size_t slash = path.find_last_of('/');
                    path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
                }
            }
        }

        /// A cpu.max text in CPUs, 0 for "max" or anything unreadable.
        static double parse_cpu_max(const std::string& text)
        {
            std::istringstream in(text);
            std::string quota;
            double period = 0;
            if (!(in >> quota >> period) || quota == "max" || !(period > 0))
                return 0;
            std::istringstream number(quota);
            double value = 0;
            if (!(number >> value) || !(value > 0))
                return 0;
            return value / period;
        }

    private:
        static bool _has_controller(const std::string& controllers, const std::string& wanted)
        {
            std::istringstream in(controllers);
            std::string name;
            while (std::getline(in, name, ','))
                if (name == wanted)
                    return true;
            return false;
        }

        static double _read_v2(const std::string& directory)
        {
            std::ifstream in(directory + "/cpu.max");
            std::string text;
            std::getline(in, text);
            return parse_cpu_max(text);
        }

        static double _read_v1(const std::string& root, const std::string& controllers, const std::string& path)
        {
            for (const std::string& mount : {root + "/" + controllers, root + "/cpu", root + "/cpu,cpuacct"})
            {
                std::ifstream quota_in(mount + path + "/cpu.cfs_quota_us");
                std::ifstream period_in(mount + path + "/cpu.cfs_period_us");
                double quota = 0;
                double period = 0;
                if (quota_in >> quota && period_in >> period)
                    return quota > 0 && period > 0 ? quota / period : 0;
            }
            return 0;
        }
    };

    using cpu_budget = basic_cpu_budget<char>;
}

#endif
