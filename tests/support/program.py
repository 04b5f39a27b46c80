"""One run of a program with a window, as the window tests drive it."""
import queue
import subprocess
import threading
import time


class Text(str):
    """Characters to type, among the key names that a session's keys() takes."""


class Program:
    """Starts `command` and waits for its window. `cleanup` is the test's
    addCleanup: the run is registered there for ending before anything waits,
    so a window that never shows leaves no program running. With lines=True the
    lines the program prints are collected for line()."""

    def __init__(self, command, cleanup, lines=False, **options):
        if lines:
            options.update(stdout=subprocess.PIPE, text=True)
        self.process = self.start(command, **options)
        cleanup(self.close)
        self.lines = queue.Queue()
        self.reader = None
        if lines:
            self.reader = threading.Thread(target=lambda: [self.lines.put(line.strip()) for line in self.process.stdout],
                                           daemon=True)
            self.reader.start()
        self.wait_for_window()

    def start(self, command, **options):
        return subprocess.Popen(command, **options)

    def wait_for_window(self):
        raise NotImplementedError

    def line(self, timeout=20):
        """The next line the program printed (a probe build: what a command read)."""
        return self.lines.get(timeout=timeout)

    def line_or_exit(self, timeout=20):
        """The next line the program printed, or None when it ended without
        printing another: a window that closed early fails at once rather than
        at the end of a time-out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.lines.get(timeout=0.1)
            except queue.Empty:
                if self.process.poll() is not None and not self.reader.is_alive() and self.lines.empty():
                    return None
        raise AssertionError(f'the program printed nothing within {timeout} s')

    def lines_left(self):
        """Once the program has ended: every line it printed that no one has read."""
        self.reader.join(timeout=10)
        left = []
        while not self.lines.empty():
            left.append(self.lines.get())
        return left

    def exit_status(self, timeout=10):
        return self.process.wait(timeout=timeout)

    def running_after(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return False
        except subprocess.TimeoutExpired:
            return True

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
