#!/usr/bin/env python3
"""Writes the sprites of every weapon skin and car tuning skin.

Weapon skins are named by their weapon identifier "c-w-s" (category, weapon,
skin), which is how the game tells a held or dropped weapon apart, so the
names come from the position of each skin in content/data/WeaponData.json and
the weapon assets it lists; a skin whose authored sprite name differs from its
identifier is an error. Tuning skins keep the names the car assets give them.

The output is deterministic: run it after changing the weapon or car lists
and commit content/sprites/weapon_skins.json and content/sprites/tuning_skins.json.

    python3 tools/gen_skin_sprites.py [--check]
"""
import argparse
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CONTENT = ROOT / "content"

# Per category: body shape, width, height (a melee hand is a round fist).
CATEGORY_SHAPES = {
    0: [("circle", 12, 12), ("rect", 40, 8), ("triangle", 10, 24), ("rect", 36, 6)],
    1: [("rect", 22, 12), ("rect", 26, 12), ("rect", 28, 14)],
    2: [("rect", 34, 12), ("rect", 42, 12), ("rect", 48, 14)],
    3: [("rect", 44, 10), ("rect", 40, 12), ("rect", 46, 12)],
    4: [("rect", 50, 14), ("rect", 42, 16)],
}
DEFAULT_SHAPE = ("rect", 32, 12)

# Skin looks in order: stock, then the case skins.
SKIN_COLOURS = ["5D6D7E", "D4AF37", "4B5320", "C0C0C0", "8E24AA", "00BCD4"]
HAND_COLOURS = ["E0AC69", "F5F5F5", "B71C1C", "212121"]

# Tuning skins by slot: a base colour per skin index.
TUNING_COLOURS = ["757575", "212121", "FFC107", "1E88E5", "E53935", "43A047"]
TUNING_SIZES = {"Wheels": ("circle", 16, 16), "Spoiler": ("rect", 40, 8), "Bumper": ("rect", 44, 6),
                "Roof": ("rect", 36, 28), "Hood": ("rect", 36, 20)}


def load_assets():
    assets = {}
    for path in sorted((CONTENT / "data").rglob("*.json")):
        doc = json.loads(path.read_text(encoding="utf-8"))
        if isinstance(doc, dict) and "type" in doc:
            assets[doc.get("name", path.stem)] = doc
    return assets


def weapon_sprites(assets, errors):
    data = assets.get("WeaponData")
    if data is None:
        errors.append("no WeaponData asset")
        return []
    sprites = []
    for c, category in enumerate(data["fields"].get("WeaponsCategory", [])):
        shapes = CATEGORY_SHAPES.get(c, [])
        for w, weapon_name in enumerate(category.get("weapon", [])):
            weapon = assets.get(weapon_name)
            if weapon is None:
                errors.append("category %d lists unknown weapon %r" % (c, weapon_name))
                continue
            shape, width, height = shapes[w] if w < len(shapes) else DEFAULT_SHAPE
            palette = HAND_COLOURS if (c == 0 and w == 0) else SKIN_COLOURS
            for s, skin in enumerate(weapon["fields"].get("skins", [])):
                ident = "%d-%d-%d" % (c, w, s)
                if skin.get("skinSprite") != ident:
                    errors.append("%s skin %d is named %r, expected %r" % (weapon_name, s, skin.get("skinSprite"), ident))
                sprites.append({"name": ident, "width": width, "height": height, "color": palette[s % len(palette)],
                                "shape": shape, "border": 1, "borderColor": "101010", "pixelsPerUnit": 32})
    return sprites


def tuning_sprites(assets, errors):
    data = assets.get("CarData")
    if data is None:
        errors.append("no CarData asset")
        return []
    sprites = []
    for car_name in data["fields"].get("Cars", []):
        car = assets.get(car_name)
        if car is None:
            errors.append("CarData lists unknown car %r" % car_name)
            continue
        for slot in car["fields"].get("tunings", []):
            shape, width, height = TUNING_SIZES.get(slot.get("tuningName"), ("rect", 24, 12))
            for k, skin in enumerate(slot.get("skins", [])):
                sprites.append({"name": skin["skinSprite"], "width": width, "height": height,
                                "color": TUNING_COLOURS[k % len(TUNING_COLOURS)], "shape": shape, "border": 1,
                                "borderColor": "101010", "pixelsPerUnit": 32})
    return sprites


def render(sprites):
    rows = ["    " + json.dumps(s) for s in sprites]
    return '{\n  "sprites": [\n' + ",\n".join(rows) + "\n  ]\n}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail when the committed files are out of date")
    args = parser.parse_args()
    errors = []
    assets = load_assets()
    outputs = {
        CONTENT / "sprites" / "weapon_skins.json": render(weapon_sprites(assets, errors)),
        CONTENT / "sprites" / "tuning_skins.json": render(tuning_sprites(assets, errors)),
    }
    if errors:
        for e in errors:
            print("error: " + e, file=sys.stderr)
        return 1
    stale = False
    for path, text in outputs.items():
        current = path.read_text(encoding="utf-8") if path.exists() else None
        if current == text:
            continue
        if args.check:
            print("out of date: " + str(path.relative_to(ROOT)), file=sys.stderr)
            stale = True
        else:
            path.write_text(text, encoding="utf-8")
            print("wrote " + str(path.relative_to(ROOT)))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
