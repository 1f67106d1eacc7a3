"""The pelmor module against the converter and as a caller meets it.

PELMOR_CONVERT names the converter whose bytes the module must make;
PELMOR_ART the folder of held pictures.
"""
import json
import os
import struct
import subprocess
import threading

import numpy as np
import pytest

import pelmor

CONVERT = os.environ["PELMOR_CONVERT"]
ART = os.environ["PELMOR_ART"]
PICTURES = ["brick.bmp", "sky.png", "ui/brick.png", "ui/button.png"]


def bmp16(path, width, height, words):
    """A plain 16-bit BMP (no masks) of bottom-up rows of words."""
    data = np.asarray(words, dtype="<u2")[::-1].tobytes()
    head = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    path.write_bytes(head + info + data)


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """The held pictures, and a 16-bit one with detail and no transparency."""
    folder = tmp_path_factory.mktemp("art")
    paths = {name: os.path.join(ART, name) for name in PICTURES}
    y, x = np.mgrid[0:32, 0:64]
    words = 0x8000 | ((x // 2) & 31) << 10 | ((x + y) & 31) << 5 | ((x * y >> 3) & 31)
    bmp16(folder / "plain16.bmp", 64, 32, words)
    paths["plain16.bmp"] = str(folder / "plain16.bmp")
    return paths


def converted(tmp_path, picture, *options):
    out = tmp_path / "out.vqt"
    subprocess.run([CONVERT, "-q", *options, "-o", str(out), picture], check=True)
    return out.read_bytes()


QUALITIES = ["default", "best", "max"]


@pytest.mark.parametrize("quality", QUALITIES)
@pytest.mark.parametrize("mipmap", [False, True])
@pytest.mark.parametrize("name", PICTURES + ["plain16.bmp"])
def test_textures_are_the_converters_bytes(tmp_path, pictures, name, quality, mipmap):
    path = pictures[name]
    expected = converted(tmp_path, path, "--quality", quality, *(["-m"] if mipmap else []))
    from_path = pelmor.read(path)
    with open(path, "rb") as f:
        from_memory = pelmor.read(f.read())
    for picture in (from_path, from_memory):
        texture = pelmor.compress(picture, quality=quality, mipmap=mipmap)
        assert texture.to_bytes() == expected
    # A 24-bit picture's pixels, given as an array, are the same picture.
    if from_path.format == "bgrx8":
        rgb = np.asarray(from_path)
        assert pelmor.compress(rgb, quality=quality, mipmap=mipmap).to_bytes() == expected


@pytest.mark.parametrize(
    "options, kwargs",
    [
        (["--mip-filter", "linear"], {"mip_filter": "linear"}),
        (["--mip-filter", "cubic", "--wrap"], {"mip_filter": "cubic", "wrap": True}),
        (["--mip-filter", "kaiser"], {"mip_filter": "kaiser"}),
        (
            ["--level-weight", "equal", "--exact-levels", "2"],
            {"level_weight": "equal", "exact_levels": 2},
        ),
        (["--level-weight", "2"], {"level_weight": 2}),
        (["--resize", "16x8"], {"resize": (16, 8)}),
        (["-f", "565"], {}),
    ],
)
@pytest.mark.parametrize("name", ["ui/button.png", "plain16.bmp"])
def test_chain_and_reading_options_are_the_converters(tmp_path, pictures, name, options, kwargs):
    expected = converted(tmp_path, pictures[name], "-m", *options)
    form16 = "565" if "-f" in options else "auto"
    picture = pelmor.read(pictures[name], form16=form16, resize=kwargs.get("resize"))
    assert pelmor.compress(picture, mipmap=True, **kwargs).to_bytes() == expected


def test_arrays_in_any_layout_give_one_texture(pictures):
    rgb = np.asarray(pelmor.read(pictures["sky.png"]))
    expected = pelmor.compress(rgb).to_bytes()
    rgba = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])
    wide = np.zeros((rgb.shape[0], rgb.shape[1] + 7, 3), np.uint8)
    wide[:, 3 : 3 + rgb.shape[1]] = rgb
    flipped_back = np.ascontiguousarray(rgb[::-1])[::-1]
    planar = np.asfortranarray(rgb)
    for layout in (rgba, wide[:, 3 : 3 + rgb.shape[1]], flipped_back, planar):
        assert pelmor.compress(layout).to_bytes() == expected


def test_views_are_the_texture_and_outlive_it(pictures):
    texture = pelmor.compress(pelmor.read(pictures["brick.bmp"]), quality="best", mipmap=True)
    codebook, levels = texture.codebook, texture.levels
    pixels = [texture.decode(n) for n in range(len(levels))]
    assert codebook.shape == (256, 2, 2) and codebook.dtype == np.uint16
    assert [lv.shape for lv in levels] == [(32 >> n, 32 >> n) for n in range(6)]
    assert not codebook.flags.writeable and not levels[0].flags.writeable
    # Lent, not copied: two looks see the same memory.
    assert np.shares_memory(codebook, texture.codebook)
    del texture
    for n, index in enumerate(levels):
        # Each block is its codeword's four texels, widened as the engine widens.
        texels = codebook[index]
        rgb565 = texels.transpose(0, 2, 1, 3).reshape(index.shape[0] * 2, index.shape[1] * 2)
        rgb565 = rgb565[: pixels[n].shape[0], : pixels[n].shape[1]]
        r, g, b = rgb565 >> 11, (rgb565 >> 5) & 63, rgb565 & 31
        widened = np.dstack([r * 255 // 31, g * 255 // 63, b * 255 // 31]).astype(np.uint8)
        assert np.array_equal(widened, pixels[n])


def test_bytes_read_back_describe_and_decode_as_the_converter_does(tmp_path, pictures):
    made = pelmor.compress(pelmor.read(pictures["brick.bmp"]), mipmap=True)
    data = made.to_bytes()
    vqt = tmp_path / "t.vqt"
    vqt.write_bytes(data)
    info = json.loads(subprocess.run([CONVERT, "--info", "--json", str(vqt)], check=True,
                                     capture_output=True, text=True).stdout)
    described = pelmor.describe(data)
    assert described["status"] == 0
    assert described["magic"].decode() == info["magic"]
    for key, theirs in [("width", "width"), ("height", "height"), ("flags", "flags"),
                        ("levels", "levels"), ("chain_levels", "mip_chain_levels"),
                        ("maps_in_file", "maps_in_file"), ("codewords_used", "codewords_used"),
                        ("bytes", "bytes"), ("extra_bytes", "extra_bytes")]:
        assert described[key] == info[theirs], key
    loaded = pelmor.load(data)
    assert loaded.to_bytes() == data and loaded.psnr is None
    decoded = pelmor.decode(data)
    assert [d.shape for d in decoded] == [(64 >> n, 64 >> n, 3) for n in range(6)]
    bmp = tmp_path / "t.bmp"
    subprocess.run([CONVERT, "-q", "-o", str(bmp), str(vqt)], check=True)
    assert np.array_equal(np.asarray(pelmor.read(str(bmp))), decoded[0])


def test_transparency_and_its_figures(tmp_path, pictures):
    picture = pelmor.read(pictures["ui/button.png"])
    assert picture.format == "rgb1555" and picture.soft_alpha > 0
    rgba = np.asarray(picture)
    assert rgba.shape[2] == 4 and set(np.unique(rgba[..., 3])) <= {0, 255}
    texture = pelmor.compress(picture, quality="best")
    assert texture.transparent
    decoded = texture.decode()
    shown = np.repeat(np.repeat(texture.levels[0] != 0, 2, 0), 2, 1)
    assert np.array_equal(decoded[..., 3] == 255, shown)
    figures = texture.figures[0]
    assert figures["transparency"] and figures["seen_psnr"] >= figures["psnr"]
    stats = json.loads(subprocess.run([CONVERT, "--json", "--quality", "best", "-o",
                                       str(tmp_path / "b.vqt"), pictures["ui/button.png"]],
                                      check=True, capture_output=True, text=True).stdout)
    assert texture.psnr[0] == pytest.approx(stats["psnr"][0], abs=0.005)


# 64 x 64 pixels of noise: more distinct blocks than a texture has codewords.
NOISE = np.random.default_rng(5).integers(0, 256, (64, 64, 3), dtype=np.uint8)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: pelmor.compress(np.zeros((4, 6, 3), np.uint8)), pelmor.Error, "powers of two"),
        (lambda: pelmor.compress(np.zeros((1, 1, 3), np.uint8)), pelmor.Error, None),
        (lambda: pelmor.compress(np.zeros((4, 4, 3), np.float32)), TypeError, "uint8"),
        (lambda: pelmor.compress(np.zeros((4, 4), np.uint8)), ValueError, "shape"),
        (lambda: pelmor.compress(np.zeros((4, 4, 3), np.uint8), quality="good"), ValueError, "quality"),
        (lambda: pelmor.compress("brick.bmp"), TypeError, None),
        (
            lambda: pelmor.compress(np.zeros((4, 4, 3), np.uint8), level_weight="all"),
            ValueError,
            "level_weight",
        ),
        (
            lambda: pelmor.compress(NOISE, mipmap=True, exact_levels=5),
            pelmor.Error,
            "exact mip levels",
        ),
        (lambda: pelmor.read(b"BM" + bytes(20)), pelmor.Error, None),
        (lambda: pelmor.read(b"not a picture"), pelmor.Error, "not a kind"),
        (lambda: pelmor.read("/nonexistent/picture.png"), pelmor.Error, None),
        (lambda: pelmor.load(b"0tqv" + bytes(3)), pelmor.Error, None),
        (lambda: pelmor.decode(b""), pelmor.Error, None),
    ],
)
def test_bad_input_is_an_exception_with_its_text(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if error is pelmor.Error:
        assert caught.value.status != 0 and str(caught.value)
    if text:
        assert text in str(caught.value)


def test_a_texture_file_is_not_a_picture(pictures):
    data = pelmor.compress(pelmor.read(pictures["sky.png"])).to_bytes()
    with pytest.raises(pelmor.Error) as caught:
        pelmor.read(data)
    assert "texture" in str(caught.value)


def test_threads_compress_side_by_side_into_the_same_bytes(pictures):
    sources = [pelmor.read(pictures[name]) for name in PICTURES]
    expected = [pelmor.compress(s, quality="best", mipmap=True, threads=1).to_bytes() for s in sources]
    results = {}

    def work(n):
        results[n] = [pelmor.compress(s, quality="best", mipmap=True).to_bytes() for s in sources]

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results[n] == expected for n in range(4))
