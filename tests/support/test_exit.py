"""The exit status ctest reads from a Python test: 0 when every case ran and passed,
1 when one failed, and 77 (skipped, SKIP_RETURN_CODE 77) when they passed but any
was skipped or none ran, so that a skip never counts as a pass."""

import subprocess
import sys
import traceback
import unittest

SKIPPED = 77


def exit_status(result):
    if not result.wasSuccessful():
        return 1
    if result.skipped or result.testsRun == 0:
        for case, reason in result.skipped:
            print(f"skipped: {case.id()}: {reason}")
        return SKIPPED
    return 0


def main(**arguments):
    """unittest.main, exiting with the status above."""
    arguments.setdefault("verbosity", 2)
    sys.exit(exit_status(unittest.main(exit=False, **arguments).result))


def run(suite):
    """Runs a suite and exits with the status above."""
    sys.exit(exit_status(unittest.TextTestRunner(verbosity=2).run(suite)))


def skip(reason):
    """Ends a test written as one script as skipped, saying why."""
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def run_script(main, *arguments):
    """Runs a test written as one script: a failed check or command prints its
    trace and exits 1 (its own skips exit 77 through `SKIPPED`)."""
    try:
        main(*arguments)
    except (AssertionError, subprocess.CalledProcessError) as error:
        traceback.print_exc()
        print(f"FAILED: {error}")
        sys.exit(1)
