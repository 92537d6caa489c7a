#!/usr/bin/python3
"""Writes the four TrueType fonts the editor embeds, plus their licence texts, into Resources/.

  Roboto-Regular.ttf    Debian's fonts-roboto-unhinted, copied unchanged (Apache 2.0)
  Michroma-Regular.ttf  npm @fontsource/michroma, latin WOFF unpacked to TTF (OFL 1.1)
  barcadboldital.ttf    npm @fontsource/exo-2, Exo 2 Black Italic (latin), renamed to the family
                        "Barcade Bold Italic", style "Bold Italic" (OFL 1.1, modified version)
  TG-BloodHound.ttf     a byte-for-byte copy of barcadboldital.ttf

Run with Debian's python (/usr/bin/python3), which sees python3-fonttools:
    /usr/bin/python3 tools/fonts/prepare_fonts.py [--resources DIR]

The output is reproducible: the npm packages are pinned, and font time stamps are kept as shipped.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROBOTO_TTF = Path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf")
APACHE_TEXT = Path("/usr/share/common-licenses/Apache-2.0")
NPM_PACKAGES = ["@fontsource/michroma@5.3.0", "@fontsource/exo-2@5.3.0"]

MICHROMA_WOFF = "@fontsource/michroma/files/michroma-latin-400-normal.woff"
DISPLAY_WOFF = "@fontsource/exo-2/files/exo-2-latin-900-italic.woff"

DISPLAY_FAMILY = "Barcade Bold Italic"
DISPLAY_STYLE = "Bold Italic"
DISPLAY_POSTSCRIPT = "BarcadeBoldItalic"


def check_tools():
    """Stops with the install command when a needed package is missing."""
    missing_apt = []
    try:
        import fontTools  # noqa: F401
    except ImportError:
        missing_apt.append("python3-fonttools")
    if not ROBOTO_TTF.is_file():
        missing_apt.append("fonts-roboto-unhinted")
    if not APACHE_TEXT.is_file():
        missing_apt.append("base-files")
    if shutil.which("npm") is None:
        missing_apt.append("npm")
    if missing_apt:
        sys.exit("missing packages; install them with:\n  apt-get update && apt-get install -y "
                 + " ".join(missing_apt) + "\nthen run this script with /usr/bin/python3")


def fetch_npm_packages(folder: Path) -> Path:
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", str(folder)] + NPM_PACKAGES,
                   check=True, stdout=subprocess.DEVNULL)
    return folder / "node_modules"


def unpack_woff(source: Path):
    from fontTools.ttLib import TTFont

    # Keep the shipped time stamps so that every run writes the same bytes.
    font = TTFont(str(source), recalcTimestamp=False)
    font.flavor = None
    return font


def rename_display_font(font):
    """Gives the font its new family and style names everywhere a font loader looks for them.

    FreeType reads the typographic names (16/17) before the legacy ones (1/2), so both are set;
    the WWS names (21/22) would win over both and are removed. The OFL requires a modified
    font to carry a name of its own, which this also satisfies.
    """
    name = font["name"]
    for record_id in (16, 17, 21, 22):
        name.removeNames(nameID=record_id)
    entries = {
        1: DISPLAY_FAMILY,
        2: DISPLAY_STYLE,
        3: "1.0;QFSN;" + DISPLAY_POSTSCRIPT,
        4: DISPLAY_FAMILY,
        6: DISPLAY_POSTSCRIPT,
        16: DISPLAY_FAMILY,
        17: DISPLAY_STYLE,
    }
    for record_id, text in entries.items():
        name.removeNames(nameID=record_id)
        name.setName(text, record_id, 3, 1, 0x409)
        name.setName(text, record_id, 1, 0, 0)

    # Style bits that match the new style name: bold and italic, not regular.
    os2 = font["OS/2"]
    os2.fsSelection = (os2.fsSelection | 0x01 | 0x20) & ~0x40
    font["head"].macStyle = 0x03


def write_licences(modules: Path, out: Path):
    out.mkdir(parents=True, exist_ok=True)
    roboto_note = ("Roboto-Regular.ttf\nCopyright 2015 Google Inc.\n"
                   "Taken unchanged from Debian's fonts-roboto-unhinted package.\n"
                   "Licensed under the Apache License, Version 2.0, whose text follows.\n\n")
    (out / "Roboto-Apache-2.0.txt").write_text(roboto_note + APACHE_TEXT.read_text())

    michroma_note = ("Michroma-Regular.ttf\nUnpacked from the latin WOFF of the npm package "
                     "@fontsource/michroma 5.3.0 to TrueType; outlines unchanged.\n\n")
    (out / "Michroma-OFL.txt").write_text(
        michroma_note + (modules / "@fontsource/michroma/LICENSE").read_text())

    display_note = ("barcadboldital.ttf and TG-BloodHound.ttf (identical files)\n"
                    "A modified version of Exo 2 Black Italic (latin subset) from the npm package "
                    "@fontsource/exo-2 5.3.0:\nthe outlines are unchanged; the font is renamed to "
                    "\"Barcade Bold Italic\", style \"Bold Italic\", as the OFL asks of modified "
                    "versions.\n\n")
    (out / "BarcadeBoldItalic-OFL.txt").write_text(
        display_note + (modules / "@fontsource/exo-2/LICENSE").read_text())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_out = Path(__file__).resolve().parents[2] / "Resources"
    parser.add_argument("--resources", type=Path, default=default_out)
    args = parser.parse_args()

    check_tools()
    out: Path = args.resources
    out.mkdir(parents=True, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="fontprep-") as tmp:
        modules = fetch_npm_packages(Path(tmp))

        shutil.copyfile(ROBOTO_TTF, out / "Roboto-Regular.ttf")

        michroma = unpack_woff(modules / MICHROMA_WOFF)
        michroma.save(str(out / "Michroma-Regular.ttf"))

        display = unpack_woff(modules / DISPLAY_WOFF)
        rename_display_font(display)
        display.save(str(out / "barcadboldital.ttf"))
        shutil.copyfile(out / "barcadboldital.ttf", out / "TG-BloodHound.ttf")

        write_licences(modules, out / "LICENSES")

    for file_name in ("Roboto-Regular.ttf", "Michroma-Regular.ttf", "barcadboldital.ttf",
                      "TG-BloodHound.ttf"):
        print(f"{file_name}: {os.path.getsize(out / file_name)} bytes")


if __name__ == "__main__":
    main()
