"""One run of a program with a window, as the window tests drive it."""
import queue
import subprocess
import threading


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
        if lines:
            threading.Thread(target=lambda: [self.lines.put(line.strip()) for line in self.process.stdout],
                             daemon=True).start()
        self.wait_for_window()

    def start(self, command, **options):
        return subprocess.Popen(command, **options)

    def wait_for_window(self):
        raise NotImplementedError

    def line(self, timeout=20):
        """The next line the program printed (a probe build: what a command read)."""
        return self.lines.get(timeout=timeout)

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
