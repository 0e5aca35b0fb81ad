#!/usr/bin/python3
"""Installs the build into a temporary prefix and checks what a desktop needs.

Usage: check_install.py BUILD_DIR HAS_PROGRAM(0|1) [files|entry|deb]

files: every file in place; the icons are the program's 32 x 32 picture, the 128 x 128
       one is that picture scaled 4x (nearest neighbour), the drawing has its colours
       square for square; the man page (compressed) reads cleanly; the help page, the
       changelog and the copyright are there, the copyright's licence being the
       About box's notice word for word.
entry: the desktop entry passes desktop-file-validate; it starts `humbird` (found in
       the prefix's bin), shows the installed icon, and its Path= is the folder that
       holds the installed help page, so F1 finds it when started from the menu. The
       AppStream file passes `appstreamcli validate --no-net` and names that entry,
       this version and the screenshot in docs/.
deb:   CPack's Debian package (made into a temporary folder) is named humbird_*.deb,
       declares each of the program's libraries once, holds the same files under
       /usr, its desktop entry starting the program in /usr/share/humbird, and lintian
       finds no error, no warning and no hardening tag in it.

Every desktop-facing name is the application id, org.humbird.Humbird.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
import xml.etree.ElementTree as ET

APP_ID = "org.humbird.Humbird"
ENTRY = f"share/applications/{APP_ID}.desktop"
METAINFO = f"share/metainfo/{APP_ID}.metainfo.xml"
ICONS = [f"share/icons/hicolor/32x32/apps/{APP_ID}.png",
         f"share/icons/hicolor/128x128/apps/{APP_ID}.png",
         f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"]
MAN_PAGE = "share/man/man1/humbird.1.gz"


def png_pixels(path):
    """Width, height and RGBA rows of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    pos, idat, head = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])[0]
        assert zlib.crc32(kind + body) == crc, f"{path}: bad CRC in {kind}"
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour, _, _, interlace = head
    assert (depth, colour, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA"
    raw = zlib.decompress(idat)
    stride = 4 * w
    rows = []
    for y in range(h):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        assert line[0] == 0, f"{path}: filtered rows are not expected"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(w)])
    return w, h, rows


def xpm_pixels(path):
    """The XPM's rows as RGBA tuples (one character per pixel)."""
    with open(path) as f:
        text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    strings = re.findall(r'"([^"]*)"', text)
    w, h, ncol, _ = map(int, strings[0].split())
    table = {}
    for line in strings[1:1 + ncol]:
        colour = line[1:].split()[1]
        table[line[0]] = (0, 0, 0, 0) if colour.lower() == "none" else \
            tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    return w, h, [[table[c] for c in row] for row in strings[1 + ncol:1 + ncol + h]]


def check_files(prefix, source, has_program):
    failures = []

    def need(rel):
        path = os.path.join(prefix, rel)
        if not os.path.isfile(path):
            failures.append(f"missing: {rel}")
            return None
        return path

    if has_program:
        exe = need("bin/humbird")
        if exe and not os.access(exe, os.X_OK):
            failures.append("bin/humbird is not executable")
    need(ENTRY)
    need(METAINFO)
    need("share/doc/humbird/changelog.gz")
    help_page = need("share/humbird/HumbirdHlp.htm")
    if help_page:
        with open(help_page, "rb") as a, open(os.path.join(source, "HumbirdHlp.htm"), "rb") as b:
            if a.read() != b.read():
                failures.append("the installed help page differs from HumbirdHlp.htm")
    man = need(MAN_PAGE)
    if man:
        with gzip.open(man, "rt") as f:
            page = f.read()
        if not page.startswith(".TH HUMBIRD 1 "):
            failures.append("the man page has no .TH HUMBIRD 1 header")
        if shutil.which("groff"):
            out = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page,
                                 capture_output=True, text=True, timeout=30)
            if out.returncode != 0 or out.stderr.strip():
                failures.append(f"groff warns about the man page: {out.stderr.strip()}")
    copyright_file = need("share/doc/humbird/copyright")
    if copyright_file:
        licence = copyright_licence(copyright_file)
        if licence != about_notice(source):
            failures.append(f"the copyright's licence is not the About notice: {licence!r}")

    xw, xh, picture = xpm_pixels(os.path.join(source, "res", "humbird.xpm"))
    small = need(ICONS[0])
    if small:
        w, h, rows = png_pixels(small)
        if (w, h) != (32, 32) or rows != picture:
            failures.append(f"the 32x32 icon is not the program's picture ({w}x{h})")
    large = need(ICONS[1])
    if large:
        w, h, rows = png_pixels(large)
        scaled = [[picture[y // 4][x // 4] for x in range(4 * xw)] for y in range(4 * xh)]
        if (w, h) != (128, 128) or rows != scaled:
            failures.append(f"the 128x128 icon is not the picture scaled 4x ({w}x{h})")
    svg = need(ICONS[2])
    if svg:
        drawn = [[(0, 0, 0, 0)] * xw for _ in range(xh)]
        root = ET.parse(svg).getroot()
        for r in root.iter("{http://www.w3.org/2000/svg}rect"):
            x, y, w = int(r.get("x")), int(r.get("y")), int(r.get("width"))
            fill = r.get("fill")
            colour = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
            for i in range(x, x + w):
                drawn[y][i] = colour
        if root.get("viewBox") != f"0 0 {xw} {xh}" or drawn != picture:
            failures.append("the scalable icon is not the program's picture")
    return failures


def copyright_licence(path):
    """The licence text of the copyright file's Files paragraph, as one line."""
    with open(path) as f:
        text = f.read()
    m = re.search(r"^License: [^\n]*\n((?: [^\n]*\n?)+)", text, re.M)
    return " ".join(line.strip() for line in m.group(1).splitlines()) if m else None


def about_notice(source):
    """The About box's notice, joined from its string pieces in the program's source."""
    with open(os.path.join(source, "ui", "AboutDlg.cpp")) as f:
        text = f.read()
    m = re.search(r"g_szNotice\[\] =((?:\s*\"[^\"]*\")+);", text)
    return "".join(re.findall(r'"([^"]*)"', m.group(1))) if m else None


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                entry[k] = v
    return entry


def check_entry(prefix, source, has_program):
    failures = []
    path = os.path.join(prefix, ENTRY)
    out = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                         timeout=30)
    if out.returncode != 0 or out.stdout.strip():
        failures.append(f"desktop-file-validate: {(out.stdout + out.stderr).strip()}")
    e = desktop_entry(path)
    if e.get("Type") != "Application" or e.get("Name") != "Humbird":
        failures.append("not an application entry named Humbird")
    if "Audio" not in e.get("Categories", "").split(";"):
        failures.append(f"category Audio missing: {e.get('Categories')}")
    if e.get("Icon") != APP_ID:
        failures.append(f"Icon is {e.get('Icon')!r}, not the application id")
    if e.get("Exec") != "humbird":
        failures.append(f"Exec is {e.get('Exec')!r}")
    elif has_program and not os.access(os.path.join(prefix, "bin", e["Exec"]), os.X_OK):
        failures.append("Exec names no program in the prefix's bin")
    icon = e.get("Icon")
    if not os.path.isfile(os.path.join(prefix, f"share/icons/hicolor/32x32/apps/{icon}.png")):
        failures.append(f"Icon {icon!r} is not in the hicolor theme")
    help_dir = os.path.join(prefix, "share", "humbird")
    if e.get("Path") != help_dir:
        failures.append(f"Path is {e.get('Path')!r}, the help page is in {help_dir}")
    elif not os.path.isfile(os.path.join(e["Path"], "HumbirdHlp.htm")):
        failures.append("Path holds no HumbirdHlp.htm")
    return failures + check_metainfo(os.path.join(prefix, METAINFO), source)


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(humbird VERSION ([0-9.]+)", f.read()).group(1)


def check_metainfo(path, source):
    """What a software centre lists: valid to AppStream, and naming what is installed."""
    failures = []
    out = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", path],
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0 or re.search(r"^[EW]:", out.stdout, re.M):
        failures.append(f"appstreamcli validate: {(out.stdout + out.stderr).strip()}")
    root = ET.parse(path).getroot()

    def text(tag):
        return (root.findtext(tag) or "").strip()
    wanted = {"id": APP_ID, "launchable": f"{APP_ID}.desktop", "name": "Humbird"}
    for tag, value in wanted.items():
        if text(tag) != value:
            failures.append(f"metainfo {tag} is {text(tag)!r}, not {value!r}")
    if root.find("launchable").get("type") != "desktop-id":
        failures.append("the launchable is not a desktop id")
    for tag in ("summary", "description/p", "developer_name", "metadata_license",
                "project_license"):
        if not text(tag):
            failures.append(f"metainfo has no {tag}")
    releases = [r.get("version") for r in root.iter("release")]
    if releases[:1] != [project_version(source)]:
        failures.append(f"metainfo's latest release is {releases[:1]}, "
                        f"the program is {project_version(source)}")
    rating = root.find("content_rating")
    if rating is None or not rating.get("type", "").startswith("oars-"):
        failures.append("metainfo has no OARS content rating")
    images = [i.text.strip() for i in root.iter("image")]
    if not images or not all(i.startswith("https://") for i in images):
        failures.append(f"screenshots are not https URLs: {images}")
    elif not os.path.isfile(os.path.join(source, "docs", os.path.basename(images[0]))):
        failures.append(f"the screenshot {images[0]} is not the one in docs/")
    return failures


DEB_FILES = ["usr/" + f for f in ["bin/humbird", ENTRY, METAINFO, MAN_PAGE, *ICONS,
                                   "share/humbird/HumbirdHlp.htm",
                                   "share/doc/humbird/copyright",
                                   "share/doc/humbird/changelog.gz"]]
DEB_DEPENDS = ["libqt6widgets6", "libqt6gui6", "libqt6core6", "libpulse0", "libsdl2-2.0-0", "libc6",
               "libstdc++6"]


def check_deb(build, tmp):
    failures = []
    out = subprocess.run(["cpack", "-G", "DEB", "--config",
                          os.path.join(build, "CPackConfig.cmake"), "-B", tmp],
                         capture_output=True, text=True, timeout=600)
    debs = [f for f in os.listdir(tmp) if f.startswith("humbird_") and f.endswith(".deb")]
    if out.returncode != 0 or len(debs) != 1:
        return [f"cpack made {debs}:\n{out.stdout}{out.stderr}"]
    deb = os.path.join(tmp, debs[0])

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    if field("Package") != "humbird":
        failures.append(f"package name {field('Package')!r}")
    depends = [d.split("(")[0].strip() for d in field("Depends").split(",")]
    for lib in DEB_DEPENDS:
        if lib not in depends:
            failures.append(f"Depends lacks {lib}: {field('Depends')}")
    if len(set(depends)) != len(depends):
        failures.append(f"Depends names a package twice: {field('Depends')}")
    if field("Maintainer") != "Humbird developers <developers@humbird.org>":
        failures.append(f"Maintainer is {field('Maintainer')!r}")
    if "xdg-utils" not in field("Recommends"):
        failures.append("xdg-utils is not recommended")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             timeout=30).stdout
    names = {line.split()[-1].removeprefix("./") for line in listing.splitlines() if line}
    for f in DEB_FILES:
        if f not in names:
            failures.append(f"the package lacks /{f}")
    root = os.path.join(tmp, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True, timeout=60)
    entry = desktop_entry(os.path.join(root, "usr", ENTRY))
    if entry.get("Path") != "/usr/share/humbird":
        failures.append(f"the packaged entry's Path is {entry.get('Path')!r}")
    # Lintian as root says so on standard error; its findings are on standard output.
    # Its hardening tags are only informational, and none may show: the binary carries
    # Debian's hardening flags. It leaves a folder of its own in $TMPDIR: here, in TMP.
    out = subprocess.run(["lintian", "--info", "--display-info", deb], capture_output=True,
                         text=True, timeout=300, env=dict(os.environ, TMPDIR=tmp))
    judged = [line for line in out.stdout.splitlines()
              if re.match(r"[EW]: ", line) or re.match(r"I: \S+: hardening-", line)]
    if judged or out.returncode not in (0, 1):
        failures.append("lintian: " + ("\n".join(judged) or out.stdout + out.stderr))
    return failures


def install(build, prefix):
    out = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit(f"cmake --install failed:\n{out.stdout}{out.stderr}")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    build, has_program = sys.argv[1], sys.argv[2] == "1"
    what = sys.argv[3] if len(sys.argv) == 4 else "files"
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory(prefix="humbird-install-") as tmp:
        prefix = os.path.join(tmp, "prefix with space")
        if what == "deb":
            failures = check_deb(build, tmp) if has_program else ["no program to package"]
        else:
            install(build, prefix)
        if what == "deb":
            pass
        elif what == "files":
            failures = check_files(prefix, source, has_program)
        else:
            failures = check_entry(prefix, source, has_program)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("ok:", what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
