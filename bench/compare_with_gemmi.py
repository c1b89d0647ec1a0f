#!/usr/bin/env python3
# Side-by-side timing of this project's CIF reader and writer, STAR parser and table
# converter against the gemmi library, alternating the two in one run; prints ratios.
"""Usage: bench/compare_with_gemmi.py [--bin BUILD/bin] [--pairs 7] [--work DIR] [--only ...]
                                   [--instructions] [--same-as OLD_BUILD/bin]
                                   [--gemmi-include DIR] [--gemmi-ldflags FLAGS]
                                   [--gemmi-python PATH]

Installs python3-gemmi (Debian) when missing. Makes its inputs from the test files:
copies of mmcif-5i55.cif up to 20 MB (each copy its own block name), the NMR-STAR
entry repeated (its save frames renamed per copy) with its text fields replaced by
"." (ordinary tokens) and with large text fields (text fields), and PDBx entries
whose atom_site loop is grown to 4, 8 and 16 MB for the converter.
Times are processor seconds (user + system) of the work alone, steadier than the wall
clock on a shared machine. Each figure is the median of the pairs; ratio = ours / gemmi
(below 1: ours faster).

The writes ("write", "star-write") are measured as a program makes them: each measurement
is a fresh process that reads the file, writes it once and ends, ours and gemmi's taken in
turn. They report the ratio of the write's time and of the whole process's (processor
seconds as the kernel counts them for the child, interpreter start and module import
included for gemmi), the processes' minor page faults, and our later write: the same
tables written a second time in one process. "star-write" converts a 1.5 MB NMR-STAR
entry to the interface tables and writes them as CIF text, as bodrenel does; gemmi reads
the entry and writes it back. With --instructions each of those processes also runs once
under callgrind, for counts that do not depend on the machine's load: the instructions of
the whole process and of the write (ours counted in the writer, gemmi's as the difference
from a process that only reads). The reads ("read", "star") are counted the same way with
--instructions: a whole process that reads the file once (a 16 MB PDBx entry for "read",
the NMR-STAR entry of 1.8 MB, with ordinary tokens and with text fields, for "star") less the same process reading a
file of one line, for ours and for gemmi's. With --same-as the text our write made is compared byte
for byte with the text the driver of another build makes from the same input.

The write steps alone against gemmi's C++ writer ("cif-write-step", "star-tree-write"): a
small peer program (bench/compare/gemmi_peer.cpp) is built into the work folder with g++ -O3,
the flags of the project's release build, from the gemmi headers under --gemmi-include. By
default that is ../shared/peers/gemmi/include beside the project (gemmi 0.7.6-dev, whose CIF
reading and writing are header-only) when that folder exists, and otherwise the headers the
machine has (Debian's gemmi-dev and tao-pegtl-dev, installed when missing; --gemmi-include ""
asks for those too); --gemmi-ldflags adds what a gemmi's compiled part needs, such as
"-L DIR -lgemmi_cpp". "cif-write-step" writes two files of 20 MB through our CIF writer: a PDBx
entry of one large loop (its atom_site loop grown), and PDBx entries of many small categories
and key-value pairs (copies of the mmCIF entry, 26 loops and about 800 tags, each copy its own
block name); "star-tree-write" parses a 15 MB NMR-STAR entry of
ordinary tokens and one of large text fields into the STAR tree and writes it back through the
tree's Unparse, as starcopy does. gemmi reads and writes the same file, in its C++ peer (with
its loop columns aligned, as ours are, and without) and in its Python module (--gemmi-python
names an interpreter with another gemmi, such as one from the Python registry). Each row gives
the write step's instructions (callgrind: ours counted in the writer, the peer's in its write
function, the Python module's as the process that reads and writes less the one that only
reads; with --instructions only) and processor time (the medians of interleaved rounds), each
as ours / theirs, and the peak resident memory of the process.
"""
import argparse
import filecmp
import os
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TESTDATA = os.path.join(SOURCE, "..", "shared", "testdata")
DEBIAN_PYTHON = "/usr/bin/python3"  # the interpreter the Debian package serves
GEMMI_PYTHON = DEBIAN_PYTHON  # the interpreter whose gemmi module is measured (--gemmi-python)
MB = 1 << 20
# The gemmi whose C++ writer the write steps are measured against, when it is there.
PEER_INCLUDE = os.path.normpath(os.path.join(SOURCE, "..", "shared", "peers", "gemmi", "include"))


def apt_install(packages):
    print("installing %s ..." % " ".join(packages), flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y"] + packages, check=True, env=env,
                   stdout=subprocess.DEVNULL)


def ensure_gemmi():
    probe = [GEMMI_PYTHON, "-c", "import gemmi"]
    if subprocess.run(probe, capture_output=True).returncode == 0:
        return
    if GEMMI_PYTHON != DEBIAN_PYTHON:
        sys.exit("%s has no gemmi module" % GEMMI_PYTHON)
    apt_install(["python3-gemmi"])
    subprocess.run(probe, check=True)


def python_gemmi_version():
    probe = [GEMMI_PYTHON, "-c", "import gemmi; print(gemmi.__version__)"]
    return subprocess.run(probe, capture_output=True, check=True).stdout.decode().strip()


PEER_SOURCE = os.path.join(HERE, "compare", "gemmi_peer.cpp")


def build_peer(work, include, ldflags):
    """Builds gemmi's C++ peer into the work folder; its path and gemmi's version."""
    if not include:
        headers = ("/usr/include/gemmi/to_cif.hpp", "/usr/include/tao/pegtl.hpp")
        if not all(os.path.exists(h) for h in headers):
            apt_install(["gemmi-dev", "tao-pegtl-dev"])
    elif not os.path.exists(os.path.join(include, "gemmi", "to_cif.hpp")):
        sys.exit("%s holds no gemmi/to_cif.hpp" % include)
    peer = os.path.join(work, "gemmi_peer")
    cmd = ["g++", "-std=c++20", "-O3", "-DNDEBUG", "-o", peer, PEER_SOURCE]
    if include:
        cmd[1:1] = ["-I", include]
    cmd += shlex.split(ldflags or "")
    print("building gemmi's C++ peer: %s" % " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True)
    version = subprocess.run([peer], capture_output=True).stderr.decode()
    found = re.search(r"gemmi ([^)]+)\)", version)
    return peer, found.group(1) if found else "?"


def read_text(name):
    with open(os.path.join(TESTDATA, name), encoding="latin-1") as f:
        return f.read()


def write_text(path, text):
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)


def make_cif(path, size):
    entry = read_text("mmcif-5i55.cif")
    parts, total, i = [], 0, 0
    while total < size:
        copy = re.sub(r"^data_\S*", "data_copy%d" % i, entry, count=1, flags=re.M)
        parts.append(copy)
        total += len(copy)
        i += 1
    write_text(path, "".join(parts))


TEXT_FIELD = re.compile(r"^;.*?^;", re.M | re.S)


def make_star(path, size, text_fields):
    entry = read_text("entry-15000-v3.str")
    body = entry[entry.index("\n") + 1:]  # without the data_ heading
    if text_fields:
        # Each frame gains a large text field made of the entry's own lines.
        lines = [("  " + l if l.startswith(";") else l) for l in entry.splitlines()]
        big = ";\n" + "\n".join(lines) + "\n;\n"
        body = re.sub(r"^(save_\S+\n)", lambda m: m.group(1) + "   _Note.Text\n" + big,
                      body, flags=re.M)
    else:
        body = TEXT_FIELD.sub(".", body)
    # The other parser takes a bare value starting with "$" (a frame reference) for an error.
    body = re.sub(r"(?<=\s)(\$\S+)", r"'\1'", body)
    parts, total, i = ["data_15000\n"], 0, 0
    while total < size:
        copy = re.sub(r"^(\s*save_)(\S+)", lambda m: "%s%s_%d" % (m.group(1), m.group(2), i),
                      body, flags=re.M)
        parts.append(copy)
        total += len(copy)
        i += 1
    write_text(path, "".join(parts))


def make_pdbx(path, size):
    """The mmCIF entry with its atom_site rows repeated until the file has `size` bytes."""
    entry = read_text("mmcif-5i55.cif")
    lines = entry.splitlines(keepends=True)
    rows = [l for l in lines if l.startswith(("ATOM ", "HETATM "))]
    last = max(i for i, l in enumerate(lines) if l.startswith(("ATOM ", "HETATM ")))
    grown = list(lines[:last + 1])
    total = len(entry)
    while total < size:
        grown.extend(rows)
        total += sum(len(r) for r in rows)
    grown.extend(lines[last + 1:])
    write_text(path, "".join(grown))


class Measured:
    """What one measured process tells: the seconds of its measured step and its peak
    resident MiB as it reports them (the process reads its own peak: a child of this script
    would count the script's image), and, as the kernel counts them for the child, its
    processor seconds and minor page faults."""

    def __init__(self, step, peak, process, faults):
        self.step, self.peak, self.process, self.faults = step, peak, process, faults


def run_measured(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.run(cmd, cwd=cwd, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr.decode()))
    seconds, kib = proc.stdout.split()[-2:]
    process = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return Measured(float(seconds), int(kib) / 1024.0, process, after.ru_minflt - before.ru_minflt)


def run(cmd, cwd):
    """Runs one measured process: (seconds, peak resident MiB) as it reports them."""
    m = run_measured(cmd, cwd)
    return m.step, m.peak


def print_seconds_and_peak(seconds):
    """The Python statement that prints `seconds` (an expression) and the peak resident KiB."""
    return ("print(%s, [l.split()[1] for l in open('/proc/self/status') "
            "if l.startswith('VmHWM:')][0])" % seconds)


PEAK = print_seconds_and_peak("time.process_time() - t")

GEMMI = {
    "read": "d = gemmi.cif.read(sys.argv[1]); del d",
    "star": "d = gemmi.cif.read(sys.argv[1]); del d",
}


def gemmi_cmd(kind, path, out=None):
    if kind == "write":
        # The document is released after the write, as the read-only process releases it.
        body = ("d = gemmi.cif.read(sys.argv[1]); t = time.process_time(); "
                "d.write_file(sys.argv[2]); w = time.process_time() - t; del d; "
                + print_seconds_and_peak("w"))
        return [GEMMI_PYTHON, "-c", "import gemmi, sys, time\n" + body, path, out]
    body = "t = time.process_time(); " + GEMMI[kind] + "; " + PEAK
    return [GEMMI_PYTHON, "-c", "import gemmi, sys, time\n" + body, path]


def pairs_of(n, ours, theirs, cwd):
    times_o, times_t, mem_o, mem_t = [], [], [], []
    for _ in range(n):
        t, m = run(ours, cwd)
        times_o.append(t)
        mem_o.append(m)
        t, m = run(theirs, cwd)
        times_t.append(t)
        mem_t.append(m)
    ratios = [a / b for a, b in zip(times_o, times_t)]
    return (statistics.median(ratios), statistics.median(times_o), statistics.median(times_t),
            max(mem_o), max(mem_t))


def report(name, figures):
    ratio, to, tt, mo, mt = figures
    print("%-34s ratio %5.2f   ours %7.3f s  gemmi %7.3f s   peak ours %7.1f MiB  gemmi %7.1f MiB"
          % (name, ratio, to, tt, mo, mt), flush=True)


def median_of(measured, field):
    return statistics.median(getattr(m, field) for m in measured)


def median_ratio(ours, theirs, field):
    return statistics.median(getattr(a, field) / getattr(b, field) for a, b in zip(ours, theirs))


def first_writes(label, ours, theirs, later, pairs, cwd):
    """Fresh processes that read, write once and end, ours and gemmi's in turn, and ours
    writing twice in one process for the later write; prints the medians."""
    o, t, l = [], [], []
    for _ in range(pairs):
        o.append(run_measured(ours, cwd))
        t.append(run_measured(theirs, cwd))
        l.append(run_measured(later, cwd))
    print("%s, one write per process (median of %d interleaved pairs):" % (label, pairs))
    print("  write      ratio %5.2f   ours %7.3f s  gemmi %7.3f s   our later write %7.3f s"
          % (median_ratio(o, t, "step"), median_of(o, "step"), median_of(t, "step"),
             median_of(l, "step")))
    print("  process    ratio %5.2f   ours %7.3f s  gemmi %7.3f s   minor faults ours %d  gemmi %d"
          % (median_ratio(o, t, "process"), median_of(o, "process"), median_of(t, "process"),
             median_of(o, "faults"), median_of(t, "faults")), flush=True)


CALLGRIND = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
# Our writer's entry: every CIF text a program writes passes through it.
OUR_WRITE_FUNCTION = "CifFileObjBase::Write(char const*, int, int)"
OUR_WRITE = "--toggle-collect=" + OUR_WRITE_FUNCTION


def instructions(cmd, cwd, collect=()):
    """Instructions the process executes, as callgrind counts them."""
    proc = subprocess.run(CALLGRIND + list(collect) + cmd, cwd=cwd, capture_output=True)
    found = re.search(r"Collected : (\d+)", proc.stderr.decode())
    if proc.returncode != 0 or not found:
        sys.exit("callgrind failed: %s\n%s" % (" ".join(cmd), proc.stderr.decode()[-2000:]))
    return int(found.group(1))


def write_instructions(label, ours, theirs, theirs_read, cwd):
    if shutil.which("valgrind") is None:
        print("%s: instructions not counted, valgrind is missing" % label)
        return
    whole_o = instructions(ours, cwd)
    write_o = instructions(ours, cwd, ["--collect-atstart=no", OUR_WRITE])
    whole_t = instructions(theirs, cwd)
    write_t = whole_t - instructions(theirs_read, cwd)
    print("  instructions: write ratio %5.2f   ours %6.0f M  gemmi %6.0f M;   process ratio %5.2f"
          "   ours %6.0f M  gemmi %6.0f M"
          % (write_o / write_t, write_o / 1e6, write_t / 1e6, whole_o / whole_t,
             whole_o / 1e6, whole_t / 1e6), flush=True)


ONE_LINE = "data_x\n_x.y 1\n"


def read_instructions(label, path, ours, theirs, cwd):
    """Instructions of one read of `path`: the process that reads it less the same process
    reading a file of one line; ours(path) and theirs(path) are the two command lines."""
    if shutil.which("valgrind") is None:
        print("%s: instructions not counted, valgrind is missing" % label)
        return
    small = os.path.join(cwd, "one-line" + os.path.splitext(path)[1])
    write_text(small, ONE_LINE)
    read_o = instructions(ours(path), cwd) - instructions(ours(small), cwd)
    read_t = instructions(theirs(path), cwd) - instructions(theirs(small), cwd)
    print("  instructions of one read (%s, %.1f MB): ratio %5.2f   ours %6.0f M  gemmi %6.0f M"
          % (os.path.basename(path), os.path.getsize(path) / MB, read_o / read_t, read_o / 1e6,
             read_t / 1e6), flush=True)


def same_output(label, ours, output, old_driver, cwd):
    """Runs the other build's driver on the same input and compares the two texts."""
    old = list(ours)
    old[0] = old_driver
    old[-1] = "old-" + output
    run(old, cwd)
    same = filecmp.cmp(os.path.join(cwd, output), os.path.join(cwd, old[-1]), shallow=False)
    print("  %s text: %s" % (label, "byte for byte the same as the other build's" if same
                             else "DIFFERS from the other build's"), flush=True)
    if not same:
        sys.exit(1)


class Writer:
    """One side of a write-step comparison: its command, and how callgrind counts its write
    (the function to count in, or a process that only reads to take away)."""

    def __init__(self, name, cmd, collect=None, read_only=None):
        self.name, self.cmd, self.collect, self.read_only = name, cmd, collect, read_only
        self.measured = []

    def instructions(self, cwd):
        if self.collect is not None:
            counted = instructions(self.cmd, cwd, ["--collect-atstart=no",
                                                   "--toggle-collect=" + self.collect])
        else:
            counted = instructions(self.cmd, cwd) - instructions(self.read_only, cwd)
        if counted <= 0:
            sys.exit("%s: no instructions counted for its write" % self.name)
        return counted


def write_steps(label, path, writers, pairs, count, cwd):
    """The write step of each writer on one input, ours first: processor time over
    interleaved rounds and, with `count`, instructions; each as ours / theirs."""
    for _ in range(pairs):
        for w in writers:
            w.measured.append(run_measured(w.cmd, cwd))
    counted = [w.instructions(cwd) for w in writers] if count else None
    ours = writers[0]
    print("%s, %s (%.1f MB), write step alone (median of %d rounds):"
          % (label, os.path.basename(path), os.path.getsize(path) / MB, pairs))
    print("  %-34s %12s %7s %11s %7s %10s" % ("", "instructions", "ratio", "time", "ratio",
                                            "peak"))
    for i, w in enumerate(writers):
        count_text = ("%10.0f M %7.2f" % (counted[i] / 1e6, counted[0] / counted[i])
                      if counted else "%12s %7s" % ("-", "-"))
        ratio = statistics.median(a.step / b.step for a, b in zip(ours.measured, w.measured))
        print("  %-34s %s %9.3f s %7.2f %6.1f MiB"
              % (w.name, count_text, median_of(w.measured, "step"), ratio,
                 max(m.peak for m in w.measured)), flush=True)
    for w in writers:
        w.measured = []


def same_text(label, ours, theirs):
    same = filecmp.cmp(ours, theirs, shallow=False)
    print("  %s: %s" % (label, "byte for byte the same as the other build's" if same
                        else "DIFFERS from the other build's"), flush=True)
    if not same:
        sys.exit(1)


def peer_writers(peer, version, path, out):
    return [Writer("gemmi %s C++, columns aligned" % version,
                   [peer, "write", path, out, "aligned"], collect="peer_write_step*"),
            Writer("gemmi %s C++, one blank" % version,
                   [peer, "write", path, out, "simple"], collect="peer_write_step*")]


def python_writer(kind, path, out):
    return Writer("gemmi %s Python write_file" % python_gemmi_version(),
                  gemmi_cmd("write", path, out), read_only=gemmi_cmd(kind, path))


def cif_write_step(driver, peer, version, old_bin, work, pairs, count):
    inputs = (("one large loop", "pdbx20.cif", make_pdbx),
              ("many categories and pairs", "copies20.cif", make_cif))
    for label, name, make in inputs:
        path = os.path.join(work, name)
        make(path, 20 * MB)
        writers = [Writer("ours (CifFileObjBase::Write)",
                          [driver, "write", path, "t.odb", "ours.cif"], collect=OUR_WRITE_FUNCTION)]
        writers += peer_writers(peer, version, path, "peer.cif")
        writers.append(python_writer("read", path, "gemmi.cif"))
        write_steps("CIF write, " + label, path, writers, pairs, count, work)
        if old_bin:
            old = os.path.join(old_bin, "compare_driver")
            run([old, "write", path, "t.odb", "old.cif"], work)
            same_text("CIF text", os.path.join(work, "ours.cif"), os.path.join(work, "old.cif"))


OUR_STAR_WRITE = "StarFileNode::Unparse(int)"


def star_tree_write(driver, peer, version, old_bin, work, pairs, count):
    for name, fields in (("entry15.str", False), ("entry15t.str", True)):
        path = os.path.join(work, name)
        make_star(path, 15 * MB, fields)
        writers = [Writer("ours (StarFileNode::Unparse)",
                          [driver, "star-tree-write", path, "ours.str"], collect=OUR_STAR_WRITE)]
        writers += peer_writers(peer, version, path, "peer.str")
        writers.append(python_writer("star", path, "gemmi.str"))
        write_steps("STAR tree write" + (", text fields" if fields else ", ordinary tokens"),
                    path, writers, pairs, count, work)
        if old_bin:
            subprocess.run([os.path.join(old_bin, "starcopy"), path, "old.str"], cwd=work,
                           check=True)
            same_text("STAR text", os.path.join(work, "ours.str"), os.path.join(work, "old.str"))


def kolbrim(driver, bindir, work, sizes, pairs):
    mapping = os.path.join(SOURCE, "data", "sample", "kolbrim")
    for name in ("pdbx-mapping.cif", "nmrif-mapping.cif"):
        shutil.copy(os.path.join(mapping, name), work)
    program = os.path.join(bindir, "kolbrim")
    rows = []
    for mb in sizes:
        src = os.path.join(work, "pdbx-%d.cif" % mb)
        make_pdbx(src, mb * MB)
        times, peaks = [], []
        for i in range(pairs):
            out = os.path.join(work, "out-%d.nmrif" % mb)
            cmd = [driver, "run", program, "new-pdbx-to-nmrif", "15000", "pdbx-mapping.cif",
                   "nmrif-mapping.cif", os.path.basename(src), os.path.basename(out)]
            seconds, peak = run(cmd, work)
            times.append(seconds)
            peaks.append(peak)
            for leftover in os.listdir(work):
                if leftover.endswith((".odb", ".db")) or leftover.startswith("out-"):
                    os.remove(os.path.join(work, leftover))
        size = os.path.getsize(src) / MB
        rows.append((size, statistics.median(times), max(peaks)))
    for size, seconds, peak in rows:
        print("kolbrim pdbx->nmrif %5.1f MB      %7.3f s  %6.3f s/MB   peak %7.1f MiB  %5.2f MiB per MB"
              % (size, seconds, seconds / size, peak, peak / size), flush=True)
    (s0, t0, p0), (s1, t1, p1) = rows[0], rows[-1]
    print("kolbrim growth %.1f -> %.1f MB: time x%.2f for size x%.2f, memory %.2f MiB per added MB"
          % (s0, s1, t1 / t0, s1 / s0, (p1 - p0) / (s1 - s0)), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(SOURCE, "build-rel", "bin"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--work", default=None)
    parser.add_argument("--only", default="read,write,star-write,star,kolbrim,"
                                           "cif-write-step,star-tree-write")
    parser.add_argument("--instructions", action="store_true",
                        help="count the reads' and writes' instructions under callgrind too")
    parser.add_argument("--same-as", default=None,
                        help="another build's bin folder whose written text ours must equal")
    parser.add_argument("--gemmi-include",
                        default=PEER_INCLUDE if os.path.isdir(PEER_INCLUDE) else "",
                        help="the include folder of the gemmi the C++ peer is built from "
                             "(default %s when it exists; \"\" for the machine's)" % PEER_INCLUDE)
    parser.add_argument("--gemmi-ldflags", default="",
                        help="what the C++ peer links with that gemmi (its compiled part)")
    parser.add_argument("--gemmi-python", default=DEBIAN_PYTHON,
                        help="an interpreter whose gemmi module is measured")
    args = parser.parse_args()
    global GEMMI_PYTHON
    GEMMI_PYTHON = args.gemmi_python
    ensure_gemmi()
    bindir = os.path.abspath(args.bin)
    driver = os.path.join(bindir, "compare_driver")
    old_driver = args.same_as and os.path.join(os.path.abspath(args.same_as), "compare_driver")
    work = args.work or tempfile.mkdtemp(prefix="gemmi-compare-")
    os.makedirs(work, exist_ok=True)
    only = set(args.only.split(","))
    try:
        cif = os.path.join(work, "copies.cif")
        if only & {"read", "write"}:
            make_cif(cif, 20 * MB)
            print("CIF input %.1f MB" % (os.path.getsize(cif) / MB))
        base_o = run([driver, "idle"], work)[1]
        base_t = run([GEMMI_PYTHON, "-c", "import gemmi, time\nt = time.process_time(); " + PEAK],
                     work)[1]
        print("idle process peak: ours %.1f MiB, gemmi (python) %.1f MiB" % (base_o, base_t))
        if "read" in only:
            report("CIF read (+ destroy)", pairs_of(args.pairs, [driver, "read", cif, "t.odb"],
                                                    gemmi_cmd("read", cif), work))
            if args.instructions:
                pdbx = os.path.join(work, "pdbx-16.cif")
                make_pdbx(pdbx, 16 * MB)
                read_instructions("CIF read", pdbx, lambda f: [driver, "read", f, "t.odb"],
                                  lambda f: gemmi_cmd("read", f), work)
        if "write" in only:
            ours = [driver, "write", cif, "t.odb", "ours.cif"]
            theirs = gemmi_cmd("write", cif, "gemmi.cif")
            first_writes("CIF write %.0f MB" % (os.path.getsize(cif) / MB), ours, theirs,
                         [driver, "rewrite", cif, "t.odb", "ours.cif"], args.pairs, work)
            if args.instructions:
                write_instructions("CIF write", ours, theirs, gemmi_cmd("read", cif), work)
            if args.same_as:
                same_output("CIF write", ours, "ours.cif", old_driver, work)
        if "star-write" in only:
            star = os.path.join(work, "entry-1.5MB.str")
            make_star(star, 3 * MB // 2, False)
            dictionary = os.path.join(SOURCE, "site", "config", "cif_qarn.dic")
            ours = [driver, "star-write", star, dictionary, "ours.nmrif"]
            theirs = gemmi_cmd("write", star, "gemmi.str")
            first_writes("NMR-STAR %.1f MB written as CIF" % (os.path.getsize(star) / MB),
                         ours, theirs, [driver, "star-rewrite", star, dictionary, "ours.nmrif"],
                         args.pairs, work)
            if args.instructions:
                write_instructions("NMR-STAR write", ours, theirs, gemmi_cmd("star", star), work)
            if args.same_as:
                same_output("NMR-STAR write", ours, "ours.nmrif", old_driver, work)
        if "star" in only:
            for label, fields in (("STAR parse, ordinary tokens", False),
                                  ("STAR parse, text fields", True)):
                star = os.path.join(work, "entry-%d.str" % fields)
                make_star(star, 10 * MB, fields)
                report(label + " %.0f MB" % (os.path.getsize(star) / MB),
                       pairs_of(args.pairs, [driver, "star", star], gemmi_cmd("star", star), work))
            if args.instructions:
                for fields in (False, True):
                    entry = os.path.join(work, "entry-%d-1.8MB.str" % fields)
                    make_star(entry, 17 * MB // 10, fields)
                    read_instructions("STAR parse", entry, lambda f: [driver, "star", f],
                                      lambda f: gemmi_cmd("star", f), work)
        if only & {"cif-write-step", "star-tree-write"}:
            if args.instructions and shutil.which("valgrind") is None:
                sys.exit("--instructions needs valgrind")
            peer, version = build_peer(work, args.gemmi_include, args.gemmi_ldflags)
            old_bin = args.same_as and os.path.abspath(args.same_as)
            if "cif-write-step" in only:
                cif_write_step(driver, peer, version, old_bin, work, args.pairs,
                               args.instructions)
            if "star-tree-write" in only:
                star_tree_write(driver, peer, version, old_bin, work, args.pairs,
                                args.instructions)
        if "kolbrim" in only:
            kolbrim(driver, bindir, work, (4, 8, 16), max(1, args.pairs // 2))
    finally:
        if args.work is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
