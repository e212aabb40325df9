"""One sweep at a time in a folder: the running sweep holds an exclusive
lock (flock) on DIR/.lock, which the system releases however the process
ends, and writes who it is into the file, so that a second sweep stopped
there can name the one that holds it."""

import fcntl
import os
import shlex
import sys
import time


class Busy(Exception):
    pass


class FolderLock:
    NAME = ".lock"

    def __init__(self, directory):
        self.path = os.path.join(directory, self.NAME)
        self.handle = None

    def acquire(self, argv):
        """Takes the lock at once or raises Busy with the holder's
        description; writes this process's own."""
        handle = open(self.path, "a+")
        try:
            fcntl.flock(handle.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            handle.seek(0)
            holder = handle.read().strip() or "a process that has not yet said who it is"
            handle.close()
            raise Busy(holder)
        handle.seek(0)
        handle.truncate()
        handle.write("pid %d, started %s: %s\n" % (
            os.getpid(), time.strftime("%Y-%m-%d %H:%M:%S %Z", time.localtime()),
            " ".join(shlex.quote(a) for a in [sys.argv[0]] + list(argv))))
        handle.flush()
        self.handle = handle

    def release(self):
        if self.handle is not None:
            self.handle.close()
            self.handle = None
