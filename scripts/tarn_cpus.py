"""The number of CPUs this process may use: those its affinity mask allows,
capped by the CPU quota of its control group (cgroup v2's cpu.max, or v1's
cpu.cfs_quota_us over cpu.cfs_period_us), as a batch system or a container
sets them. The machine's count (os.cpu_count()) overstates it whenever the
process was given a share of the machine."""

import math
import os


def _cgroup_paths(root, proc):
    """(version, directory) of each control group of this process that can
    hold a CPU quota, from /proc/self/cgroup."""
    try:
        with open(os.path.join(proc, "self", "cgroup")) as handle:
            lines = handle.read().splitlines()
    except OSError:
        return []
    found = []
    for line in lines:
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        _, controllers, path = parts
        path = path.lstrip("/")
        if controllers == "":
            found.append((2, os.path.join(root, path)))
        elif "cpu" in controllers.split(","):
            for mount in ("cpu,cpuacct", "cpu", "cpuacct,cpu"):
                if os.path.isdir(os.path.join(root, mount)):
                    found.append((1, os.path.join(root, mount, path)))
                    break
    return found


def _read(path):
    try:
        with open(path) as handle:
            return handle.read().split()
    except OSError:
        return None


def _quota_v2(directory, root):
    """The tightest cpu.max from directory up to the hierarchy's root."""
    best = None
    while True:
        fields = _read(os.path.join(directory, "cpu.max"))
        if fields and len(fields) == 2 and fields[0] != "max":
            try:
                quota, period = int(fields[0]), int(fields[1])
                if quota > 0 and period > 0:
                    cpus = quota / period
                    best = cpus if best is None else min(best, cpus)
            except ValueError:
                pass
        if os.path.normpath(directory) == os.path.normpath(root) or directory in ("", "/"):
            return best
        directory = os.path.dirname(directory)


def _quota_v1(directory):
    quota, period = _read(os.path.join(directory, "cpu.cfs_quota_us")), _read(
        os.path.join(directory, "cpu.cfs_period_us"))
    try:
        q, p = int(quota[0]), int(period[0])
    except (TypeError, ValueError, IndexError):
        return None
    return q / p if q > 0 and p > 0 else None


def quota(root="/sys/fs/cgroup", proc="/proc"):
    """The CPU quota of this process's control groups in CPUs (a fraction
    possibly), or None when none is set."""
    limits = []
    for version, directory in _cgroup_paths(root, proc):
        limit = _quota_v2(directory, root) if version == 2 else _quota_v1(directory)
        if limit is not None:
            limits.append(limit)
    return min(limits) if limits else None


def usable(root="/sys/fs/cgroup", proc="/proc"):
    """Whole CPUs this process may keep busy, at least 1."""
    try:
        count = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        count = os.cpu_count() or 1
    limit = quota(root, proc)
    if limit is not None:
        count = min(count, max(1, math.ceil(limit)))
    return max(1, count)
