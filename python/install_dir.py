"""Prints the folder, relative to the install prefix given as the argument, where the
interpreter running this script looks for packages under that prefix.

The interpreter's own schemes decide: of their platlib folders that it searches and
that lie under the prefix, the nearest to the prefix is the folder used
(/usr/local/lib/python3.X/dist-packages for /usr/local on Debian, the system's folder
for /usr, the environment's for a virtual environment's prefix). For any other prefix
it is the prefix's own platlib, which the interpreter reaches through PYTHONPATH."""

import os
import sys
import sysconfig


def package_dir(prefix):
    prefix = os.path.normpath(prefix)
    searched = {os.path.normpath(p) for p in sys.path if p}
    found = []
    for scheme in sysconfig.get_scheme_names():
        if scheme.startswith("nt") or scheme.endswith("_user"):
            continue
        path = os.path.normpath(sysconfig.get_path("platlib", scheme))
        if path in searched and path.startswith(prefix + os.sep):
            found.append(os.path.relpath(path, prefix))
    if found:  # the nearest to the prefix: /usr/lib/..., not /usr/local/lib/..., for /usr
        return min(found, key=lambda path: (path.count(os.sep), path))
    path = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(path, prefix)


if __name__ == "__main__":
    print(package_dir(sys.argv[1]))
