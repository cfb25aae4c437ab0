"""Shared plumbing of the test fixture servers: port files, clean shutdown, parent watchdog.

Every server binds 127.0.0.1 only, writes its port to --port-file once it accepts connections,
and stops (with every child it started, by PID) on SIGTERM/SIGINT or when the process that
started it goes away, so a crashed test leaves nothing running.
"""
import os
import signal
import socket
import sys
import threading
import time

_cleanups = []


def on_exit(callback):
    _cleanups.append(callback)


def shutdown(code=0):
    while _cleanups:
        try:
            _cleanups.pop()()
        except Exception:  # keep going: the remaining children must still be stopped
            pass
    os._exit(code)


def install(watch_parent=True):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: shutdown(0))
    if watch_parent:
        parent = os.getppid()

        def watch():
            while os.getppid() == parent:
                time.sleep(0.2)
            shutdown(0)

        threading.Thread(target=watch, daemon=True).start()


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, path)
    print(port, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process=None, timeout=20.0):
    """True once 127.0.0.1:port accepts connections; False when the process died or time ran out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def stop_process(process, grace=5.0):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except Exception:
        process.kill()
        process.wait(grace)


def fail(message):
    print(message, file=sys.stderr, flush=True)
    shutdown(1)
