#!/usr/bin/python3
"""The man page, the help page and the README's part for users state the program's own
figures: each figure they give is read from the program's sources and compared.

Usage: check_docs.py SOURCE_DIR   (runs the checks below as a unittest suite)

Read from the sources: the frequency limits, the typing limit and the volume slider
(ui/HumbirdDlg.cpp), the start state (its OnInitDialog with the step labels of
res/resources.cpp), the sine's amplitude (engine/SineOscillator.h), the sound loop's
length (ui/HumbirdDlgSound.cpp) and the folder the help page is installed in
(packaging/CMakeLists.txt). The man page is read as `man -l` shows it, the help page as
its text, the README up to its part for people who work on Humbird.
"""

import html.parser
import math
import os
import re
import subprocess
import sys
import unittest

SOURCE = None  # set by main()

# The heading after which the README speaks to people who work on Humbird.
README_DEVELOPER_HEADING = "## Working on Humbird"

# Full scale of the 16-bit samples the program writes.
FULL_SCALE = 32768


# ---- the program's figures ---------------------------------------------------------

def read(rel):
    with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
        return f.read()


def constants(text):
    """NAME -> value of the `const TYPE NAME = EXPR;` lines of a C++ file, in order;
    an expression may use the names defined before it."""
    values = {}
    for name, expr in re.findall(r"^\s*(?:constexpr|const)\s+[\w:]+\s+([A-Z][A-Z0-9_]*)\s*=\s*([^;]+);",
                                 text, re.M):
        expr = re.sub(r"(\d)[fFuUlL]+\b", r"\1", expr)
        if re.fullmatch(r"[\w\s.+\-*/()]+", expr):
            try:
                values[name] = eval(expr, {"__builtins__": {}}, dict(values))
            except NameError:
                pass
    return values


def method_body(text, name):
    start = text.index(name + "()\n{")
    return text[start:text.index("\n}\n", start)]


def program_figures():
    dlg = read("ui/HumbirdDlg.cpp")
    c = constants(dlg)
    init = method_body(dlg, "BOOL CHumbirdDlg::OnInitDialog")
    step_labels = dict((ident, label) for label, ident in
                       re.findall(r'\{WC_BUTTON, "([^"]*)", (IDC_STEP_\w+),', read("res/resources.cpp")))
    checked = re.search(r"SendDlgItemMessage\((IDC_STEP_\w+), BM_SETCHECK, BST_CHECKED", init).group(1)
    range_min = int(re.search(r"SetRangeMin\((\d+)", init).group(1))
    amplitude = constants(read("engine/SineOscillator.h"))["SINE_AMPLITUDE"]
    sound = constants(read("ui/HumbirdDlgSound.cpp"))
    top = read("CMakeLists.txt")
    help_subdir = re.search(r"set\(HUMBIRD_DATA_SUBDIR (\w+)\)", top).group(1)
    prefix = re.search(r"set\(HUMBIRD_PACKAGE_PREFIX (\S+)\)", top).group(1)
    per_position = c["VOLUME_PER_POSITION"] / 100.0  # hundredths of a decibel
    return {
        "frequency_range": (c["FREQUENCY_MIN"], c["FREQUENCY_MAX"]),
        "typing_limit": c["FREQUENCY_MAX_CHARS"],
        "level_top": range_min * per_position,
        "level_bottom": c["VOLUME_RANGE_MAX"] * per_position,
        "level_start": c["VOLUME_START_POS"] * per_position,
        "level_step": abs(per_position),
        "level_tick": abs(c["VOLUME_TIC_FREQ"] * per_position),
        "default_frequency": re.search(r'm_strFrequency = "([^"]*)";', init).group(1),
        "default_step": float(step_labels[checked].split()[0]),
        "steps": sorted(float(label.split()[0]) for label in step_labels.values()),
        "amplitude": amplitude,
        "top_dbfs": 20 * math.log10(amplitude / FULL_SCALE),
        "loop_seconds": sound["SOUND_BUFFER_BYTES"] / (sound["SOUND_SAMPLE_RATE"] * sound["SOUND_BLOCK_ALIGN"]),
        "help_dir": f"{prefix}/share/{help_subdir}",
    }


def program_keys():
    """The keys the framework gives every dialog, as the documents name them, read from
    its key handling (platform/framework/keyboard.cpp): a case answered only with Alt
    held is Alt+KEY, Return is Enter."""
    text = read("platform/framework/keyboard.cpp")
    start = text.index("Action ActionOf(")
    body = text[start:text.index("\n}\n", start)]
    keys = set()
    for name, then in re.findall(r"case Qt::Key_(\w+):(?=\s*(?:\{\s*)?([^\n]*))", body):
        alt = then.startswith("return mods == Qt::AltModifier")
        keys.add(("Alt+" if alt else "") + ("Enter" if name == "Return" else name))
    return keys


# The part of each document that lists the keys: from its heading to the next one.
KEYS_PART = {"man page": ("KEYS", "FILES HumbirdHlp.htm"), "help page": ("Keyboard", "Help page"),
             "README": ("## Keyboard", "## Help")}


def unlisted_keys(keys, name, text):
    """The keys of KEYS that the key list of document NAME (its text TEXT) leaves out."""
    first, after = KEYS_PART[name]
    start = text.index(first)
    part = text[start:text.index(after, start + len(first))]
    return sorted(k for k in keys if not re.search(rf"(?<![\w+]){re.escape(k)}(?![\w+])", part))


# ---- the documents as text ---------------------------------------------------------

def normalise(text):
    text = text.replace("\u00a0", " ").replace("\u2010", "-").replace("\u2212", "-")
    return re.sub(r"\s+", " ", text)


def man_text(path):
    env = dict(os.environ, MANWIDTH="5000", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    out = subprocess.run(["man", "-l", path], capture_output=True, text=True, env=env,
                         timeout=60, check=True).stdout
    return normalise(re.sub(r".\x08", "", out))


class _Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        self.skip += tag in ("style", "script", "title")
        if tag in ("p", "li", "dt", "dd", "td", "th", "h1", "h2", "br"):
            self.parts.append(" ")

    def handle_endtag(self, tag):
        self.skip -= tag in ("style", "script", "title")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def help_text(path):
    parser = _Text()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return normalise("".join(parser.parts))


def readme_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    head, found, _ = text.partition("\n" + README_DEVELOPER_HEADING)
    assert found, f"the README has no heading {README_DEVELOPER_HEADING!r}"
    return normalise(head.replace("`", "").replace("**", ""))


# ---- what a text must state, and what it may not ------------------------------------

NUMBER = r"-?\d+(?:\.\d+)?"
WORDS = {"one": 1, "two": 2, "three": 3}


def disagreements(fig, text):
    """What TEXT states against the program's figures FIG, as a list of complaints."""
    out = []

    def need(what, pattern, want, *converts):
        """PATTERN matches at least once, and every match's groups, each read by its
        converter (float by default), give the tuple WANT."""
        matches = re.findall(pattern, text)
        if not matches:
            out.append(f"{what}: not stated (looked for /{pattern}/)")
        for m in matches:
            groups = m if isinstance(m, tuple) else (m,)
            got = tuple((converts[i] if i < len(converts) else float)(g) for i, g in enumerate(groups))
            if got != want:
                out.append(f"{what}: states {got}, the program has {want}")

    lo, hi = fig["frequency_range"]
    need("frequency range", rf"(?:from|between) ({NUMBER}) Hz (?:to|and) ({NUMBER}) Hz", (lo, hi))
    need("level range", rf"(?:from|between) ({NUMBER}) dB (?:\([^)]*\) )?(?:down )?(?:to|and) ({NUMBER}) dB",
         (fig["level_top"], fig["level_bottom"]))
    need("level step", rf"({NUMBER}) dB a step", (fig["level_step"],))
    need("typing limit", r"(\d+) characters", (fig["typing_limit"],), int)
    # The start's frequency as the box shows it ("1000.0"), its step and its level.
    need("start state",
         rf"starts? (?:with|at) ({NUMBER}) Hz, the ({NUMBER}) Hz step and ({NUMBER}) dB",
         (fig["default_frequency"], fig["default_step"], fig["level_start"]), str)
    need("steps", rf"((?:{NUMBER}, )+{NUMBER},? (?:or|and) {NUMBER}) Hz", (tuple(fig["steps"]),),
         lambda g: tuple(sorted(float(n) for n in re.findall(NUMBER, g))))
    need("amplitude", r"amplitude of (\d+)", (fig["amplitude"],))
    need("level of 0 dB in dBFS", rf"(?<![\d.-])0 dB\b[^.]*?({NUMBER}) dBFS", (round(fig["top_dbfs"]),), int)
    if fig["amplitude"] * 2 == FULL_SCALE and "half of full scale" not in text:
        out.append("level scale: 0 dB is not called half of full scale")
    need("restart delay", r"(?:up to|within) (one|two|three|\d+) seconds?", (fig["loop_seconds"],),
         lambda g: float(WORDS.get(g) or g))
    lower = text.lower()
    for phrase in (fig["help_dir"], f"cd {fig['help_dir']} && humbird", "xdg-open",
                   "window manager's own menu", "right click on the window's background",
                   "where the new samples meet the old ones", "typed but not yet played"):
        if phrase.lower() not in lower:
            out.append(f"does not say {phrase!r}")

    # Every figure given in the text lies where the program can be.
    allowed_hz = set(fig["steps"])
    for n in re.findall(rf"({NUMBER}) Hz", text):
        if not (lo <= float(n) <= hi or float(n) in allowed_hz):
            out.append(f"{n} Hz is outside {lo:g} to {hi:g} Hz and is no step")
    for n in re.findall(rf"({NUMBER}) dB(?!FS)", text):
        v = float(n)
        # Beside the levels: the step, the tick and how far the levels lie above dBFS.
        if not (fig["level_bottom"] <= v <= fig["level_top"]
                or v in (fig["level_step"], fig["level_tick"], -round(fig["top_dbfs"]))):
            out.append(f"{n} dB is no level of the slider")
    for n in re.findall(rf"({NUMBER}) dBFS", text):
        level = float(n) - round(fig["top_dbfs"])
        if not fig["level_bottom"] <= level <= fig["level_top"]:
            out.append(f"{n} dBFS is no level of the slider")
    return out


# ---- the tests ---------------------------------------------------------------------

def documents():
    return {
        "man page": man_text(os.path.join(SOURCE, "packaging", "humbird.1")),
        "help page": help_text(os.path.join(SOURCE, "HumbirdHlp.htm")),
        "README": readme_text(os.path.join(SOURCE, "README.md")),
    }


class DocumentsStateTheProgramsFigures(unittest.TestCase):
    def test_each_document(self):
        fig = program_figures()
        for name, text in documents().items():
            with self.subTest(document=name):
                self.assertEqual(disagreements(fig, text), [])


class DocumentsListTheProgramsKeys(unittest.TestCase):
    def test_each_document(self):
        keys = program_keys()
        self.assertTrue({"Enter", "Escape", "F1", "Alt+F4"} <= keys, keys)
        for name, text in documents().items():
            with self.subTest(document=name):
                self.assertEqual(unlisted_keys(keys, name, text), [])

    def test_a_key_left_out_is_caught(self):
        keys = program_keys()
        texts = documents()
        for name, old, new in [("man page", "Escape, Alt+F4", "Escape"),
                               ("help page", "Escape, Alt+F4", "Escape"),
                               ("README", "| F1 | The help page", "| F11 | The help page")]:
            with self.subTest(document=name, change=new):
                self.assertIn(old, texts[name])
                self.assertNotEqual(unlisted_keys(keys, name, texts[name].replace(old, new)), [])


class ADriftIsCaught(unittest.TestCase):
    """Each figure changed in a document, or in the program, is reported."""

    def test_changed_document(self):
        fig = program_figures()
        texts = documents()
        cases = [
            ("man page", "-85 dB", "-90 dB"),
            ("man page", "10 Hz to 20000 Hz", "20 Hz to 20000 Hz"),
            ("help page", "7 characters", "8 characters"),
            ("help page", "0.1, 1, 10, 100 or 1000 Hz", "0.5, 1, 10, 100 or 1000 Hz"),
            ("help page", "amplitude of 16384", "amplitude of 32767"),
            ("README", "1000.0 Hz", "2000.0 Hz"),
            ("README", "-6 dBFS", "0 dBFS"),
            ("README", "/usr/share/humbird", "/usr/local/share/humbird"),
            ("man page", "one second", "two seconds"),
        ]
        for name, old, new in cases:
            with self.subTest(document=name, change=new):
                self.assertIn(old, texts[name])
                self.assertNotEqual(disagreements(fig, texts[name].replace(old, new)), [])

    def test_changed_program(self):
        texts = documents()
        for key, value in [("level_bottom", -90), ("typing_limit", 8), ("level_start", -30),
                           ("frequency_range", (20, 20000)), ("amplitude", 32767)]:
            fig = dict(program_figures(), **{key: value})
            for name, text in texts.items():
                with self.subTest(figure=key, document=name):
                    self.assertNotEqual(disagreements(fig, text), [])


def main():
    global SOURCE
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    SOURCE = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
