"""Prints the CPU time, in clock ticks, used so far by each process named on the command line:
PID for the process with all its threads, tree:PID for it and every descendant, each with the
children it has already reaped (so backends that ended still count). One number per argument.

    cpu_ticks.py PID|tree:PID ...
"""
import os
import sys


def own(pid):
    """utime + stime + cutime + cstime of one process, 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    # After the command name: state is field 3, utime..cstime are fields 14..17.
    return sum(int(x) for x in fields[11:15])


def children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(x) for x in f.read().split()]
    except OSError:
        pass
    return out


def tree(pid):
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += own(p)
        todo += children(p)
    return total


print(" ".join(str(tree(int(a[5:])) if a.startswith("tree:") else own(int(a))) for a in sys.argv[1:]))
