#!/usr/bin/env python3
"""Writes the button animations of resources/images (vector animation JSON, 100 x 100,
30 frames a second). The frames that screens address:

  favorite_white, favorite_dark   0 outline heart, 0-33 filling, 33 filled, 33-end emptying,
                                  end outline again
  listDownload, listDownloadDarkMode, stageDownload
                                  0 arrow, 0-14 arrow drops into a ring, 14 downloading
                                  (ring with a stop square), 14-end check drawn, end downloaded
  notification_bell               0 bell outline (off), 0-70 rings and fills, 70 filled (on),
                                  70-end empties, end outline (off)
  more                            three dots; 0-end a wave through them, end at rest

Run from the repository root: python3 tools/animations/generate.py
"""
import json
import os

WHITE = [1, 1, 1, 1]
DARK = [0.2, 0.2, 0.22, 1]
GREEN = [0.31, 0.71, 0.2, 1]


def static(v):
    return {"a": 0, "k": v}


def keys(frames, end):
    """frames: list of (t, value[, hold]); linear between keys."""
    out = []
    for i, f in enumerate(frames):
        t, v = f[0], f[1]
        k = {"t": t, "s": v if isinstance(v, list) else [v]}
        if i + 1 < len(frames):
            nv = frames[i + 1][1]
            k["e"] = nv if isinstance(nv, list) else [nv]
            if len(f) > 2 and f[2]:
                k["h"] = 1
            else:
                n = len(k["s"])
                k["i"] = {"x": [1] * n, "y": [1] * n}
                k["o"] = {"x": [0] * n, "y": [0] * n}
        else:
            k["e"], k["h"] = k["s"], 1  # the last value holds to the end
        out.append(k)
    out.append({"t": end})
    return {"a": 1, "k": out}


def tr(p=(0, 0), s=100, r=0, o=100):
    return {"ty": "tr", "p": p if isinstance(p, dict) else static(list(p)), "a": static([0, 0]),
            "s": s if isinstance(s, dict) else static([s, s]),
            "r": r if isinstance(r, dict) else static(r),
            "o": o if isinstance(o, dict) else static(o)}


def fill(c):
    return {"ty": "fl", "c": static(c), "o": static(100), "r": 1}


def stroke(c, w):
    return {"ty": "st", "c": static(c), "o": static(100), "w": static(w), "lc": 2, "lj": 2,
            "ml": 4}


def path(vertices, closed=True):
    v = [list(p[0]) for p in vertices]
    i = [list(p[1]) for p in vertices]
    o = [list(p[2]) for p in vertices]
    return {"ty": "sh", "ks": static({"c": closed, "v": v, "i": i, "o": o})}


def group(name, items, transform=None):
    return {"ty": "gr", "nm": name, "it": items + [transform or tr()]}


def layer(index, name, shapes, end, opacity=None, rotation=None, scale=None, anchor=(0, 0)):
    ks = {"o": opacity or static(100), "r": rotation or static(0),
          "p": static([50 + anchor[0], 50 + anchor[1], 0]),
          "a": static([anchor[0], anchor[1], 0]), "s": scale or static([100, 100, 100])}
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": ks, "ao": 0,
            "shapes": shapes, "ip": 0, "op": end, "st": 0, "bm": 0}


def animation(name, end, layers):
    return {"v": "5.5.2", "fr": 30, "ip": 0, "op": end, "w": 100, "h": 100, "nm": name,
            "ddd": 0, "assets": [], "layers": layers}


HEART = [((0, 32), (10, -8), (-10, -8)), ((-32, -6), (0, 12), (0, -13)),
         ((-16, -28), (-10, 0), (9, 0)), ((0, -16), (-2, -8), (2, -8)),
         ((16, -28), (-9, 0), (10, 0)), ((32, -6), (0, -13), (0, 12))]


def favorite(name, colour):
    end = 60
    outline = group("outline", [path(HEART), stroke(colour, 5)])
    filled = group("filled", [path(HEART), fill(colour)],
                   tr(s=keys([(0, [0, 0]), (24, [115, 115]), (33, [100, 100], True),
                              (40, [100, 100]), (end - 4, [0, 0])], end),
                      o=keys([(0, 0), (2, 100), (end - 6, 100), (end - 4, 0)], end)))
    return animation(name, end, [layer(1, "fill", [filled], end), layer(2, "outline", [outline],
                                                                         end)])


def download(name, colour):
    end = 40
    arrow = group("arrow", [
        path([((0, -24), (0, 0), (0, 0)), ((0, 14), (0, 0), (0, 0))], False),
        path([((-13, 2), (0, 0), (0, 0)), ((0, 15), (0, 0), (0, 0)), ((13, 2), (0, 0), (0, 0))],
             False),
        stroke(colour, 7)],
        tr(p={"a": 1, "k": keys([(0, [0, 0]), (14, [0, 30])], end)["k"]},
           o=keys([(0, 100), (12, 0), (14, 0, True)], end)))
    ring = group("ring", [{"ty": "el", "d": 1, "s": static([76, 76]), "p": static([0, 0])},
                          stroke(colour, 5)],
                 tr(o=keys([(0, 0), (10, 100), (14, 100, True)], end)))
    stop = group("stop", [{"ty": "rc", "d": 1, "s": static([20, 20]), "p": static([0, 0]),
                           "r": static(3)}, fill(colour)],
                 tr(o=keys([(0, 0, True), (12, 0), (14, 100), (20, 100), (24, 0)], end)))
    check = group("check", [
        path([((-17, 1), (0, 0), (0, 0)), ((-5, 13), (0, 0), (0, 0)), ((18, -12), (0, 0), (0, 0))],
             False),
        {"ty": "tm", "s": static(0), "e": keys([(0, 0, True), (22, 0), (end - 2, 100)], end),
         "o": static(0), "m": 1},
        stroke(colour, 7)],
        tr(o=keys([(0, 0, True), (22, 100)], end)))
    return animation(name, end, [layer(1, "arrow", [arrow], end), layer(2, "ring", [ring], end),
                                 layer(3, "stop", [stop], end), layer(4, "check", [check], end)])


BELL = [((0, -30), (-14, 0), (14, 0)), ((20, -8), (0, -12), (0, 10)), ((28, 16), (-6, -4), (0, 0)),
        ((-28, 16), (0, 0), (6, -4)), ((-20, -8), (0, 10), (0, -12))]


def bell():
    end = 100
    outline = group("outline", [path(BELL), stroke(WHITE, 5)])
    clapper = group("clapper", [{"ty": "el", "d": 1, "s": static([14, 14]), "p": static([0, 24])},
                                fill(WHITE)])
    filled = group("filled", [path(BELL), fill(WHITE)],
                   tr(o=keys([(0, 0), (40, 100), (70, 100, True), (75, 100), (end - 1, 0)], end)))
    swing = keys([(0, 0), (10, 18), (20, -16), (30, 12), (40, -8), (50, 4), (60, 0), (70, 0, True)],
                 end)
    return animation("notification_bell", end, [
        layer(1, "bell", [filled, outline, clapper], end, rotation=swing, anchor=(0, -30))])


def more():
    end = 20
    layers = []
    for n, x in enumerate((-24, 0, 24)):
        start = n * 4
        size = keys([(0, [100, 100], True), (start, [100, 100]), (start + 5, [140, 140]),
                     (start + 10, [100, 100]), (end - 1, [100, 100])], end)
        dot = group("dot", [{"ty": "el", "d": 1, "s": static([12, 12]), "p": static([0, 0])},
                            fill(WHITE)], tr(p=(x, 0), s=size))
        layers.append(layer(n + 1, "dot%d" % n, [dot], end))
    return animation("more", end, layers)


def main():
    out = os.path.join("resources", "images")
    files = {
        "favorite_white": favorite("favorite_white", WHITE),
        "favorite_dark": favorite("favorite_dark", DARK),
        "listDownload": download("listDownload", DARK),
        "listDownloadDarkMode": download("listDownloadDarkMode", WHITE),
        "stageDownload": download("stageDownload", WHITE),
        "notification_bell": bell(),
        "more": more(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(data, f, separators=(",", ":"))
            f.write("\n")


if __name__ == "__main__":
    main()
