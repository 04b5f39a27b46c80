"""Waiting for what a test looks for by polling it, with a bound, instead of
sleeping a fixed time and looking once."""
import time


def wait_for(condition, timeout=15, interval=0.1):
    """Polls `condition` until it holds; whether it did within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(interval)
    return True
