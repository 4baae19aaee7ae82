#!/usr/bin/env python3
"""Reads the resources linked into a Windows executable and checks them as
tests/resources/check_windows_resources.py checks the compiled .res file:
the icon MAINICON, the version record and the manifest. The icon's image
must also be the one in resources/kelvaron.ico.

  pe_resources.py EXE ICO
      checks EXE; exit status 1 when any value is wrong.
  pe_resources.py --mutants EXE ICO WORK_DIR
      proves the check can fail: copies of EXE with one checked value
      changed in place must each be refused.

The executable's resources are in the section that the resource entry of the
data directory points to: a tree of IMAGE_RESOURCE_DIRECTORY tables (type,
name, language) whose leaves give each resource's data as a virtual address.
Standard library only.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources'))
import check_windows_resources as res  # noqa: E402

IMAGE_DIRECTORY_ENTRY_RESOURCE = 2


def sections(data):
    """(virtual address, virtual size, raw offset, raw size) of each section,
    and the resource directory's virtual address and size."""
    if data[:2] != b'MZ':
        raise ValueError('no MZ header')
    (pe,) = struct.unpack_from('<I', data, 0x3C)
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('no PE signature')
    _, count, _, _, _, optional_size, _ = struct.unpack_from('<HHIIIHH', data, pe + 4)
    optional = pe + 24
    (magic,) = struct.unpack_from('<H', data, optional)
    if magic != 0x20B:
        raise ValueError('not a 64-bit image (optional header magic %#x)' % magic)
    # PE32+: the data directories follow 112 bytes of fields.
    (directories,) = struct.unpack_from('<I', data, optional + 108)
    if directories <= IMAGE_DIRECTORY_ENTRY_RESOURCE:
        raise ValueError('no resource directory')
    rva, size = struct.unpack_from('<II', data, optional + 112 + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE)
    table = optional + optional_size
    result = []
    for i in range(count):
        vsize, vaddr, rawsize, rawptr = struct.unpack_from('<IIII', data, table + 40 * i + 8)
        result.append((vaddr, vsize, rawptr, rawsize))
    return result, rva, size


def read_pe_resources(data):
    table, rsrc_rva, rsrc_size = sections(data)
    if rsrc_rva == 0 or rsrc_size == 0:
        return []

    def offset(rva):
        for vaddr, vsize, rawptr, rawsize in table:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise ValueError('address %#x outside every section' % rva)

    base = offset(rsrc_rva)

    def name_of(entry_name):
        if entry_name & 0x80000000:
            pos = base + (entry_name & 0x7FFFFFFF)
            (length,) = struct.unpack_from('<H', data, pos)
            return data[pos + 2:pos + 2 + 2 * length].decode('utf-16-le')
        return entry_name

    def entries(directory):
        named, ids = struct.unpack_from('<HH', data, base + directory + 12)
        for i in range(named + ids):
            entry_name, target = struct.unpack_from('<II', data, base + directory + 16 + 8 * i)
            yield name_of(entry_name), target

    resources = []
    for type_id, type_dir in entries(0):
        if not type_dir & 0x80000000:
            raise ValueError('a type entry that is not a directory')
        for name, name_dir in entries(type_dir & 0x7FFFFFFF):
            if not name_dir & 0x80000000:
                raise ValueError('a name entry that is not a directory')
            for language, leaf in entries(name_dir & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise ValueError('a language entry that is a directory')
                data_rva, data_size, _, _ = struct.unpack_from('<IIII', data, base + leaf)
                start = offset(data_rva)
                resources.append(res.Resource(type_id, name, language, data[start:start + data_size]))
    return resources


def ico_images(ico):
    """The images of an .ico file, in its directory's order."""
    reserved, kind, count = struct.unpack_from('<HHH', ico, 0)
    if (reserved, kind) != (0, 1):
        raise ValueError('not an icon file')
    images = []
    for i in range(count):
        size, at = struct.unpack_from('<II', ico, 6 + 16 * i + 8)
        images.append(ico[at:at + size])
    return images


def check(exe_path, ico_path):
    with open(exe_path, 'rb') as f:
        data = f.read()
    with open(ico_path, 'rb') as f:
        ico = f.read()
    c = res.Checker()
    try:
        resources = read_pe_resources(data)
    except (ValueError, struct.error, UnicodeDecodeError) as e:
        c.expect(False, '%s is a 64-bit Windows executable with resources (%s)' % (exe_path, e))
        return c.failures
    print('       %s: %s' % (os.path.basename(exe_path), ', '.join(
        '%s %r' % ({3: 'icon', 14: 'icon group', 16: 'version', 24: 'manifest'}.get(r.type, r.type), r.name)
        for r in resources)))
    for part in (res.check_icon, res.check_version, res.check_manifest):
        try:
            part(c, resources)
        except (ValueError, struct.error, UnicodeDecodeError, AttributeError) as e:
            c.expect(False, '%s read the executable (%s)' % (part.__name__, e))
    icons = [r.data for r in resources if r.type == res.RT_ICON]
    c.expect(icons == ico_images(ico), "the icon's image is resources/kelvaron.ico's")
    return c.failures


def resource_section(data):
    """The raw offsets of the section that holds the resources."""
    table, rsrc_rva, _ = sections(data)
    for vaddr, vsize, rawptr, rawsize in table:
        if vaddr <= rsrc_rva < vaddr + max(vsize, rawsize):
            return rawptr, rawptr + rawsize
    raise ValueError('no section holds the resources')


def after(anchor, old, new):
    """A change of the first `old` after the only `anchor` in the resources
    (the program's code may name them too), or None."""
    def change(data):
        start, end = resource_section(data)
        section = data[start:end]
        if section.count(anchor) != 1:
            return None
        at = section.find(old, section.find(anchor))
        if at < 0:
            return None
        return data[:start + at] + new + data[start + at + len(old):]
    return change


def icon_pixels(data):
    """The first pixel row of the icon's image inverted."""
    images = [r.data for r in read_pe_resources(data) if r.type == res.RT_ICON]
    if len(images) != 1 or data.count(images[0]) != 1:
        return None
    pixels = data.find(images[0]) + 40 + 4 * 256
    return data[:pixels] + bytes(255 - b for b in data[pixels:pixels + 32]) + data[pixels + 32:]


def utf16(text):
    return text.encode('utf-16-le')


# Each mutant changes one value in a copy of the executable, in place and
# with the same length.
MUTANTS = [
    ("the version record's FileVersion text",
     after(utf16('FileVersion'), utf16('2.0.0.0'), utf16('2.0.0.1'))),
    ("the version record's CompanyName",
     after(utf16('CompanyName'), utf16('Kelvaron'), utf16('Kelvarom'))),
    ("the version record's fixed file version",
     after(struct.pack('<I', 0xFEEF04BD), struct.pack('<II', 0x10000, 2 << 16),
           struct.pack('<II', 0x10000, 3 << 16))),
    ("the manifest's execution level", after(b'level="highestAvailable"', b'Available', b'Availablx')),
    ("the manifest's dpiAware", after(b'>True</dpiAware>', b'True', b'Trux')),
    ("the icon group's name", after(utf16('MAINICON'), utf16('MAINICON'), utf16('MAINICOX'))),
    ("the icon's pixels", icon_pixels),
]


def run_mutants(exe_path, ico_path, work_dir):
    with open(exe_path, 'rb') as f:
        data = f.read()
    os.makedirs(work_dir, exist_ok=True)
    failures = 0
    for number, (what, change) in enumerate(MUTANTS):
        changed = change(data)
        if changed is None:
            print('FAIL  mutant %d (%s): the value is not in the executable once' % (number, what))
            failures += 1
            continue
        path = os.path.join(work_dir, 'mutant%02d.exe' % number)
        with open(path, 'wb') as f:
            f.write(changed)
        print('--- mutant %d: %s' % (number, what))
        if check(path, ico_path):
            print('ok    mutant %d refused' % number)
        else:
            print('FAIL  mutant %d passed the check' % number)
            failures += 1
        os.remove(path)
    return failures, len(MUTANTS)


def main(argv):
    if len(argv) == 3:
        failures = check(argv[1], argv[2])
        print('%d checks failed' % len(failures) if failures else 'all checks passed')
        return 1 if failures else 0
    if len(argv) == 5 and argv[1] == '--mutants':
        failures, count = run_mutants(argv[2], argv[3], argv[4])
        print('%d of %d mutants passed the check' % (failures, count) if failures
              else 'all %d mutants refused' % count)
        return 1 if failures else 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
