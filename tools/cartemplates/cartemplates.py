#!/usr/bin/env python3
"""Writes one car template per car of the car data (content/templates/Car_*.json).

The body lies flat: its local x is the car's width, local y its nose and local z
points down, so every child below sits in the body's local x-y plane.
Run from the repository root: tools/cartemplates/cartemplates.py
"""
import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PPU = 32.0

# Per car: mass, health and seats behind the driver. The model's drive and
# brakes are forces while its grip and the hover scale with the mass, so light
# bodies keep traffic lively against the body drag the frame step sets.
CARS = {
    "Car_Sedan":     {"mass": 200, "health": 100, "seats": 1},
    "Car_Hatchback": {"mass": 160, "health": 90,  "seats": 1},
    "Car_Pickup":    {"mass": 260, "health": 130, "seats": 1},
    "Car_Sports":    {"mass": 170, "health": 90,  "seats": 1},
    "Car_Van":       {"mass": 300, "health": 150, "seats": 2},
    "Car_Muscle":    {"mass": 220, "health": 110, "seats": 1},
}

# Every car's radio has the same stations, in this order.
RADIO_STATIONS = ["Radio_CityFM", "Radio_NightDrive", "Radio_OldTown"]


def r(v):
    return round(v, 4)


def sprite_size(name):
    with open(os.path.join(ROOT, "content/sprites/inventory.json")) as f:
        for s in json.load(f)["sprites"]:
            if s["name"] == name:
                return s["width"] / s.get("pixelsPerUnit", PPU), s["height"] / s.get("pixelsPerUnit", PPU)
    raise SystemExit("no sprite " + name)


def renderer(name, oid, pos, sprite=None, order=3, material=None, active=True):
    comp = {"type": "SpriteRenderer", "sortingOrder": order}
    if sprite:
        comp["sprite"] = sprite
    if material:
        comp["material"] = material
    o = {"name": name, "id": oid, "position": pos, "components": [comp]}
    if not active:
        o["active"] = False
    return o


def marker(name, oid, pos, components=None, children=None, active=True):
    o = {"name": name, "id": oid, "position": pos}
    if components:
        o["components"] = components
    if children:
        o["children"] = children
    if not active:
        o["active"] = False
    return o


def particles(name, oid, pos, rate, play, lifetime, size, color):
    return marker(name, oid, pos, [{
        "type": "ParticleSystem", "playOnAwake": play, "loop": True, "rateOverTime": rate,
        "startLifetime": lifetime, "startSize": size, "startColor": color, "maxParticles": 200}])


def car_template(name, spec):
    with open(os.path.join(ROOT, "content/data/cars", name + ".json")) as f:
        so = json.load(f)["fields"]
    w, l = sprite_size(so["carSprite"])
    front = 0.7616906 * 2
    rear = 0.8165764 * 2
    track = 0.8099946
    seats = spec["seats"]
    tuning = so["pickedTuningSprite"]
    tuning_pos = [[0, r(l * 0.3), -0.01], [0, r(-l * 0.45), -0.01], [0, r(l * 0.47), -0.01]]
    children = [
        renderer("Body", "body", [0, 0, 0], so["carSprite"], 3, so["materialCar"]),
        renderer("Glass", "glass", [0, r(l * 0.15), -0.005], None, 4),
        renderer("Lights", "lights", [0, r(l * 0.48), -0.005], None, 4),
    ]
    for k, s in enumerate(tuning):
        children.append(renderer("Tuning%d" % k, "tuning%d" % k, tuning_pos[k % 3], s, 5))
    children += [
        renderer("Shadow", "shadow", [0, 0, 0], so["carSprite"], 1),
        renderer("Damage", "damage", [0, 0, -0.02], None, 6),
        marker("CenterOfGravity", "cog", [0, 0, 0]),
        marker("Engine", "engine", [0, r(l * 0.35), 0], [
            {"type": "AudioSource", "loop": True, "volume": 0.6, "outputMixerGroup": "Sound"},
            {"type": "Engine", "audioSource": "engine"}]),
        marker("AxleFront", "axleFront", [0, r(front / 2), 0], [{"type": "Axle"}], [
            marker("TireLeft", "tfl", [r(-track / 2), 0, 0], [{"type": "Tire"}]),
            marker("TireRight", "tfr", [r(track / 2), 0, 0], [{"type": "Tire"}])]),
        marker("AxleRear", "axleRear", [0, r(-rear / 2), 0], [{"type": "Axle"}], [
            marker("TireLeft", "trl", [r(-track / 2), 0, 0], [{"type": "Tire"}]),
            marker("TireRight", "trr", [r(track / 2), 0, 0], [{"type": "Tire"}])]),
    ]
    rays = []
    for i, (sx, sy) in enumerate([(-1, 1), (1, 1), (-1, -1), (1, -1)]):
        rays.append("ray%d" % i)
        children.append(marker("Ray%d" % i, "ray%d" % i, [r(sx * w * 0.4), r(sy * l * 0.4), 0]))
    children += [
        marker("Driver", "driver", [r(-w * 0.2), r(l * 0.05), 0]),
        marker("Passengers", "passenger", [r(w * 0.2), r(l * 0.05), 0]),
        marker("door1", "door1", [r(-w / 2 - 0.3), r(l * 0.05), 0],
               [{"type": "BoxCollider", "isTrigger": True, "size": [0.6, 1.0, 0.6]}]),
        marker("door2", "door2", [r(w / 2 + 0.3), r(l * 0.05), 0],
               [{"type": "BoxCollider", "isTrigger": True, "size": [0.6, 1.0, 0.6]}]),
    ]
    windows = []
    for i in range(seats + 1):
        windows.append("window%d" % i)
        side = -1 if i == 0 else 1
        children.append(marker("Window%d" % i, "window%d" % i, [r(side * w * 0.45), r(l * 0.05 - 0.6 * max(0, i - 1)), 0],
                               active=False))
    children += [
        marker("PointSpawnLeft", "exitLeft", [r(-w / 2 - 0.6), r(l * 0.05), 0]),
        marker("PointSpawnRight", "exitRight", [r(w / 2 + 0.6), r(l * 0.05), 0]),
        marker("PointSpawnCenter", "exitCenter", [0, r(l / 2 + 0.8), 0]),
        renderer("DoorLeft", "doorLeft", [r(-w / 2), r(l * 0.05), -0.01], None, 7),
        renderer("DoorRight", "doorRight", [r(w / 2), r(l * 0.05), -0.01], None, 7),
        particles("Smoke", "smoke", [0, r(l * 0.35), -0.1], 10, False, 1.5, 0.6, "9E9E9EB3"),
        particles("Exhaust", "exhaust", [r(-w * 0.3), r(-l / 2 - 0.1), 0], 2, True, 0.6, 0.25, "BDBDBD80"),
        particles("Sparks", "sparks", [0, 0, -0.05], 10, False, 0.3, 0.1, "FFC107FF"),
        particles("Windshield", "windshield", [0, r(l * 0.2), -0.05], 30, False, 0.5, 0.1, "B3E5FCFF"),
        # The radio sounds muffled from outside until the local player sits in the car.
        marker("Radio", "radio", [0, 0, 0], [
            {"type": "AudioSource", "volume": 0.5, "outputMixerGroup": "Music"},
            {"type": "AudioLowPassFilter", "cutoffFrequency": 1200},
            {"type": "RadioController", "audioNoize": "Radio_Noise", "audioSource": "radio",
             "lowPassFilter": "radio", "carController": "root", "radioStations": RADIO_STATIONS}]),
    ]
    detail = ["body", "glass", "lights"] + ["tuning%d" % k for k in range(len(tuning))]
    controller = {
        "type": "CarController",
        "AxleFront": "axleFront", "AxleRear": "axleRear", "Engine": "engine",
        "raycastPoint": rays, "rayLevitationLayer": ["Build"],
        "shadowSprite": "shadow", "CenterOfGravity": "cog", "_rigidbody": "root",
        "driver": "driver", "passenger": "passenger", "maxPassengerCount": seats,
        "reverseDelay": 0.5, "forwardDelay": 0.5,
        "health": spec["health"], "maxHealth": spec["health"],
        "carDamage": "root", "carSO": name, "spriteDetailCar": detail, "audioSource": "root",
        "radioController": "radio", "destroyWindowSound": "Car_WindowBreak", "smokeParticleSystem": "smoke", "exhaust": "exhaust",
        "explosionPref": "CarExplosion", "sprayPref": "CarSpray",
        "window": windows, "pointSpawn": ["exitLeft", "exitRight", "exitCenter"],
        "getInCarSpriteChar": ["doorLeft", "doorRight"],
    }
    return {
        "name": name, "id": "root", "tag": "Car", "layer": "Car",
        "components": [
            {"type": "NetView"},
            {"type": "NetTransformView", "syncPosition": True, "syncRotation": True},
            {"type": "Rigidbody", "mass": spec["mass"], "drag": 0.1, "angularDrag": 0.05,
             "freezeRotationX": True, "freezeRotationZ": True},
            {"type": "BoxCollider", "size": [r(w * 0.9), r(l * 0.95), 0.3], "friction": 0.0},
            {"type": "AudioSource", "volume": 1.0, "outputMixerGroup": "Sound"},
            # The doors' state survives a trip through the pool.
            {"type": "Animator", "controller": "CarDoorAnim", "keepAnimatorStateOnDisable": True},
            {"type": "CarDamage", "originalDamageTexture": name + "_Damage", "destroyRenderer": "damage",
             "sparkPS": "sparks", "WindshieldEjectionPS": "windshield"},
            controller,
        ],
        "children": children,
    }


def effect(name, rate, color, lifetime):
    return {"name": name, "id": "root", "components": [{
        "type": "ParticleSystem", "playOnAwake": True, "loop": False, "duration": 0.5, "rateOverTime": rate,
        "startLifetime": lifetime, "startSize": 1.0, "startColor": color, "maxParticles": 100,
        "stopAction": 2}]}


def write(name, obj):
    path = os.path.join(ROOT, "content/templates", name + ".json")
    with open(path, "w") as f:
        json.dump(obj, f, indent=1, ensure_ascii=False)
        f.write("\n")


def damage_sprites(cars):
    # The damage picture of each car: its body's size, scratched dark grey.
    sprites = []
    with open(os.path.join(ROOT, "content/sprites/inventory.json")) as f:
        body = {s["name"]: s for s in json.load(f)["sprites"]}
    for name in cars:
        with open(os.path.join(ROOT, "content/data/cars", name + ".json")) as f:
            b = body[json.load(f)["fields"]["carSprite"]]
        sprites.append({"name": name + "_Damage", "width": b["width"], "height": b["height"], "color": "3E2723",
                        "shape": "rect", "border": 3, "borderColor": "000000", "pixelsPerUnit": b.get("pixelsPerUnit", PPU)})
    with open(os.path.join(ROOT, "content/sprites/cars.json"), "w") as f:
        f.write('{\n  "sprites": [\n')
        f.write(",\n".join("    " + json.dumps(s) for s in sprites))
        f.write("\n  ]\n}\n")


def main():
    with open(os.path.join(ROOT, "content/data/CarData.json")) as f:
        cars = json.load(f)["fields"]["Cars"]
    for name in cars:
        write(name, car_template(name, CARS[name]))
    damage_sprites(cars)
    write("CarExplosion", effect("CarExplosion", 80, "FF6F00FF", 1.0))
    write("CarSpray", effect("CarSpray", 60, "4FC3F7FF", 0.8))


if __name__ == "__main__":
    main()
