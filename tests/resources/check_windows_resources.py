#!/usr/bin/env python3
"""Reads a compiled Windows resource file (.res) and checks what kelvaron.exe
must declare: the icon MAINICON, the version record and the manifest.

  check_windows_resources.py FILE.res
      checks the compiled resources; exit status 1 when any value is wrong.
  check_windows_resources.py --mutants WINDRES RESOURCE_DIR WORK_DIR
      proves the check can fail: for each value it checks, compiles a copy of
      kelvaron.rc with that value changed and requires the check to refuse it.

The .res file is a sequence of records, each a RESOURCEHEADER (data size,
header size, type, name, data version, memory flags, language, version,
characteristics) followed by its data, both aligned to four bytes. Types and
names are either 0xFFFF and a 16-bit ordinal, or a UTF-16 string. Standard
library only.
"""

import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

ASM_V1 = 'urn:schemas-microsoft-com:asm.v1'
ASM_V2 = 'urn:schemas-microsoft-com:asm.v2'
ASM_V3 = 'urn:schemas-microsoft-com:asm.v3'
COMPAT_V1 = 'urn:schemas-microsoft-com:compatibility.v1'
SMI_2005 = 'http://schemas.microsoft.com/SMI/2005/WindowsSettings'
SMI_2016 = 'http://schemas.microsoft.com/SMI/2016/WindowsSettings'

SUPPORTED_OS = {
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}': 'Windows Vista',
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}': 'Windows 7',
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}': 'Windows 8',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}': 'Windows 8.1',
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}': 'Windows 10',
}

COMMON_CONTROLS = {
    'type': 'win32',
    'name': 'Microsoft.Windows.Common-Controls',
    'version': '6.0.0.0',
    'processorArchitecture': '*',
    'publicKeyToken': '6595b64144ccf1df',
    'language': '*',
}

MAKER = 'The Kelvaron developers'


class Resource:
    def __init__(self, type_id, name, language, data):
        self.type = type_id
        self.name = name
        self.language = language
        self.data = data

    def __repr__(self):
        return 'resource type %r name %r' % (self.type, self.name)


def align4(n):
    return (n + 3) & ~3


def read_id(data, pos):
    """An ordinal (int) or a name (str) at pos, and the position after it."""
    (first,) = struct.unpack_from('<H', data, pos)
    if first == 0xFFFF:
        (ordinal,) = struct.unpack_from('<H', data, pos + 2)
        return ordinal, pos + 4
    return read_wstr(data, pos)


def read_wstr(data, pos):
    """A zero-terminated UTF-16LE string at pos, and the position after it."""
    end = pos
    while True:
        if end + 2 > len(data):
            raise ValueError('unterminated string at offset %d' % pos)
        if data[end:end + 2] == b'\0\0':
            break
        end += 2
    return data[pos:end].decode('utf-16-le'), end + 2


def read_res(data):
    resources = []
    pos = 0
    while pos < len(data):
        if pos + 8 > len(data):
            raise ValueError('truncated header at offset %d' % pos)
        data_size, header_size = struct.unpack_from('<II', data, pos)
        if header_size < 32 or pos + header_size + data_size > len(data):
            raise ValueError('bad sizes at offset %d' % pos)
        type_id, p = read_id(data, pos + 8)
        name, p = read_id(data, p)
        p = align4(p)
        _, _, language = struct.unpack_from('<IHH', data, p)
        body = data[pos + header_size:pos + header_size + data_size]
        # The file starts with an empty record that marks it as 32-bit.
        if not (type_id == 0 and name == 0 and data_size == 0):
            resources.append(Resource(type_id, name, language, body))
        pos = align4(pos + header_size + data_size)
    return resources


class VersionNode:
    """One entry of the version record: key, value, children."""

    def __init__(self, key, is_text, value, children):
        self.key = key
        self.is_text = is_text
        self.value = value
        self.children = children

    def child(self, key):
        found = [c for c in self.children if c.key == key]
        return found[0] if len(found) == 1 else None


def read_version_node(data, pos):
    length, value_length, value_type = struct.unpack_from('<HHH', data, pos)
    if length < 6 or pos + length > len(data):
        raise ValueError('bad version entry length %d at offset %d' % (length, pos))
    end = pos + length
    key, p = read_wstr(data, pos + 6)
    p = align4(p)
    if value_type == 1:
        # Text: the length counts 16-bit characters, the terminator included.
        raw = data[p:min(p + 2 * value_length, end)]
        value = raw.decode('utf-16-le').split('\0')[0]
        p += 2 * value_length
    else:
        value = data[p:p + value_length]
        p += value_length
    p = align4(p)
    children = []
    while p < end:
        child, after = read_version_node(data, p)
        children.append(child)
        p = align4(after)
    return VersionNode(key, value_type == 1, value, children), end


class Checker:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        print(('ok    ' if condition else 'FAIL  ') + what)
        if not condition:
            self.failures.append(what)
        return condition


def check_icon(c, resources):
    groups = [r for r in resources if r.type == RT_GROUP_ICON]
    icons = [r for r in resources if r.type == RT_ICON]
    if not c.expect([g.name for g in groups] == ['MAINICON'],
                    'one icon group, named MAINICON (found %s)' % [g.name for g in groups]):
        return
    group = groups[0].data
    reserved, kind, count = struct.unpack_from('<HHH', group, 0)
    if not c.expect((reserved, kind, count) == (0, 1, 1), 'the icon group holds one icon'):
        return
    width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from('<BBBBHHIH', group, 6)
    c.expect((width, height) == (32, 32), 'its entry is 32 x 32 (%d x %d)' % (width, height))
    c.expect(bits == 8 and planes == 1 and colours == 0,
             'its entry says 256 colours, 8 bits per pixel (%d bits, colour count %d)' % (bits, colours))
    c.expect(len(icons) == 1, 'one icon image in the file (found %d)' % len(icons))
    images = [r for r in icons if r.name == icon_id]
    if not c.expect(len(images) == 1, 'the entry points to an icon image (id %d)' % icon_id):
        return
    image = images[0].data
    c.expect(size == len(image), 'the entry gives the image\'s size (%d, image %d)' % (size, len(image)))
    header = struct.unpack_from('<IiiHHIIiiII', image, 0)
    head_size, w, h, planes, bits, compression, _, _, _, used, _ = header
    c.expect(head_size == 40 and (w, h) == (32, 64) and planes == 1 and compression == 0,
             'the image is an uncompressed 32 x 32 bitmap with its mask (%d x %d)' % (w, h))
    c.expect(bits == 8 and used in (0, 256),
             'the image has 8 bits per pixel and a palette of 256 colours (%d bits, %d colours)'
             % (bits, used))
    palette_size = 4 * 256
    mask_offset = head_size + palette_size + 32 * 32
    if c.expect(len(image) == mask_offset + 32 * 4,
                'the image holds palette, pixels and AND mask (%d bytes)' % len(image)):
        mask = image[mask_offset:]
        c.expect(any(b != 0 for b in mask) and any(b != 0xFF for b in mask),
                 'the mask leaves the surround transparent and the disc opaque')


def check_version(c, resources):
    records = [r for r in resources if r.type == RT_VERSION]
    if not c.expect([r.name for r in records] == [1], 'one version record, resource 1'):
        return
    root, _ = read_version_node(records[0].data, 0)
    c.expect(root.key == 'VS_VERSION_INFO', 'the record is VS_VERSION_INFO')
    fixed = root.value
    if not c.expect(len(fixed) == 52, 'it carries VS_FIXEDFILEINFO'):
        return
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from('<6I', fixed, 0)
    c.expect(signature == 0xFEEF04BD, 'VS_FIXEDFILEINFO signature')

    def dotted(ms, ls):
        return '%d.%d.%d.%d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    c.expect(dotted(file_ms, file_ls) == '2.0.0.0', 'file version 2.0.0.0 (%s)' % dotted(file_ms, file_ls))
    c.expect(dotted(product_ms, product_ls) == '2.0.0.0',
             'product version 2.0.0.0 (%s)' % dotted(product_ms, product_ls))

    strings = root.child('StringFileInfo')
    tables = [t.key for t in strings.children] if strings else []
    if c.expect(tables == ['040904E4'], 'one string table, 040904E4 (found %s)' % tables):
        table = {s.key: s.value for s in strings.children[0].children if s.is_text}
        c.expect(table.get('InternalName') == 'Kelvaron',
                 'InternalName "Kelvaron" (%r)' % table.get('InternalName'))
        c.expect(table.get('FileVersion') == '2.0.0.0', 'FileVersion "2.0.0.0" (%r)' % table.get('FileVersion'))
        c.expect(table.get('CompanyName') == MAKER, 'CompanyName "%s" (%r)' % (MAKER, table.get('CompanyName')))
        c.expect(MAKER in table.get('LegalCopyright', ''),
                 'LegalCopyright names %s (%r)' % (MAKER, table.get('LegalCopyright')))
        for key in ('Comments', 'FileDescription'):
            c.expect('Kelvaron' in table.get(key, ''), '%s names Kelvaron (%r)' % (key, table.get(key)))

    variables = root.child('VarFileInfo')
    translation = variables.child('Translation') if variables else None
    pairs = None
    if translation is not None and not translation.is_text and len(translation.value) % 4 == 0:
        pairs = [struct.unpack_from('<HH', translation.value, i) for i in range(0, len(translation.value), 4)]
    c.expect(pairs == [(0x0409, 1252)], 'Translation 0x0409, 1252 (%s)' % pairs)


def check_manifest(c, resources):
    manifests = [r for r in resources if r.type == RT_MANIFEST]
    if not c.expect([m.name for m in manifests] == [1], 'one manifest, resource 1'):
        return
    try:
        root = ET.fromstring(manifests[0].data)
    except ET.ParseError as e:
        c.expect(False, 'the manifest is well-formed XML (%s)' % e)
        return

    def q(ns, tag):
        return '{%s}%s' % (ns, tag)

    def only(parent, path):
        found = parent.findall(path) if parent is not None else []
        return found[0] if len(found) == 1 else None

    c.expect(root.tag == q(ASM_V1, 'assembly') and root.get('manifestVersion') == '1.0',
             'the root is an assembly of manifest version 1.0')
    identity = only(root, q(ASM_V1, 'assemblyIdentity'))
    c.expect(identity is not None and identity.get('name') == 'Kelvaron',
             'the assembly identity names Kelvaron (%r)' % (identity.get('name') if identity is not None else None))
    description = only(root, q(ASM_V1, 'description'))
    c.expect(description is not None and 'Kelvaron' in (description.text or ''), 'the description names Kelvaron')

    levels = []
    for ns in (ASM_V2, ASM_V3):
        path = '/'.join(q(ns, t) for t in ('trustInfo', 'security', 'requestedPrivileges', 'requestedExecutionLevel'))
        levels += root.findall(path)
    c.expect(len(levels) == 1, 'one requested execution level (found %d)' % len(levels))
    level = levels[0] if len(levels) == 1 else None
    c.expect(level is not None and level.get('level') == 'highestAvailable',
             'execution level "highestAvailable" (%r)' % (level.get('level') if level is not None else None))
    c.expect(level is not None and level.get('uiAccess') == 'false',
             'uiAccess "false" (%r)' % (level.get('uiAccess') if level is not None else None))

    settings = only(root, q(ASM_V3, 'application') + '/' + q(ASM_V3, 'windowsSettings'))
    dpi = only(settings, q(SMI_2005, 'dpiAware'))
    c.expect(dpi is not None and (dpi.text or '').strip() == 'True',
             'dpiAware "True" (%r)' % (dpi.text if dpi is not None else None))
    long_path = only(settings, q(SMI_2016, 'longPathAware'))
    c.expect(long_path is not None and (long_path.text or '').strip() == 'false',
             'longPathAware "false" (%r)' % (long_path.text if long_path is not None else None))

    dependency = only(root, '/'.join((q(ASM_V1, 'dependency'), q(ASM_V1, 'dependentAssembly'),
                                      q(ASM_V1, 'assemblyIdentity'))))
    attributes = dict(dependency.attrib) if dependency is not None else {}
    c.expect(attributes == COMMON_CONTROLS,
             'the one dependency is the common controls 6.0.0.0 (%s)' % attributes)

    ids = [e.get('Id', '').lower() for e in
           root.findall(q(COMPAT_V1, 'compatibility') + '/' + q(COMPAT_V1, 'application') + '/' +
                        q(COMPAT_V1, 'supportedOS'))]
    c.expect(sorted(ids) == sorted(SUPPORTED_OS),
             'supported systems Vista, 7, 8, 8.1 and 10 (%s)' % [SUPPORTED_OS.get(i, i) for i in ids])


def check(path):
    with open(path, 'rb') as f:
        data = f.read()
    c = Checker()
    try:
        resources = read_res(data)
    except (ValueError, struct.error) as e:
        c.expect(False, '%s is a resource file (%s)' % (path, e))
        return c.failures
    for part in (check_icon, check_version, check_manifest):
        try:
            part(c, resources)
        except (ValueError, struct.error, UnicodeDecodeError, AttributeError) as e:
            c.expect(False, '%s read the file (%s)' % (part.__name__, e))
    return c.failures


# Each mutant changes one checked value in a copy of the sources; a fourth
# item is a file of the project copied in beside them.
MUTANTS = [
    ('kelvaron.rc', 'ICON "kelvaron.ico"', 'ICON "MOON.ico"', 'moonpicture/bitmaps/MOON.ico'),
    ('kelvaron.rc', 'FILEVERSION 2,0,0,0', 'FILEVERSION 2,0,0,1'),
    ('kelvaron.rc', 'PRODUCTVERSION 2,0,0,0', 'PRODUCTVERSION 1,0,0,0'),
    ('kelvaron.rc', 'BLOCK "040904E4"', 'BLOCK "040904B0"'),
    ('kelvaron.rc', '"InternalName", "Kelvaron"', '"InternalName", "kelvaron"'),
    ('kelvaron.rc', 'VALUE "CompanyName"', 'VALUE "Company"'),
    ('kelvaron.rc', 'VALUE "Comments", "Kelvaron', 'VALUE "Comments", "It'),
    ('kelvaron.rc', '0x0409, 1252', '0x0409, 1200'),
    ('kelvaron.rc', 'MAINICON ICON', 'APPICON ICON'),
    ('kelvaron.rc', '1 24 "kelvaron.manifest"', '2 24 "kelvaron.manifest"'),
    ('kelvaron.manifest', 'level="highestAvailable"', 'level="asInvoker"'),
    ('kelvaron.manifest', 'uiAccess="false"', 'uiAccess="true"'),
    ('kelvaron.manifest', '>True</dpiAware>', '>PerMonitorV2</dpiAware>'),
    ('kelvaron.manifest', '>false</longPathAware>', '>true</longPathAware>'),
    ('kelvaron.manifest', 'version="6.0.0.0"', 'version="5.82.0.0"'),
    ('kelvaron.manifest', 'publicKeyToken="6595b64144ccf1df"', 'publicKeyToken="6595b64144ccf1dd"'),
    ('kelvaron.manifest', '<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>', ''),
    ('kelvaron.manifest', 'name="Kelvaron"', 'name="Other"'),
    ('kelvaron.manifest', 'SMI/2005/WindowsSettings', 'SMI/2016/WindowsSettings'),
    ('kelvaron.manifest', '</assembly>', '</assembl>'),
]


def run_mutants(windres, source_dir, work_dir):
    failures = 0
    for number, (file_name, old, new, *extra) in enumerate(MUTANTS):
        folder = os.path.join(work_dir, 'mutant%02d' % number)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name in ('kelvaron.rc', 'kelvaron.manifest', 'kelvaron.ico'):
            shutil.copy(os.path.join(source_dir, name), folder)
        for name in extra:
            shutil.copy(os.path.join(source_dir, '..', name), folder)
        target = os.path.join(folder, file_name)
        with open(target, encoding='ascii') as f:
            text = f.read()
        if text.count(old) != 1:
            print('FAIL  mutant %d: %r not found once in %s' % (number, old, file_name))
            failures += 1
            continue
        with open(target, 'w', encoding='ascii') as f:
            f.write(text.replace(old, new))
        res = os.path.join(folder, 'kelvaron.res')
        subprocess.run([windres, '-O', 'res', '-o', res, os.path.join(folder, 'kelvaron.rc')], check=True)
        print('--- mutant %d: %s: %s -> %s' % (number, file_name, old, new or '(removed)'))
        if check(res):
            print('ok    mutant %d refused' % number)
        else:
            print('FAIL  mutant %d passed the check' % number)
            failures += 1
    return failures


def main(argv):
    if len(argv) == 2:
        failures = check(argv[1])
        print('%d checks failed' % len(failures) if failures else 'all checks passed')
        return 1 if failures else 0
    if len(argv) == 5 and argv[1] == '--mutants':
        failures = run_mutants(argv[2], argv[3], argv[4])
        print('%d of %d mutants passed the check' % (failures, len(MUTANTS)) if failures
              else 'all %d mutants refused' % len(MUTANTS))
        return 1 if failures else 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
