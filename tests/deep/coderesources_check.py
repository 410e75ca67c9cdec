"""Checks a macOS bundle's Contents/ folder against its
_CodeSignature/CodeResources, as codesign --verify does for resources:
every file of "files" has the SHA-1 there, every file of "files2" the
SHA-1 ("hash") and SHA-256 ("hash2") there. Exit status 0 when all hold.
Usage: coderesources_check.py CONTENTS_FOLDER"""
import hashlib
import plistlib
import sys


def main():
    contents = sys.argv[1]
    with open(contents + "/_CodeSignature/CodeResources", "rb") as f:
        seal = plistlib.load(f)
    bad = []
    for name, sha1 in seal["files"].items():
        data = open(contents + "/" + name, "rb").read()
        if hashlib.sha1(data).digest() != sha1:
            bad.append(name)
    for name, hashes in seal["files2"].items():
        data = open(contents + "/" + name, "rb").read()
        if (hashlib.sha1(data).digest() != hashes["hash"] or
                hashlib.sha256(data).digest() != hashes["hash2"]):
            bad.append(name)
    for name in bad:
        print("modified:", name)
    sys.exit(1 if bad else 0)


main()
