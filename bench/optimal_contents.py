#!/usr/bin/env python3
"""Writes the uncompressed contents the optimal-encoder bench packs: every
entry with content of every archive of the lead corpus (bench/build_corpus.sh)
and the content of every gzip file and PNG of the stream corpus
(bench/build_stream_corpus.sh), one file each, with a list of
"kind<TAB>path" lines. Lead entries are grouped by what they hold.
Usage: optimal_contents.py LEAD-CORPUS STREAM-CORPUS OUT-DIR"""
import gzip, os, struct, sys, zipfile, zlib

KINDS = {
    "class": "class",
    "png": "image", "gif": "image", "jpg": "image", "jpeg": "image", "svg": "text",
    "xml": "text", "html": "text", "xhtml": "text", "htm": "text", "txt": "text", "css": "text",
    "js": "text", "json": "text", "properties": "text", "ftl": "text", "dtd": "text",
    "rdf": "text", "py": "text", "md": "text", "mf": "text", "ncx": "text", "opf": "text",
    "xcu": "text", "xcd": "text", "sf": "text", "csv": "text",
}


def png_content(data):
    idat, pos = b"", 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(idat)


def main():
    lead, stream, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    rows, count = [], 0

    def write(kind, content):
        nonlocal count
        if not content:
            return
        count += 1
        path = os.path.join(out, f"{count:06d}.bin")
        with open(path, "wb") as f:
            f.write(content)
        rows.append(f"{kind}\t{path}")

    for folder, _, names in sorted(os.walk(os.path.join(lead, "originals"))):
        for name in sorted(names):
            with zipfile.ZipFile(os.path.join(folder, name)) as archive:
                for info in archive.infolist():
                    if info.is_dir():
                        continue
                    ext = info.filename.rsplit(".", 1)[-1].lower() if "." in info.filename else ""
                    write("lead-" + KINDS.get(ext, "other"), archive.read(info))
    for kind in ("gz", "tgz", "png"):
        folder = os.path.join(stream, "originals", kind)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.join(folder, name)
            try:
                if kind == "png":
                    content = png_content(open(path, "rb").read())
                else:
                    content = gzip.open(path).read()
            except Exception:
                continue
            write(kind, content)
    with open(os.path.join(out, "list.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


main()
