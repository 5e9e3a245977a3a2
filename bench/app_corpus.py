#!/usr/bin/env python3
"""Builds the application corpus of bench/compare.sh from this machine's own
packages: what a real Windows application ships, in the folder layout of one.

  app_corpus.py OUT

  OUT/bin/*.dll        real 32-bit x86 PE DLLs: the first DLLS (41) by name
                       (C locale) of Wine's i386 DLLs whose size lies between
                       300 and 800 KiB (about 24 MB with Debian 12's wine32);
  OUT/doc/<package>/…  DOCS (1,500) text documents from /usr/share/doc: every
                       regular file there that is text (no NUL byte), 512 B to
                       64 KiB once a .gz is unpacked, named in plain ASCII and
                       safe as a Windows path; sorted by path, then DOCS of
                       them evenly spaced over that list (about 15 MB).

Every file gets the same modification time, so that archivers that store
times (tar, 7z, NSIS) produce the same bytes from run to run. Writes
OUT.manifest (size, SHA-256 and path of every file, in name order) beside OUT.
When OUT.manifest already lists exactly what would be built, OUT and its
manifest are left as they are (and stay older than the archives made from
them); otherwise both are replaced.
"""
import gzip
import hashlib
import os
import re
import shutil
import sys

WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
DEBIAN_DOCS = "/usr/share/doc"
DLLS = 41
DLL_MIN, DLL_MAX = 300 * 1024, 800 * 1024
DOCS = 1500
DOC_MIN, DOC_MAX = 512, 64 * 1024
# Longest relative path kept: the install folder comes in front of it and
# Windows paths stay below 260 characters.
MAX_PATH_CHARS = 120
FIXED_MTIME = 1704067200  # 2024-01-01T00:00:00Z
PLAIN_NAME = re.compile(r"[A-Za-z0-9_+-][A-Za-z0-9._+-]*")
# Names Windows reserves for devices, whatever extension follows.
DEVICE_NAMES = {"con", "prn", "aux", "nul"} | {f"{port}{i}" for port in ("com", "lpt")
                                                for i in range(1, 10)}
IMAGE_FILE_MACHINE_I386 = 0x14C


def is_x86_pe(data):
    """A PE image for 32-bit x86: the MZ stub points at "PE\\0\\0" and the
    COFF header's machine field says i386."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return False
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return (data[pe:pe + 4] == b"PE\0\0" and
            int.from_bytes(data[pe + 4:pe + 6], "little") == IMAGE_FILE_MACHINE_I386)


def pick_dlls():
    """[(name in OUT, bytes)] of the chosen DLLs."""
    chosen = []
    for name in sorted(os.listdir(WINE_DLLS)):
        path = os.path.join(WINE_DLLS, name)
        if not name.endswith(".dll") or not os.path.isfile(path):
            continue
        if not DLL_MIN < os.path.getsize(path) < DLL_MAX:
            continue
        with open(path, "rb") as f:
            data = f.read()
        if is_x86_pe(data):
            chosen.append(("bin/" + name, data))
        if len(chosen) == DLLS:
            return chosen
    sys.exit(f"app_corpus.py: only {len(chosen)} DLLs of 300-800 KiB in {WINE_DLLS} "
             "(is wine32:i386 installed?)")


def windows_safe(relative):
    parts = relative.split("/")
    return (len(relative) <= MAX_PATH_CHARS and
            all(PLAIN_NAME.fullmatch(p) and not p.endswith(".") and
                p.split(".")[0].lower() not in DEVICE_NAMES for p in parts))


def doc_candidates():
    """[(name in OUT, bytes)] of every document that qualifies, by name.
    A name that differs from an earlier one only in case (the same file on
    Windows), or that is both a file and a folder there, is left out."""
    found = []
    for folder, subfolders, files in os.walk(DEBIAN_DOCS):
        subfolders.sort()
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            relative = os.path.relpath(path, DEBIAN_DOCS)
            try:
                if name.endswith(".gz"):
                    relative = relative[:-3]
                    with gzip.open(path) as f:
                        data = f.read(DOC_MAX + 1)
                else:
                    with open(path, "rb") as f:
                        data = f.read(DOC_MAX + 1)
            except (OSError, EOFError, gzip.BadGzipFile):
                continue
            if DOC_MIN <= len(data) <= DOC_MAX and b"\0" not in data and windows_safe(relative):
                found.append(("doc/" + relative, data))
    found.sort(key=lambda item: item[0])
    kept, seen = [], {}
    for relative, data in found:
        parts = relative.split("/")
        prefixes = ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]
        if all(seen.get(p.lower(), p) == p for p in prefixes):
            seen.update((p.lower(), p) for p in prefixes)
            kept.append((relative, data))
    return kept


def pick_docs():
    candidates = doc_candidates()
    if len(candidates) < DOCS:
        sys.exit(f"app_corpus.py: only {len(candidates)} documents qualify in {DEBIAN_DOCS}")
    return [candidates[i * len(candidates) // DOCS] for i in range(DOCS)]


def manifest_of(files):
    return "".join(f"{len(data)} {hashlib.sha256(data).hexdigest()} {name}\n"
                   for name, data in sorted(files))


def write_tree(out, files):
    for relative, data in files:
        path = os.path.join(out, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_MTIME, FIXED_MTIME))
    for folder, _, _ in os.walk(out):
        os.utime(folder, (FIXED_MTIME, FIXED_MTIME))


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out = argv[1].rstrip("/")
    files = pick_dlls() + pick_docs()
    manifest = manifest_of(files)
    try:
        with open(out + ".manifest") as f:
            if f.read() == manifest and os.path.isdir(out):
                return
    except FileNotFoundError:
        pass
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(out + ".new", ignore_errors=True)
    write_tree(out + ".new", files)
    os.rename(out + ".new", out)
    with open(out + ".manifest", "w") as f:
        f.write(manifest)


if __name__ == "__main__":
    main(sys.argv)
