#!/usr/bin/env python3
"""Round trips per second of a trivial command from the real page through the
web view's command channel and back, against the same command through the
headless dispatcher (build/dispatch_bench): how much of a call is our dispatch.

Drives the real `mendrel` through WebKitWebDriver. Run it under a private
display and session bus:

    xvfb-run -a dbus-run-session -- python3 bench/invoke_bench.py [build dir] [round trips]
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

COMMAND = "window_is_fullscreen"
TIMEOUT_S = 60


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def call(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT_S) as reply:
            return json.loads(reply.read())["value"]
    except urllib.error.HTTPError as failure:
        raise SystemExit(f"{method} {path}: {failure.code} {failure.read().decode()}")


def wait_for_driver(base):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        try:
            return call(base, "GET", "/status")
        except OSError:
            time.sleep(0.05)
    raise SystemExit("WebKitWebDriver did not start")


def page_round_trips(binary, rounds, home):
    port = free_port()
    env = dict(os.environ, MENDREL_AUTOMATION="1", HOME=home,
               XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    session = None
    try:
        wait_for_driver(base)
        session = call(base, "POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary}}}})["sessionId"]
        ready = "return document.readyState === 'complete' && !!window.__MENDREL_IPC__;"
        deadline = time.monotonic() + TIMEOUT_S
        while not call(base, "POST", f"/session/{session}/execute/sync",
                       {"script": ready, "args": []}):
            if time.monotonic() > deadline:
                raise SystemExit("the page did not load")
            time.sleep(0.05)
        script = """
            const [command, rounds, done] = arguments;
            const invoke = window.__MENDREL_IPC__.invoke;
            (async () => {
              for (let i = 0; i < 200; i++) await invoke(command, {});
              const start = performance.now();
              for (let i = 0; i < rounds; i++) await invoke(command, {});
              done({ms: performance.now() - start});
            })().catch((error) => done({error: String(error)}));
        """
        call(base, "POST", f"/session/{session}/timeouts", {"script": TIMEOUT_S * 1000})
        result = call(base, "POST", f"/session/{session}/execute/async",
                      {"script": script, "args": [COMMAND, rounds]})
        if "error" in result:
            raise SystemExit(result["error"])
        return result["ms"] / 1000.0
    finally:
        if session:
            try:
                call(base, "DELETE", f"/session/{session}")
            except OSError:
                pass
        driver.terminate()
        driver.wait(timeout=10)


def headless_seconds_per_call(build):
    output = subprocess.run([os.path.join(build, "dispatch_bench"), "200000"], check=True,
                            capture_output=True, text=True).stdout
    return float(re.search(r"([\d.]+) us each", output).group(1)) / 1e6


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    with tempfile.TemporaryDirectory(prefix="mendrel-bench-") as home:
        page = page_round_trips(os.path.join(build, "mendrel"), rounds, home)
    per_call = page / rounds
    dispatch = headless_seconds_per_call(build)
    print(f"{COMMAND} from the page: {rounds} round trips in {page:.3f} s: "
          f"{rounds / page:.0f} per second, {per_call * 1e6:.1f} us each")
    print(f"{COMMAND} through the headless dispatcher: {dispatch * 1e6:.2f} us each")
    print(f"our dispatch's share of a page round trip: {100 * dispatch / per_call:.2f} %")


if __name__ == "__main__":
    main()
