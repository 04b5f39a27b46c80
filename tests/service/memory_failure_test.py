"""biaobai-service while its memory runs out, and after: every picture asked
for meanwhile is either whole (the same bytes as a service that never ran short
gives) or an error that no cache keeps, and once memory is back every picture is
whole again, those asked for during the shortage included. Memory runs out
through support/failing_memory.c, preloaded into the service: mappings of the
glyph cache's chunk size in one case, most of the heap in the other."""
import hashlib
import http.client
import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.service_runner import RunningService  # noqa: E402
from support.http_get import picture_path  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
SHIM = None
CHUNK_MAPPING = 4 * 1024 * 1024  # what the sprite memory maps for one 2 MiB chunk
EVERYTHING = 10 ** 15


def fetch(port, target):
    """(status, Cache-Control, body), or None when the connection failed."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        # The body as its digest: a wrong picture is told in a line, not in its bytes.
        return response.status, response.getheader("Cache-Control"), hashlib.sha256(response.read()).hexdigest()
    except (ConnectionError, http.client.HTTPException):
        return None
    finally:
        connection.close()


def set_switch(path, state):
    """'1': the service's memory runs out from its next allocation on; '0': it is back.
    Written in place: the service has the file mapped."""
    with open(path, "r+b" if os.path.exists(path) else "wb") as f:
        f.write(state.encode())


def new_names(seed, count):
    """Names of common ideographs, each with glyphs no earlier picture had."""
    rng = random.Random(seed)
    return ["".join(chr(rng.randrange(0x4E00, 0x9FA5)) for _ in range(rng.randrange(2, 5))) for _ in range(count)]


def targets(names, template=None):
    return [picture_path(template or 1 + i % 4, name) + "&scale=2" if i % 3 != 2 else picture_path(template or 1 + i % 4, name)
            for i, name in enumerate(names)]


class MemoryRunsOut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.reference = RunningService(BINARY, threads=2)

    @classmethod
    def tearDownClass(cls):
        cls.reference.stop()

    def expected(self, target):
        answer = fetch(self.reference.port, target)
        self.assertIsNotNone(answer)
        self.assertEqual(answer[0], 200, target)
        return answer[2]

    def run_shortage(self, mmap_range, malloc_range, seed):
        switch = os.path.join(tempfile.mkdtemp(prefix="biaobai-memory-"), "short")
        set_switch(switch, "0")
        env = {"LD_PRELOAD": SHIM, "BIAOBAI_FAIL_SWITCH": switch,
               "BIAOBAI_FAIL_MMAP": "%d-%d" % mmap_range, "BIAOBAI_FAIL_MALLOC": "%d-%d" % malloc_range}
        service = RunningService(BINARY, threads=2, extra_env=env)
        try:
            # Every design and scale drawn once first: what is made once for all
            # pictures is made while memory is plentiful.
            warm = targets(new_names(seed, 8))
            for target in warm:
                self.assertEqual(fetch(service.port, target)[2], self.expected(target))
            during = targets(new_names(seed + 1, 30))
            set_switch(switch, "1")
            answers = [fetch(service.port, target) for target in during]
            set_switch(switch, "0")
            failures = 0
            for target, answer in zip(during, answers):
                if answer is None:
                    failures += 1
                    continue
                status, cache_control, body = answer
                if status == 200:
                    self.assertEqual(body, self.expected(target), "a picture drawn while memory was short " + target)
                else:
                    failures += 1
                    self.assertGreaterEqual(status, 500, target)
                    self.assertEqual(cache_control, "no-store", target)
            statuses = sorted(str(answer[0]) if answer else "no answer" for answer in answers)
            print(f"while memory was short: {', '.join(statuses)}", file=sys.stderr)
            self.assertIsNone(service.process.poll(), "the service ended while memory was short")
            # Once memory is back: the same pictures again (from the cache where
            # they were cached) and new ones on the same threads, all whole.
            after = during + targets(new_names(seed + 2, 12), template=3)
            for target in after:
                answer = fetch(service.port, target)
                self.assertIsNotNone(answer, target)
                self.assertEqual(answer[0], 200, target)
                self.assertEqual(answer[2], self.expected(target), "a picture drawn after memory came back " + target)
            return failures
        finally:
            service.stop()
            os.unlink(switch)

    def test_no_new_chunk_for_the_glyphs(self):
        # The heap stands in for the glyph cache's chunks: nothing fails at all.
        failures = self.run_shortage((CHUNK_MAPPING, CHUNK_MAPPING), (1, 0), seed=11)
        self.assertEqual(failures, 0)

    def test_no_memory_for_glyphs_canvases_or_buffers(self):
        # Glyphs' pixels, canvases and most buffers cannot be had: pictures fail,
        # and none that failed is kept by the service or by anyone's cache.
        failures = self.run_shortage((64 * 1024, EVERYTHING), (1024, 8000), seed=23)
        self.assertGreater(failures, 0, "memory ran out, yet every picture was drawn: the shortage missed the drawing")


if __name__ == "__main__":
    BINARY, SHIM = sys.argv.pop(1), sys.argv.pop(1)
    test_exit.main()
