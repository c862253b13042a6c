#!/usr/bin/python3
"""Start-up of the two programs under X: from starting Tolvane (which starts Ombrix) to the
host's main window "RoomMainForm" mapped and viewable, over several runs, beside the same
figure for a plain Qt program showing one window. Reported, not asserted.

    tests/xvfb-test /usr/bin/python3 bench/host/startup_bench.py BIN_DIR REFERENCE [RUNS]

BIN_DIR holds Tolvane and Ombrix; each run copies them into a fresh program folder with a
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


def visible(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return found.returncode == 0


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


def timed_start(command, window, env, cwd):
    """Seconds from the start of command to the window being viewable."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not visible(window):
            if time.monotonic() - start > TIMEOUT or process.poll() is not None:
                raise RuntimeError("%s: no window %s" % (command[0], window))
            time.sleep(0.005)
        return time.monotonic() - start
    finally:
        stop(process.pid)
        process.wait()
        # Let the window go before the next run looks for a new one.
        deadline = time.monotonic() + TIMEOUT
        while visible(window) and time.monotonic() < deadline:
            time.sleep(0.01)


def main():
    bin_dir, reference = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    host_times, reference_times = [], []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as work:
            app = os.path.join(work, "app")
            os.mkdir(app)
            for program in ("Tolvane", "Ombrix"):
                shutil.copy2(os.path.join(bin_dir, program), app)
            with open(os.path.join(app, "Sys.bin"), "w") as f:
                f.write(SYS_BIN)
            env = dict(os.environ, QT_QPA_PLATFORM="xcb", OMX_RUNTIME_DIR=os.path.join(work, "rt"))
            for port in (554, 1234, 1235, 5000, 7000, 8080, 9529, 9530):
                env["OMX_PORT_%d" % port] = "0"
            env["OMX_BROADCAST_ADDRESS"] = "127.0.0.1"
            host_times.append(timed_start([os.path.join(app, "Tolvane")], "RoomMainForm", env, app))
            reference_times.append(timed_start([reference], "Reference", env, work))

    def line(name, times):
        return "%-34s median %6.0f ms   worst %6.0f ms" % (name, 1000 * statistics.median(times),
                                                          1000 * max(times))
    print("start-up to a visible window, %d runs" % runs)
    print(line("Tolvane -> Ombrix RoomMainForm", host_times))
    print(line("plain Qt window (reference)", reference_times))
    print("ratio of medians: %.2fx" % (statistics.median(host_times) / statistics.median(reference_times)))


if __name__ == "__main__":
    main()
