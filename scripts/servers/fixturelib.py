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


def _cleanup():
    # A second signal must not cut the stopping of the children short.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    while _cleanups:
        try:
            _cleanups.pop()()
        except Exception:  # keep going: the remaining children must still be stopped
            pass


def install(watch_parent=True):
    """Signals end the main thread with SystemExit, so that run() stops the children there
    (a handler that waited for a child itself would race the main thread's own wait)."""
    def stop(*_):
        raise SystemExit(0)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    if watch_parent:
        parent = os.getppid()

        def watch():
            while os.getppid() == parent:
                time.sleep(0.2)
            os.kill(os.getpid(), signal.SIGTERM)

        threading.Thread(target=watch, daemon=True).start()


def run(main):
    code = 0
    try:
        main()
    except SystemExit as stop:
        code = stop.code if isinstance(stop.code, int) else 1
    except BaseException as error:
        print("fixture server failed: %r" % (error,), file=sys.stderr, flush=True)
        code = 1
    finally:
        _cleanup()
    sys.stdout.flush()
    os._exit(code)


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
    raise SystemExit(1)
