#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Messenger round trip and idle memory of the instance.

Reports medians over repeated runs:
  - wall time of a second start delivering a command word to a running instance;
  - the instance's resident memory once idle.
Usage: bench/instance_bench.py [path/to/korvanel]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "korvanel")
exe = os.path.abspath(exe)


def sandbox():
    root = tempfile.mkdtemp(prefix="kvbench-")
    for sub in ("bin", "home", "config/Quillmark", "data", "run"):
        os.makedirs(os.path.join(root, sub))
    os.chmod(os.path.join(root, "run"), 0o700)
    shutil.copy2(exe, os.path.join(root, "bin", "korvanel"))
    shutil.copy2(os.path.join(os.path.dirname(exe), "libkorvanel.so"), os.path.join(root, "bin"))
    # A fixed port that does not exist: the instance never touches the machine's ports.
    with open(os.path.join(root, "config/Quillmark/Korvanel.conf"), "w") as f:
        f.write("[General]\nPort=/nonexistent/korvanel-bench\n[Signal]\nDetect%20Type=2\n")
    env = dict(os.environ)
    env.update(HOME=root + "/home", XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
               XDG_RUNTIME_DIR=root + "/run", QT_QPA_PLATFORM="offscreen", KORVANEL_MESSAGE_BOXES="stderr")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return root, env


def wait_listening(root, proc):
    deadline = time.time() + 20
    while time.time() < deadline:
        if any(n.endswith(".sock") for n in os.listdir(root + "/run")):
            # A bare start ends at once with 0 once the instance answers.
            if subprocess.run([root + "/bin/korvanel"], env=ENV).returncode == 0 and proc.poll() is None:
                return True
        time.sleep(0.05)
    return False


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


round_trips = []
memories = []
for run in range(5):
    root, ENV = sandbox()
    proc = subprocess.Popen([root + "/bin/korvanel"], env=ENV, stderr=subprocess.DEVNULL)
    try:
        if not wait_listening(root, proc):
            sys.exit("instance did not come up")
        time.sleep(2.0)
        memories.append(rss_kib(proc.pid) / 1024.0)
        for _ in range(20):
            t0 = time.perf_counter()
            code = subprocess.run([root + "/bin/korvanel", "stopsignal"], env=ENV).returncode
            round_trips.append((time.perf_counter() - t0) * 1000.0)
            if code != 0:
                sys.exit(f"stopsignal exited {code}")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)

print(f"messenger round trip: median {statistics.median(round_trips):.1f} ms, "
      f"max {max(round_trips):.1f} ms over {len(round_trips)} runs (aim < 50 ms)")
print(f"instance idle RSS: median {statistics.median(memories):.1f} MiB over {len(memories)} starts (aim < 40 MiB)")
