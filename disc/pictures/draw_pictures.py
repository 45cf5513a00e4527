#!/usr/bin/env python3
"""Draws the sample disc's pictures (PNG, 8-bit RGBA) from the rules below; run it again after changing one.

The pictures are plain patterns made here, so every texture on the disc comes from this file.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(png)


def flat(r, g, b, a=255):
    return lambda x, y: (r, g, b, a)


def clamp(v):
    return max(0, min(255, int(v)))


def floor_tiles(x, y):
    # Terracotta and cream squares, four to a side, with darker grout.
    if x % 16 == 0 or y % 16 == 0:
        return (90, 60, 45, 255)
    return (200, 90, 50, 255) if (x // 16 + y // 16) % 2 == 0 else (235, 220, 185, 255)


def wall_tiles(x, y):
    # Pale green tiles in courses, each course offset by half a tile.
    shift = 8 if (y // 16) % 2 else 0
    if y % 16 == 0 or (x + shift) % 16 == 0:
        return (170, 185, 170, 255)
    return (200, 225, 205, 255)


def counter_wood(x, y):
    grain = math.sin(x * 0.35 + math.sin(y * 0.15) * 2.0) * 18
    return (clamp(150 + grain), clamp(95 + grain * 0.7), clamp(50 + grain * 0.4), 255)


def loading_picture(x, y):
    # A warm band from top to bottom with a lighter stripe through the middle.
    t = y / 127.0
    stripe = 40 if 56 <= y < 72 else 0
    return (clamp(220 - 80 * t + stripe), clamp(120 - 50 * t + stripe), clamp(40 + 20 * t + stripe), 255)


def loading_bar(x, y):
    # The load bar: a pale band, brightest along its middle, with moving stripes when its material scrolls.
    edge = abs((y + 0.5) / 8.0 * 2.0 - 1.0)
    stripe = 30 if (x // 8) % 2 == 0 else 0
    return (clamp(250 - 40 * edge), clamp(225 - 60 * edge - stripe), clamp(150 - 60 * edge - stripe), 255)


def radial(size, power, hard=0.0):
    def pixel(x, y):
        cx = (x + 0.5) / size * 2.0 - 1.0
        cy = (y + 0.5) / size * 2.0 - 1.0
        d = min(1.0, math.hypot(cx, cy))
        v = 0.0 if d >= 1.0 else (1.0 - max(0.0, d - hard) / (1.0 - hard)) ** power
        return (255, 255, 255, clamp(255 * v))
    return pixel


def glow(x, y):
    cy = abs((y + 0.5) / 32.0 * 2.0 - 1.0)
    cx = abs((x + 0.5) / 128.0 * 2.0 - 1.0)
    return (255, 240, 200, clamp(255 * max(0.0, 1.0 - cy) * max(0.0, 1.0 - cx ** 4)))


write_png("white.png", 8, 8, flat(255, 255, 255))
write_png("black.png", 8, 8, flat(0, 0, 0))
write_png("flat_bump.png", 8, 8, flat(128, 128, 255))
write_png("kitchen/floor.png", 64, 64, floor_tiles)
write_png("kitchen/wall.png", 64, 64, wall_tiles)
write_png("kitchen/counter.png", 64, 64, counter_wood)
write_png("loading/mainmenualpha.png", 256, 128, loading_picture)
write_png("loading/text_glow.png", 128, 32, glow)
write_png("loading/bar.png", 64, 8, loading_bar)
write_png("lights/spot.png", 32, 32, radial(32, 1.0, 0.6))
write_png("lights/falloff.png", 32, 32, radial(32, 2.0))
write_png("lights/fake_spot.png", 32, 32, radial(32, 1.0, 0.3))


def badge(r, g, b):
    # A round button in its colour with a light rim, on a clear ground.
    def pixel(x, y):
        d = math.hypot((x + 0.5) / 16.0 - 1.0, (y + 0.5) / 16.0 - 1.0)
        if d > 1.0:
            return (0, 0, 0, 0)
        if d > 0.8:
            return (240, 240, 240, 255)
        return (r, g, b, 255)
    return pixel


# The controller-button pictures that movie text shows in place of their characters.
for name, colour in (("A_Button", (60, 120, 220)), ("B_Button", (220, 60, 60)), ("C_Button", (200, 200, 200)),
                     ("Z_Button", (120, 120, 120)), ("1_Button", (90, 90, 90)), ("2_Button", (90, 90, 90)),
                     ("Plus_Button", (60, 60, 60)), ("Minus_Button", (60, 60, 60)),
                     ("Control_Pad", (40, 40, 40)), ("Control_Stick", (160, 160, 160))):
    write_png("buttons/%s.png" % name, 32, 32, badge(*colour))


def menu_frame(x, y):
    # A rounded light border on a clear middle: the corners are the picture's quarters and the middle
    # texels stretch along the edges.
    cx = abs((x + 0.5) / 32.0 - 1.0)
    cy = abs((y + 0.5) / 32.0 - 1.0)
    d = math.hypot(max(0.0, cx - 0.5), max(0.0, cy - 0.5)) * 2.0
    edge = max(cx, cy) if (cx < 0.5 or cy < 0.5) else 0.5 + d / 2.0
    if edge > 0.97:
        return (0, 0, 0, 0)
    if edge > 0.85:
        return (200, 210, 235, 255)
    return (0, 0, 0, 0)


def up_arrow(x, y):
    # A white triangle pointing up.
    half = (y + 0.5) / 32.0 * 14.0
    return (255, 255, 255, 255) if abs(x + 0.5 - 16.0) <= half and y >= 2 and y < 30 else (0, 0, 0, 0)


# The engine menus' frame and arrow.
write_png("menu/menu_frame.png", 64, 64, menu_frame)
write_png("menu/hud_up_arrow.png", 32, 32, up_arrow)


def title_screen(x, y):
    # The front end's title picture: a pale plate with a darker rim on a deep red cloth checked in
    # lighter squares.
    cx = (x + 0.5) / 64.0 - 1.0
    cy = (y + 0.5) / 64.0 - 1.0
    d = math.hypot(cx, cy)
    if d < 0.55:
        return (245, 238, 222, 255)
    if d < 0.65:
        return (200, 185, 160, 255)
    check = 30 if (x // 16 + y // 16) % 2 == 0 else 0
    return (clamp(150 + check), clamp(30 + check), clamp(35 + check), 255)


# The start menu's title picture.
write_png("menu/title_screen.png", 128, 128, title_screen)


# The dialogs' panel is slate grey with a pale rim: the dialogs draw it in white (their buttons in
# blue) and write white and light grey text on it, which needs a dark ground to read.
PANEL = (70, 76, 92, 255)
PANEL_RIM = (170, 178, 196, 255)


def tilebox_corner(x, y):
    # The top-left corner of the dialogs' panel: a quarter disc, its centre at the tile's bottom-right,
    # with the rim along its arc; the other corners are this one mirrored.
    d = math.hypot(16.0 - (x + 0.5), 16.0 - (y + 0.5))
    if d > 15.5:
        return (0, 0, 0, 0)
    return PANEL_RIM if d > 14.0 else PANEL


def tilebox_top(x, y):
    # The top edge, its rim along the top; mirrored into the bottom edge.
    return PANEL_RIM if y < 2 else PANEL


def tilebox_left(x, y):
    # The left edge, its rim along the left; mirrored into the right edge.
    return PANEL_RIM if x < 2 else PANEL


def menu_cursor(x, y):
    # The menu cursor: a white ring with a dark rim.
    d = math.hypot(x + 0.5 - 16.0, y + 0.5 - 16.0)
    if 9.0 <= d <= 13.0:
        return (255, 255, 255, 255)
    if 8.0 <= d <= 14.0:
        return (40, 40, 40, 255)
    return (0, 0, 0, 0)


# The dialogs' panel tiles (a corner, the top and left edges and the centre) and the menu cursor.
write_png("ui/tilebox_corner.png", 16, 16, tilebox_corner)
write_png("ui/tilebox_top.png", 16, 16, tilebox_top)
write_png("ui/tilebox_left.png", 16, 16, tilebox_left)
write_png("ui/tilebox_middle.png", 8, 8, flat(*PANEL))
write_png("ui/reticle_menu.png", 32, 32, menu_cursor)


def glow_ray(x, y):
    # A ray of a script sprite's petals, standing on its base: narrow, brightest at the base and along its
    # middle, fading to its tip.
    across = abs((x + 0.5) / 16.0 * 2.0 - 1.0)
    along = (y + 0.5) / 64.0
    return (255, 250, 220, clamp(255 * along * max(0.0, 1.0 - across * across)))


# What every script sprite of a level record caches besides its picture: the glow behind its text, a ray
# of its petals, and the dimmer a sprite without a picture shows.
write_png("ui/text_glow.png", 32, 32, radial(32, 1.5))
write_png("ui/radial_glow_ray.png", 16, 64, glow_ray)
write_png("ui/screen_dim.png", 8, 8, flat(0, 0, 0, 128))

# The looks of the carrot pieces as they cook: raw, cooked brown and burnt.
write_png("food/carrot_raw.png", 8, 8, flat(240, 120, 20))
write_png("food/carrot_cooked.png", 8, 8, flat(140, 70, 20))
write_png("food/carrot_burnt.png", 8, 8, flat(40, 25, 15))


# Letters for the pictures below, five columns by seven rows, '#' set.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
}


def text_covers(text, u, v):
    # Whether the point (u, v) of a box from 0 to 1 each way falls on a set cell of the text's glyphs,
    # laid out one column apart and stretched over the box.
    columns = len(text) * 6 - 1
    col = int(u * columns)
    row = int(v * 7)
    if not (0 <= col < columns and 0 <= row < 7) or col % 6 == 5:
        return False
    return GLYPHS[text[col // 6]][row][col % 6] == "#"


def title_text(x, y):
    # The front end's title: the game's name in cream on a clear ground, with a dark outline.
    def on(px, py):
        return text_covers("SIZZLEBROOK", (px - 8) / 240.0, (py - 14) / 36.0)
    if on(x, y):
        return (250, 236, 200, 255)
    if any(on(x + dx, y + dy) for dx in (-2, 0, 2) for dy in (-2, 0, 2)):
        return (90, 30, 20, 255)
    return (0, 0, 0, 0)


def title_glow(x, y):
    # The warm glow behind the title, strongest along its middle.
    cx = abs((x + 0.5) / 128.0 - 1.0)
    cy = abs((y + 0.5) / 32.0 - 1.0)
    return (255, 200, 120, clamp(200 * max(0.0, 1.0 - cx ** 3) * max(0.0, 1.0 - cy ** 2)))


def title_shadow(x, y):
    # The soft shadow under the title.
    d = math.hypot((x + 0.5) / 128.0 - 1.0, ((y + 0.5) / 32.0 - 1.0) * 0.5)
    return (0, 0, 0, clamp(160 * max(0.0, 1.0 - d) ** 1.5))


# The start menu's title, its glow and its shadow, named after its title picture.
write_png("menu/title_screen_title.png", 256, 64, title_text)
write_png("menu/title_screen_glow.png", 256, 64, title_glow)
write_png("menu/title_screen_shadow.png", 256, 64, title_shadow)


# The button sheet of the disc-error texts: each token's rectangle in texels (s0, t0, s1, t1, from the
# ROM font's table; the mirrored tokens share their pictures), its shape, colour and label.
BUTTON_SHEET = (
    ((226, 50, 253, 73), "up", (200, 200, 200), ""),
    ((228, 81, 253, 107), "right", (200, 200, 200), ""),
    ((0, 57, 37.5, 93.5), "round", (60, 120, 220), "A"),
    ((38, 57, 72.5, 98.5), "square", (220, 60, 60), "B"),
    ((91, 38, 118.5, 65.5), "round", (90, 90, 90), "1"),
    ((119, 38, 146.5, 65.5), "round", (90, 90, 90), "2"),
    ((72, 38, 90, 56), "round", (60, 60, 60), "+"),
    ((51, 38, 70.5, 56.5), "round", (60, 60, 60), "-"),
    ((147, 38, 185.5, 65.5), "round", (200, 200, 200), "C"),
    ((73, 66, 110.5, 101.5), "square", (120, 120, 120), "Z"),
    ((149, 66, 186.5, 103.5), "round", (170, 60, 170), "A"),
    ((111, 66, 148.5, 103.5), "round", (200, 150, 40), "B"),
    ((187, 38, 224.5, 75.5), "round", (60, 160, 200), "X"),
    ((187, 76, 224.5, 113.5), "round", (60, 170, 90), "Y"),
    ((81, 107, 131.5, 124.5), "square", (110, 110, 110), "L"),
    ((133, 107, 183.5, 124.5), "square", (110, 110, 110), "R"),
    ((0, 95, 38.5, 122.5), "square", (80, 80, 80), "ZL"),
    ((39, 99, 77.5, 126.5), "square", (80, 80, 80), "ZR"),
    ((0, 0, 37.5, 37.5), "round", (40, 170, 110), "A"),
    ((38, 5, 65.5, 32.5), "round", (210, 50, 50), "B"),
    ((66, 0, 89.5, 37.5), "round", (180, 180, 180), "X"),
    ((90, 0, 124.5, 23.5), "round", (180, 180, 180), "Y"),
    ((0, 38, 50.5, 55.5), "square", (110, 60, 180), "Z"),
    ((125, 4, 177.5, 37.5), "square", (150, 150, 150), "L"),
    ((178, 4, 230.5, 37.5), "square", (150, 150, 150), "R"),
)


def button_sheet(x, y):
    px = x + 0.5
    py = y + 0.5
    for (s0, t0, s1, t1), shape, colour, label in BUTTON_SHEET:
        if not (s0 <= px < s1 and t0 <= py < t1):
            continue
        u = (px - s0) / (s1 - s0)
        v = (py - t0) / (t1 - t0)
        if shape == "up":
            inside = abs(u - 0.5) <= v * 0.5
        elif shape == "right":
            inside = abs(v - 0.5) <= (1.0 - u) * 0.5
        elif shape == "round":
            inside = math.hypot(u - 0.5, v - 0.5) <= 0.5
        else:
            inside = 0.04 <= u <= 0.96 and 0.04 <= v <= 0.96
        if not inside:
            return (0, 0, 0, 0)
        if label and text_covers(label, (u - 0.25) / 0.5, (v - 0.22) / 0.56):
            return (255, 255, 255, 255)
        return colour + (255,)
    return (0, 0, 0, 0)


write_png("buttons/controller_buttons.png", 256, 128, button_sheet)
