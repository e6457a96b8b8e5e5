"""The built module and programs, and the shared data, as CTest passes them."""
import os
import subprocess

import pytest

BIN = os.environ.get("RAYKITE_BIN", "")
SHARED = os.environ.get("RAYKITE_SHARED_DATA", "")


def program(name):
    return os.path.join(BIN, name)


def run(name, *arguments, check=True, cwd=None):
    """(status, stdout, stderr) of a built raykite program."""
    done = subprocess.run([program(name), *map(str, arguments)], capture_output=True, text=True,
                          cwd=cwd)
    if check and done.returncode != 0:
        raise AssertionError(f"{name} {' '.join(map(str, arguments))}: {done.stderr}")
    return done.returncode, done.stdout, done.stderr


def shared(name):
    path = os.path.join(SHARED, name)
    if not os.path.exists(path):
        pytest.skip(f"the shared data are absent: {path}")
    return path
