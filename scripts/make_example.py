#!/usr/bin/env python3
"""Builds the bundled example: a few weakly compressed archives of the
project's own text files. Usage: make_example.py SOURCE_DIR OUTPUT_DIR"""
import pathlib
import sys
import zipfile

source = pathlib.Path(sys.argv[1])
output = pathlib.Path(sys.argv[2])
output.mkdir(parents=True, exist_ok=True)


def pack(name, files, compression, level=None):
    with zipfile.ZipFile(output / name, "w", compression, compresslevel=level) as archive:
        archive.writestr(zipfile.ZipInfo("empty-folder/"), b"")
        for path in files:
            archive.write(path, path.relative_to(source).as_posix())


sources = sorted((source / "src").rglob("*.cpp")) + sorted((source / "src").rglob("*.h"))
pack("sources-fast.zip", sources, zipfile.ZIP_DEFLATED, 1)
pack("sources-stored.zip", sorted((source / "src" / "worker").glob("*")), zipfile.ZIP_STORED)
pack("notes.zip", [source / "README.md", source / "resources" / "tarvex.ini"],
     zipfile.ZIP_DEFLATED, 1)
