#!/usr/bin/env python3
"""msi_files.py FOLDER UPGRADE_CODE [SOURCE] > files.wxs
   msi_files.py --codes UPGRADE_CODE VERSION FOLDER

Writes the WiX fragment of the component group ProgramFiles: every file
below FOLDER (server.txt aside, which the installer makes itself), one
component each, in folders below INSTALLDIR, sorted by path. Identifiers
and component GUIDs are derived from the file's path (and UPGRADE_CODE),
so that they are the same in every build and every release, as Windows
Installer wants a component's GUID to stay with its file. SOURCE is
FOLDER as wixl is to find it (wixl takes relative paths only).

With --codes: the package's ProductCode and PackageCode, derived alike
(see codes()), so that the same files give the same package.
"""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

LEFT_OUT = {"server.txt"}


def ident(prefix, path):
    return prefix + hashlib.sha256(path.encode()).hexdigest()[:24]


def codes(upgrade_code, version, folder):
    """The ProductCode (one per version) and the PackageCode (one per
    package: the version and every file's content), one a line."""
    namespace = uuid.UUID(upgrade_code.strip("{}"))
    digest = hashlib.sha256(version.encode())
    for root, subdirs, names in sorted(os.walk(folder)):
        subdirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    print("{%s}" % str(uuid.uuid5(namespace, "product " + version)).upper())
    print("{%s}" % str(uuid.uuid5(namespace, "package " + digest.hexdigest())).upper())


def main():
    if sys.argv[1] == "--codes":
        codes(*sys.argv[2:5])
        return
    folder, upgrade_code = sys.argv[1], sys.argv[2]
    # The files' paths as wixl reads them: relative to where it runs.
    source = sys.argv[3] if len(sys.argv) > 3 else folder
    namespace = uuid.UUID(upgrade_code.strip("{}"))
    files, dirs = [], set()
    for root, subdirs, names in os.walk(folder):
        subdirs.sort()
        rel_root = os.path.relpath(root, folder).replace(os.sep, "/")
        if rel_root != ".":
            dirs.add(rel_root)
        for name in sorted(names):
            rel = name if rel_root == "." else rel_root + "/" + name
            if rel not in LEFT_OUT:
                files.append(rel)
    files.sort()
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', "  <Fragment>"]

    # Each folder with its files' components, and its subfolders, nested.
    def directory_tree(parent, indent):
        for rel in (f for f in files if os.path.dirname(f) == parent):
            guid = "{%s}" % str(uuid.uuid5(namespace, "file " + rel)).upper()
            out.append('%s<Component Id=%s Guid=%s Win64="yes">' % (indent, quoteattr(ident("c", rel)),
                                                                   quoteattr(guid)))
            out.append('%s  <File Id=%s Name=%s Source=%s KeyPath="yes"/>' % (
                indent, quoteattr(ident("f", rel)), quoteattr(os.path.basename(rel)),
                quoteattr(os.path.join(source, rel))))
            out.append("%s</Component>" % indent)
        for d in sorted(x for x in dirs if os.path.dirname(x) == parent):
            out.append("%s<Directory Id=%s Name=%s>" % (indent, quoteattr(ident("d", d)),
                                                        quoteattr(os.path.basename(d))))
            directory_tree(d, indent + "  ")
            out.append("%s</Directory>" % indent)

    out.append('    <DirectoryRef Id="INSTALLDIR">')
    directory_tree("", "      ")
    out.append("    </DirectoryRef>")
    out.append('    <ComponentGroup Id="ProgramFiles">')
    for rel in files:
        out.append("      <ComponentRef Id=%s/>" % quoteattr(ident("c", rel)))
    out.append("    </ComponentGroup>")
    out.append("  </Fragment>")
    out.append("</Wix>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
