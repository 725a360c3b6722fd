#!/usr/bin/env python3
"""Installs the build with `cmake --install` into a fresh prefix, moves the
installed tree to another folder and runs the examples hello, sqlitems and
restservice on the moved tree's qbxrun, without QBXDIR, QBXLDPATH or
LD_LIBRARY_PATH (run_example.py's checks). Every program and library
installed is an ELF file of the build's machine (that of BUILD's qbxrun: a
launcher script in its place would be installed as the program), finds the
libraries through a run path relative to itself ($ORIGIN), and the running
service must have mapped the libraries of the moved tree only, not those of
the build tree, which still exists.

Usage: run_installed.py CMAKE BUILD WORK
  CMAKE: the cmake command; BUILD: the build tree (BUILD/examples/NAME.42m
  are the modules run)
"""
import os
import shutil
import subprocess
import sys
import tempfile

import run_example

# The installation's folders, as the build's qbxdir has them.
FOLDERS = ["bin", "dbdrivers", "etc", "lib", "msg"]
# What the runtime opens by name from the installation.
FILES = ["bin/qbxrun", "bin/qbxasm", "lib/libqbx.so", "lib/libqbxvm.so", "lib/libqbxodi.so", "lib/libqbxnwx.so",
         "lib/libqbxwrapper.so", "lib/libcom_vexmoor_ptq_vm_QbxRun.so", "lib/libiconv.so", "lib/xml.so",
         "lib/security.so", "lib/com.so", "lib/qbxdialog.42m", "dbdrivers/dbmlite_3.so", "dbdrivers/dbmlite.so",
         "dbdrivers/dbmdefault.so", "etc/qbxprofile", "etc/charmap.alias", "msg/en_US/qbxnwx.iem"]


def fail(text):
    run_example.fail(text)


def machine(path):
    """The machine an ELF file is built for (readelf's name), None for another file."""
    with open(path, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return None
    r = subprocess.run(["readelf", "-h", path], capture_output=True, check=True, text=True)
    for line in r.stdout.splitlines():
        if line.strip().startswith("Machine:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def run_paths(path):
    """The run path entries of an ELF file."""
    r = subprocess.run(["readelf", "-d", path], capture_output=True, check=True, text=True)
    for line in r.stdout.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rstrip("]").split(":")
    return []


def check_tree(top, arch):
    if sorted(os.listdir(top)) != FOLDERS:
        fail("installed folders: %s" % sorted(os.listdir(top)))
    for name in FILES:
        if not os.path.exists(os.path.join(top, name)):
            fail("not installed: %s" % name)
    for folder in ("bin", "lib", "dbdrivers"):
        for name in os.listdir(os.path.join(top, folder)):
            path = os.path.join(top, folder, name)
            if os.path.islink(path):
                continue
            kind = machine(path)
            if kind is None:
                if folder == "bin" or name.endswith(".so"):
                    fail("%s/%s: not an ELF file" % (folder, name))
                continue
            if kind != arch:
                fail("%s/%s: built for %s, the build for %s" % (folder, name, kind, arch))
            paths = run_paths(path)
            if any(not p.startswith("$ORIGIN") for p in paths):
                fail("%s/%s: run path %s" % (folder, name, ":".join(paths)))


def mapped_from(top):
    """A check for the running service: every library of this system that it
    mapped lies in the moved tree."""
    ours = {os.path.basename(f) for f in FILES if f.endswith(".so")} | {"libqbxandroidlog.so"}

    def check(proc):
        with open("/proc/%d/maps" % proc.pid) as f:
            files = {line.split()[-1] for line in f if line.rstrip().endswith(".so")}
        mine = [f for f in files if os.path.basename(f) in ours]
        strays = [f for f in mine if not f.startswith(top + os.sep)]
        if strays or not any(f.endswith("/com.so") for f in mine):
            proc.kill()
            fail("libraries mapped from outside %s: %s (all: %s)" % (top, strays, sorted(mine)))
    return check


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cmake, build, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="install-", dir=work)
    try:
        first = os.path.join(scratch, "prefix")
        r = subprocess.run([cmake, "--install", build, "--prefix", first], capture_output=True, text=True)
        if r.returncode != 0:
            fail("cmake --install: status %d\n%s%s" % (r.returncode, r.stdout, r.stderr))
        top = os.path.join(scratch, "moved", "qbx")
        os.makedirs(os.path.dirname(top))
        os.rename(first, top)
        arch = machine(os.path.join(build, "qbxdir", "bin", "qbxrun"))
        if arch is None:
            fail("%s/qbxdir/bin/qbxrun: not an ELF file" % build)
        check_tree(top, arch)
        qbxrun = os.path.join(top, "bin", "qbxrun")
        for name in ("hello", "sqlitems", "restservice"):
            module = os.path.join(build, "examples", name + ".42m")
            folder = tempfile.mkdtemp(prefix=name + "-", dir=scratch)
            if name in run_example.SERVICES:
                run_example.run_service(qbxrun, module, name, folder, mapped_from(top))
            else:
                run_example.run_golden(qbxrun, module, name, folder)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
