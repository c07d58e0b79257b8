"""The install tree of a build, made as `make install` makes it, for the
packaging tests: `cmake --install BUILD --prefix /usr` with DESTDIR set."""

import os
import subprocess
import sys
import tempfile


def build_dir():
    if len(sys.argv) < 2:
        sys.exit("usage: %s BUILD_DIR" % sys.argv[0])
    return os.path.abspath(sys.argv[1])


def install(build, prefix="/usr"):
    """Installs `build` under a new temporary DESTDIR; returns that folder."""
    destdir = tempfile.mkdtemp(prefix="velmora-install-")
    env = dict(os.environ, DESTDIR=destdir)
    subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    return destdir


def files_under(root):
    """Every file and symbolic link below `root`, as sorted relative paths."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)
