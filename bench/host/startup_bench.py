#!/usr/bin/python3
"""Start-up of the two programs under X: from starting Tolvane (which starts Ombrix) to the
host's main window "RoomMainForm" mapped, over several runs, interleaved with the same figure for
a plain Qt program showing one window. The map is seen by host_map_watch, which waits on the X
server's events (no process polls on the cores being measured). Reported, not asserted.

    taskset -c 0,1 tests/xvfb-test /usr/bin/python3 bench/host/startup_bench.py BIN_DIR BENCH_DIR [RUNS [OTHER_BIN_DIR]]

BIN_DIR holds Tolvane and Ombrix (and the media module OmbrixMedia.so where the build has one);
BENCH_DIR host_startup_reference and host_map_watch, and host_hold_probe.so where it was built:
then each host run also reports the host's UI thread's longest hold between its main window's
show and 2 s after its start (the probe is preloaded into the programs; the run goes on
until the probe wrote its figure). OTHER_BIN_DIR, another build of the two
programs (an earlier commit's), joins each round, so that a change is measured before and after
in the same interleaved runs. Each run copies the programs into a fresh program folder with a
"Sys.bin", moves every fixed port to a free one and uses a private IPC folder.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SYS_BIN = ('<?xml version="1.0"?><omx3 title="" roomIp="127.0.0.1" allowLocal="true" '
           'marginRight="0" marginBottom="0" allowHide="false"/>')
TIMEOUT = 30.0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def stop(pid):
    for child in children(pid):
        stop(child)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def timed_start(command, window, env, cwd, watch, probe_file=None):
    """Seconds from the start of command to the window being mapped, and with probe_file the
    hold probe's line (shown, longest hold, its end: ms after the host's start; then each hold
    over 20 ms as hold@end)."""
    watcher = subprocess.Popen([watch, window, str(TIMEOUT)], stdout=subprocess.PIPE, text=True)
    try:
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("the map watcher did not start")
        start = time.monotonic()
        process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            seen = watcher.stdout.readline().strip()
            if watcher.wait(timeout=TIMEOUT) != 0 or not seen:
                raise RuntimeError("%s: no window %s" % (command[0], window))
            if not probe_file:
                return float(seen) - start
            time.sleep(max(0.0, start + 2.2 - time.monotonic()))
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(probe_file) and time.monotonic() < deadline:
                time.sleep(0.1)
            with open(probe_file) as f:
                fields = f.read().split()
                return float(seen) - start, [float(x) for x in fields[:3]] + [" ".join(fields[3:])]
        finally:
            stop(process.pid)
            process.wait()
    finally:
        if watcher.poll() is None:
            watcher.kill()
        watcher.wait()


def main():
    bin_dir, bench_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    reference = os.path.join(bench_dir, "host_startup_reference")
    watch = os.path.join(bench_dir, "host_map_watch")
    probe = os.path.join(bench_dir, "host_hold_probe.so")
    probe = probe if os.path.exists(probe) else None
    builds = [("Tolvane -> Ombrix RoomMainForm", bin_dir)]
    if len(sys.argv) > 4:
        builds.append(("the same, OTHER_BIN_DIR", os.path.abspath(sys.argv[4])))
    host_times = {name: [] for name, _ in builds}
    holds = {name: [] for name, _ in builds}
    reference_times = []
    for _ in range(runs):
        for name, build in builds:
            seconds, hold = start_host(build, watch, probe)
            host_times[name].append(seconds)
            if hold:
                holds[name].append(hold)
        with tempfile.TemporaryDirectory() as work:
            env = dict(os.environ, QT_QPA_PLATFORM="xcb")
            reference_times.append(timed_start([reference], "Reference", env, work, watch))

    def line(name, times):
        return "%-34s min %6.0f  median %6.0f  max %6.0f ms" % (
            name, 1000 * min(times), 1000 * statistics.median(times), 1000 * max(times))
    print("start-up to a mapped window, %d interleaved runs, load %.2f %.2f %.2f" % ((runs,) + os.getloadavg()))
    for name, _ in builds:
        print(line(name, host_times[name]))
    print(line("plain Qt window (reference)", reference_times))
    for name, _ in builds:
        if holds[name]:
            longest = sorted(h[1] for h in holds[name])
            print("%s: UI thread's longest hold in the first 2 s: min %.0f  median %.0f  max %.0f ms"
                  % (name, longest[0], statistics.median(longest), longest[-1]))
            print("  per run: shown, longest hold, its end (ms after the host's start) [holds over 20 ms]")
            for h in holds[name]:
                print("    %.0f / %.0f / %.0f  [%s]" % tuple(h))
    for name, _ in builds:
        print("%s: ratio of medians %.2fx" % (name, statistics.median(host_times[name]) /
                                              statistics.median(reference_times)))


def start_host(bin_dir, watch, probe=None):
    """One start of the programs of bin_dir from a fresh program folder: seconds to the map, and
    the hold probe's figures with a probe (else None)."""
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        os.mkdir(app)
        for program in ("Tolvane", "Ombrix", "OmbrixMedia.so"):
            if os.path.exists(os.path.join(bin_dir, program)):
                shutil.copy2(os.path.join(bin_dir, program), app)
        with open(os.path.join(app, "Sys.bin"), "w") as f:
            f.write(SYS_BIN)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", OMX_RUNTIME_DIR=os.path.join(work, "rt"))
        for port in (554, 1234, 1235, 5000, 7000, 8080, 9529, 9530):
            env["OMX_PORT_%d" % port] = "0"
        env["OMX_BROADCAST_ADDRESS"] = "127.0.0.1"
        command = [os.path.join(app, "Tolvane")]
        if not probe:
            return timed_start(command, "RoomMainForm", env, app, watch), None
        probe_file = os.path.join(work, "hold")
        env.update(LD_PRELOAD=probe, OMX_HOLD_PROBE=probe_file, OMX_HOLD_PROBE_PROGRAM="Ombrix")
        return timed_start(command, "RoomMainForm", env, app, watch, probe_file)


if __name__ == "__main__":
    main()
