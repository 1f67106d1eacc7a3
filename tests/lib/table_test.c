/* The library against the converter, case by case: for each picture and
 * each row of options, pelmor-convert's texture and the library's are the
 * same bytes (read from the path, from memory, and from the caller's own
 * pixels in other layouts), the converter's --info and figures are the
 * library's description and figures, a texture read back is what the
 * converter writes of it, and its decoded pixels are the converter's
 * bitmap's. Written in C against pelmor.h alone, as a caller would.
 *
 *   test_lib_table PELMOR_CONVERT ART_DIR WORK_DIR */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "pelmor.h"

/* Compares the library with the converter program by running both on the same input and comparing
   bytes. CheckCase is the centre: it turns a ROW into command words and into pelmor_options, has
   the converter write conv.vqt in the work directory, and compares that with what the library
   compresses. Deep cases go on to figures, reading back, decoding, the caller's own pixels and
   reading from memory. The checks share g_work and its fixed file names, so cases run one after
   another, and conv.vqt has to stay as written until CheckTextureFile is done with it. */
static const char* g_convert;
static const char* g_work;
int g_failures;

/* A whole file in a malloc block that the holder frees with free. data is NULL when the file could
   not be opened, and size leaves out the NUL that ReadWhole adds. */
typedef struct BYTES {
    unsigned char* data;
    size_t size;
} BYTES;

static BYTES ReadWhole(const char* path) {
    BYTES b = {NULL, 0};
    FILE* f = fopen(path, "rb");
    if (!f) return b;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* Ended by a NUL, for the converter's lines. */
    b.data = malloc(n > 0 ? (size_t)n + 1 : 1);
    /* The size is what was really read, so the NUL goes right behind the last byte even if fewer
       came than ftell said. */
    b.size = fread(b.data, 1, (size_t)n, f);
    b.data[b.size] = 0;
    fclose(f);
    return b;
}

static void WriteWhole(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    /* fclose is checked too, since buffered bytes may reach the disk only there. A failure ends
       the program instead of being counted, as later steps need the file. */
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
}

/* Runs the converter with args; its standard output into *out when given. */
static int Convert(const char* args, BYTES* out) {
    char cmd[2048];
    char out_path[512];
    /* One name for all runs: the next Convert overwrites it, so the output is taken into memory
       before returning. */
    snprintf(out_path, sizeof out_path, "%s/stdout.txt", g_work);
    snprintf(cmd, sizeof cmd, "'%s' %s >'%s' 2>/dev/null", g_convert, args, out_path);
    /* Returns what system gives, 0 when the command succeeded. Standard error is thrown away, so a
       failure shows only in this value or in output that is absent. */
    int status = system(cmd);
    if (out) *out = ReadWhole(out_path);
    return status;
}

/* Low byte first whatever the host's order: 0x8001 becomes 01 80. */
static void Le16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static void Le32(unsigned char* p, unsigned v) {
    Le16(p, v & 0xFFFF);
    Le16(p + 2, v >> 16);
}

/* A bitmap of bits 16 (no masks: RGB 1555 as the file says) or 24, with a
 * pattern that gives every codeword work. */
static void MakeBitmap(const char* path, unsigned w, unsigned h, unsigned bits, unsigned seed) {
    /* Rounds the row up to a multiple of 4, as bitmaps require: 5 pixels of 24 bits are 15 bytes
       and take 16, while 100 pixels are 300 and stay so. */
    unsigned row = ((w * bits / 8) + 3) & ~3u;
    size_t size = 54 + (size_t)row * h;
    /* Zeroed, because the header fields not set below must be 0, among them the compression at
       offset 30, and so must any row padding. */
    unsigned char* b = calloc(size, 1);
    b[0] = 'B';
    b[1] = 'M';
    Le32(b + 2, (unsigned)size);
    Le32(b + 10, 54);
    Le32(b + 14, 40);
    Le32(b + 18, w);
    /* A positive height means that the bottom row comes first in the file. */
    Le32(b + 22, h);
    Le16(b + 26, 1);
    Le16(b + 28, bits);
    Le32(b + 34, (unsigned)(size - 54));
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            /* Unsigned products wrap, which scatters the bits. Red and green are slopes across and
               down the picture with this noise added, up to 31 and 15; blue is a pattern of x ^ y.
               The seed changes the picture, and the same arguments give the same file. */
            unsigned v = (x * 2654435761u ^ y * 40503u ^ seed * 97u) >> 7;
            unsigned r = (x * 255 / w + (v & 31)) & 255, g = (y * 255 / h + (v >> 5 & 15)) & 255,
                     bl = ((x ^ y) * 9 + seed) & 255;
            unsigned char* p = b + 54 + (size_t)y * row + x * (bits / 8);
            if (bits == 24) {
                p[0] = (unsigned char)bl;
                p[1] = (unsigned char)g;
                p[2] = (unsigned char)r;
            } else {
                /* The top bit is clear where x + y is a multiple of 7, so both of its values
                   occur. With it set, r 200, g 100, b 50 become 25, 12 and 6 and pack to 0xE586. */
                Le16(p, ((x + y) % 7 ? 0x8000u : 0) | (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3);
            }
        }
    }
    WriteWhole(path, b, size);
    free(b);
}

/* One row of options: the converter's words and the library's fields. */
typedef struct ROW {
    /* These words and the fields below say the same thing twice and are kept in step by hand. A
       field left out of a row is 0 and is still copied into the options, so 0 has to mean what the
       converter does without the word. */
    const char* args;
    pelmor_quality quality;
    int mipmap;
    pelmor_mip_filter filter;
    int wrap;
    pelmor_resize resize;
    unsigned resize_width, resize_height;
    pelmor_form16 form16;
    unsigned threads;
    int given_level; /* level 1 given by the picture level.bmp */
    /* -1 is the converter's "equal"; other values are the number it is given. */
    int level_weight;
    unsigned exact_levels;
} ROW;

#define Q_DEFAULT PELMOR_QUALITY_DEFAULT
#define Q_BEST PELMOR_QUALITY_BEST
#define Q_MAX PELMOR_QUALITY_MAX
/* main picks rows by index: 4 and 7 for the deep checks of the art, 12 for the 16-bit bitmap, and
   4 again for the given level. Add new rows at the end, or change those numbers too. */
static const ROW ROWS[] = {
    {.args = "--quality default", .quality = Q_DEFAULT},
    {.args = "--quality best", .quality = Q_BEST},
    {.args = "--quality max", .quality = Q_MAX},
    {.args = "-m --quality default", .quality = Q_DEFAULT, .mipmap = 1},
    {.args = "-m --quality best", .quality = Q_BEST, .mipmap = 1},
    {.args = "-m --quality max", .quality = Q_MAX, .mipmap = 1},
    {.args = "-m --mip-filter linear", .mipmap = 1, .filter = PELMOR_MIP_FILTER_LINEAR},
    {.args = "-m --mip-filter cubic --wrap --quality best",
     .quality = Q_BEST,
     .mipmap = 1,
     .filter = PELMOR_MIP_FILTER_CUBIC,
     .wrap = 1},
    {.args = "-m --mip-filter kaiser --quality best",
     .quality = Q_BEST,
     .mipmap = 1,
     .filter = PELMOR_MIP_FILTER_KAISER},
    {.args = "-m --level-weight equal --exact-levels 2 --quality max",
     .quality = Q_MAX,
     .mipmap = 1,
     .level_weight = -1,
     .exact_levels = 2},
    {.args = "-m --level-weight 3", .mipmap = 1, .level_weight = 3},
    {.args = "-m --threads 1 --quality best", .quality = Q_BEST, .mipmap = 1, .threads = 1},
    {.args = "--threads 3 --quality max", .quality = Q_MAX, .threads = 3},
    {.args = "--resize 16x8 -m",
     .mipmap = 1,
     .resize = PELMOR_RESIZE_EXACT,
     .resize_width = 16,
     .resize_height = 8},
    {.args = "--format 565", .form16 = PELMOR_FORM16_RGB565},
    {.args = "--format 1555 -m --quality best",
     .quality = Q_BEST,
     .mipmap = 1,
     .form16 = PELMOR_FORM16_RGB1555},
};

/* Rows for pictures of other sides than a texture's. */
static const ROW RESIZE_ROWS[] = {
    {.args = "--resize nearest", .resize = PELMOR_RESIZE_NEAREST},
    {.args = "--resize up -m --quality best",
     .quality = Q_BEST,
     .mipmap = 1,
     .resize = PELMOR_RESIZE_UP},
    {.args = "--resize down -m --mip-filter linear",
     .mipmap = 1,
     .filter = PELMOR_MIP_FILTER_LINEAR,
     .resize = PELMOR_RESIZE_DOWN},
    {.args = "--resize 64x32 --quality max",
     .quality = Q_MAX,
     .resize = PELMOR_RESIZE_EXACT,
     .resize_width = 64,
     .resize_height = 32},
};

static void OptionsOf(const ROW* row, pelmor_options* o) {
    /* Comes first because it also sets what a row has no field for, such as struct_size and the
       given levels. */
    pelmor_options_init(o);
    o->quality = row->quality;
    o->mipmap = row->mipmap;
    o->mip_filter = row->filter;
    o->wrap = row->wrap;
    o->resize = row->resize;
    o->resize_width = row->resize_width;
    o->resize_height = row->resize_height;
    o->form16 = row->form16;
    o->threads = row->threads;
    o->level_weight = row->level_weight;
    o->exact_levels = row->exact_levels;
}

static int SameBytes(const void* a, size_t na, const BYTES* b) {
    /* A converter file that is absent has NULL data and counts as different, so it becomes a
       failed check. The sizes are compared before memcmp reads either side. */
    return b->data && na == b->size && memcmp(a, b->data, na) == 0;
}

/* Reads "name":[a,b,...] of a JSON line into up to 17 texts. */
static int JsonList(const char* json, const char* name, char items[17][16]) {
    char key[64];
    snprintf(key, sizeof key, "\"%s\":[", name);
    const char* p = json ? strstr(json, key) : NULL;
    if (!p) return -1;
    p += strlen(key);
    int n = 0;
    while (*p && *p != ']' && n < 17) {
        int k = 0;
        while (*p && *p != ',' && *p != ']' && k < 15) items[n][k++] = *p++;
        items[n++][k] = 0;
        if (*p == ',') ++p;
    }
    return n;
}

static long long JsonNumber(const char* json, const char* name) {
    char key[64];
    /* The opening quote is part of the key, so "bytes" does not match inside "extra_bytes" nor
       "levels" inside "chain_levels". An absent name gives -1. */
    snprintf(key, sizeof key, "\"%s\":", name);
    const char* p = json ? strstr(json, key) : NULL;
    return p ? atoll(p + strlen(key)) : -1;
}

static void PsnrText(double psnr, char* text) {
    /* JSON has no infinity, and a level reproduced without error has an infinite PSNR, so the
       expected text is null. Otherwise two decimals are compared, not the full double. */
    if (!isfinite(psnr)) {
        strcpy(text, "null");
    } else {
        snprintf(text, 16, "%.2f", psnr);
    }
}

/* The converter's figures (--json --stats) are the library's. */
static void CheckFigures(const char* name, const ROW* row, const char* picture,
                         const pelmor_texture* texture) {
    char args[1024];
    BYTES out;
    /* Writes stats.vqt and not conv.vqt, which CheckTextureFile still reads after this. The words
       come from the row alone, so a level given by file would not be included here. */
    snprintf(args, sizeof args, "--json --stats %s -o '%s/stats.vqt' '%s'", row->args, g_work,
             picture);
    Convert(args, &out);
    char items[17][16];
    int n = JsonList((const char*)out.data, "psnr", items);
    pelmor_texture_desc desc;
    pelmor_texture_describe(texture, &desc);
    /* The converter's status is not looked at: a run without output makes n -1, which fails here
       and keeps the loop below from running. */
    CHECK(n == (int)desc.levels, "%s %s: %d PSNR figures for %u levels", name, row->args, n,
          (unsigned)desc.levels);
    for (int k = 0; k < n && k < (int)desc.levels; ++k) {
        pelmor_figures f;
        char text[16];
        CHECK(pelmor_texture_figures(texture, (uint32_t)k, &f) == PELMOR_OK, "figures");
        PsnrText(f.psnr, text);
        CHECK(strcmp(text, items[k]) == 0, "%s %s: level %d PSNR %s, converter %s", name, row->args,
              k, text, items[k]);
    }
    free(out.data);
}

/* Reading back, describing and decoding the converter's texture. */
static void CheckTextureFile(const char* name, const BYTES* vqt) {
    char path[512], args[1200];
    snprintf(path, sizeof path, "%s/conv.vqt", g_work);

    /* What the converter writes of a texture it reads. */
    BYTES again;
    snprintf(args, sizeof args, "-q -t vqt -o '%s/again.vqt' '%s'", g_work, path);
    CHECK(Convert(args, NULL) == 0, "%s: converting the texture again", name);
    snprintf(args, sizeof args, "%s/again.vqt", g_work);
    again = ReadWhole(args);
    pelmor_texture* texture = NULL;
    CHECK(pelmor_texture_from_vqt(vqt->data, vqt->size, &texture) == PELMOR_OK, "%s: read", name);
    size_t size = 0;
    /* The bytes are not freed here; they are used only while the texture is alive. */
    const void* bytes = pelmor_texture_vqt(texture, &size);
    CHECK(SameBytes(bytes, size, &again), "%s: the texture read back is not the converter's", name);
    free(again.data);

    /* --info's description. */
    BYTES info;
    snprintf(args, sizeof args, "--info --json '%s'", path);
    Convert(args, &info);
    pelmor_vqt_info d;
    CHECK(pelmor_describe_vqt(vqt->data, vqt->size, &d) == PELMOR_OK, "%s: describe", name);
    const char* json = (const char*)info.data;
    CHECK(JsonNumber(json, "levels") == d.levels && JsonNumber(json, "width") == d.width &&
              JsonNumber(json, "codewords_used") == d.codewords_used &&
              JsonNumber(json, "maps_in_file") == d.maps_in_file &&
              JsonNumber(json, "extra_bytes") == (long long)d.extra_bytes &&
              JsonNumber(json, "bytes") == (long long)d.bytes,
          "%s: --info says %s", name, json ? json : "nothing");
    free(info.data);

    /* The converter's 24-bit bitmap of level 0, bottom-up BGR rows padded to 4 bytes. */
    snprintf(args, sizeof args, "-q -t bmp -o '%s/decoded.bmp' '%s'", g_work, path);
    CHECK(Convert(args, NULL) == 0, "%s: decoding", name);
    snprintf(args, sizeof args, "%s/decoded.bmp", g_work);
    BYTES bmp = ReadWhole(args);
    pelmor_texture_desc desc;
    pelmor_texture_describe(texture, &desc);
    /* The same rounding as in a bitmap, so both buffers have equal row lengths and one offset
       serves both. */
    size_t row = ((size_t)desc.width * 3 + 3) & ~(size_t)3;
    unsigned char* pixels = malloc(row * desc.height);
    /* The final 1 asks for the bottom row first, the order of the bitmap file, so that y means the
       same row in both. */
    CHECK(pelmor_texture_decode(texture, 0, PELMOR_FORMAT_RGB8, pixels, (ptrdiff_t)row, 1) ==
              PELMOR_OK,
          "%s: decode", name);
    /* Also guards the loops: with a file absent or of another length, same is 0 and no pixel of it
       is read. */
    int same = bmp.size == 54 + row * desc.height;
    for (size_t y = 0; same && y < desc.height; ++y) {
        for (size_t x = 0; same && x < desc.width; ++x) {
            const unsigned char* a = pixels + y * row + 3 * x;
            const unsigned char* b = bmp.data + 54 + y * row + 3 * x;
            /* The library's bytes are R, G, B and the bitmap's B, G, R, so 0 and 2 are compared
               crosswise. */
            same = a[0] == b[2] && a[1] == b[1] && a[2] == b[0];
        }
    }
    CHECK(same, "%s: decoded pixels differ from the converter's bitmap", name);
    free(pixels);
    free(bmp.data);
    pelmor_texture_free(texture);
}

/* The picture given again as the caller's pixels: 8-bit RGBA top-down in
 * padded rows, RGB bottom-up with a negative stride. A 24-bit picture
 * comes to the same document, so to the same texture. */
static void CheckOwnPixels(const char* name, const ROW* row, const pelmor_picture* picture,
                           const BYTES* expected) {
    pelmor_picture_desc pd;
    pelmor_picture_describe(picture, &pd);
    /* Other formats return without a check, since copying them to 8-bit RGB need not lead to the
       same texture. */
    if (pd.format != PELMOR_FORMAT_BGRX8) return;
    pelmor_options o;
    OptionsOf(row, &o);
    for (int layout = 0; layout < 2; ++layout) {
        pelmor_format format = layout == 0 ? PELMOR_FORMAT_RGBA8 : PELMOR_FORMAT_RGB8;
        size_t bpp = layout == 0 ? 4 : 3;
        /* 12 bytes more than the pixels need: a row of 32 RGBA pixels is 128 bytes and its stride
           140. The padding is not filled in, so pixels taken from it would probably change the
           result. */
        ptrdiff_t stride = (ptrdiff_t)(pd.width * bpp + 12);
        unsigned char* buffer = malloc((size_t)stride * pd.height);
        pelmor_image image = {pd.width, pd.height, format, buffer, stride, 0};
        if (layout == 0) {
            CHECK(pelmor_picture_pixels(picture, format, buffer, stride, 0) == PELMOR_OK, "pixels");
        } else {
            /* Bottom row first in memory, the rows above it at lower addresses. */
            unsigned char* last = buffer + (size_t)stride * (pd.height - 1);
            CHECK(pelmor_picture_pixels(picture, format, last, -stride, 1) == PELMOR_OK, "pixels");
            /* The image must repeat the pointer, stride and direction the pixels were written
               with, or the library would see the picture upside down or read outside the buffer. */
            image.pixels = last;
            image.stride = -stride;
            image.bottom_up = 1;
        }
        void* bytes = NULL;
        size_t size = 0;
        CHECK(pelmor_compress_vqt(&image, &o, &bytes, &size) == PELMOR_OK, "compress own pixels");
        CHECK(SameBytes(bytes, size, expected), "%s %s: own pixels (layout %d) differ", name,
              row->args, layout);
        /* The texture's bytes came from the library and go back to it; buffer came from malloc and
           goes to free. */
        pelmor_free(bytes);
        free(buffer);
    }
}

/* With deep set, the slower checks follow as well. They take their options from the row alone and
   know nothing of a given level, so a row with given_level has to be run with deep 0. */
static void CheckCase(const char* name, const char* picture_path, const ROW* row, int deep) {
    char args[1200], level_arg[600] = "";
    pelmor_options o;
    OptionsOf(row, &o);
    pelmor_picture* level = NULL;
    pelmor_given_level given;
    if (row->given_level) {
        snprintf(level_arg, sizeof level_arg, "--level 1='%s/level.bmp'", g_work);
        snprintf(args, sizeof args, "%s/level.bmp", g_work);
        CHECK(pelmor_read_file(args, NULL, &level) == PELMOR_OK, "read level");
        given.level = 1;
        pelmor_picture_image(level, &given.image);
        /* o keeps a pointer to given, which describes pixels of level, so both have to last until
           the final call that uses o. That is why level is freed only at the end. */
        o.given_levels = &given;
        o.given_level_count = 1;
    }
    snprintf(args, sizeof args, "-q %s %s -o '%s/conv.vqt' '%s'", row->args, level_arg, g_work,
             picture_path);
    CHECK(Convert(args, NULL) == 0, "%s %s: the converter failed", name, row->args);
    snprintf(args, sizeof args, "%s/conv.vqt", g_work);
    BYTES expected = ReadWhole(args);

    pelmor_picture* picture = NULL;
    /* The options go to the reader as well as the compressor, since the form of a 16-bit bitmap
       matters when it is read. */
    pelmor_status status = pelmor_read_file(picture_path, &o, &picture);
    CHECK(status == PELMOR_OK, "%s: read: %s", name, pelmor_status_text(status));
    /* Without a picture there is nothing to compress, and the failed read is already counted. */
    if (status == PELMOR_OK) {
        pelmor_image image;
        pelmor_picture_image(picture, &image);
        pelmor_texture* texture = NULL;
        status = pelmor_compress(&image, &o, &texture);
        CHECK(status == PELMOR_OK, "%s %s: compress: %s", name, row->args,
              pelmor_status_text(status));
        size_t size = 0;
        const void* bytes = pelmor_texture_vqt(texture, &size);
        CHECK(SameBytes(bytes, size, &expected), "%s %s: %zu bytes, the converter's %zu differ",
              name, row->args, size, expected.size);
        if (deep) {
            CheckFigures(name, row, picture_path, texture);
            CheckTextureFile(name, &expected);
            CheckOwnPixels(name, row, picture, &expected);
            /* From memory, as from the path. */
            BYTES file = ReadWhole(picture_path);
            pelmor_picture* from_memory = NULL;
            CHECK(pelmor_read_memory(file.data, file.size, &o, &from_memory) == PELMOR_OK,
                  "%s: read from memory", name);
            void* again = NULL;
            size_t again_size = 0;
            pelmor_picture_image(from_memory, &image);
            /* Uses pelmor_compress_vqt where the case began with pelmor_compress, so the two ways
               to the bytes are held to the same result. */
            CHECK(pelmor_compress_vqt(&image, &o, &again, &again_size) == PELMOR_OK, "compress");
            CHECK(SameBytes(again, again_size, &expected), "%s: from memory differs", name);
            pelmor_free(again);
            pelmor_picture_free(from_memory);
            /* The file's bytes outlive the picture that was read from them. */
            free(file.data);
        }
        pelmor_texture_free(texture);
    }
    pelmor_picture_free(picture);
    /* level is NULL in each case without a given level, so this relies on pelmor_picture_free
       accepting NULL. */
    pelmor_picture_free(level);
    free(expected.data);
}

/* A mipmapped texture whose flags name no chain: the reader takes level 0
 * alone, and so do the library and --info. */
static void CheckFlagsWithoutChain(const char* art) {
    char args[1200];
    snprintf(args, sizeof args, "-q -m -o '%s/chain.vqt' '%s/brick.bmp'", g_work, art);
    CHECK(Convert(args, NULL) == 0, "chain");
    snprintf(args, sizeof args, "%s/chain.vqt", g_work);
    BYTES vqt = ReadWhole(args);
    /* Changes only the four bytes of flags at offset 12. The maps of the whole chain stay in the
       file, now beyond what the flags announce. */
    Le32(vqt.data + 12, 0x8001);
    snprintf(args, sizeof args, "%s/conv.vqt", g_work);
    /* Written under the name conv.vqt because CheckTextureFile hands that path to the converter. */
    WriteWhole(args, vqt.data, vqt.size);
    CheckTextureFile("flags 0x8001", &vqt);
    pelmor_vqt_info d;
    pelmor_describe_vqt(vqt.data, vqt.size, &d);
    /* One level is read although the maps of the full chain are counted, and the bytes left over
       show up as extra_bytes. */
    CHECK(d.levels == 1 && d.maps_in_file == d.chain_levels && d.extra_bytes > 0,
          "flags 0x8001: %u levels, %u maps", (unsigned)d.levels, (unsigned)d.maps_in_file);
    free(vqt.data);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: test_lib_table PELMOR_CONVERT ART_DIR WORK_DIR\n");
        return 2;
    }
    g_convert = argv[1];
    const char* art = argv[2];
    g_work = argv[3];
    char path[600];
    snprintf(path, sizeof path, "%s/level.bmp", g_work);
    /* Made before the cases, as the one with a given level has both sides read it. Its 16 x 16 is
       half of sky.png's 32 x 32. */
    MakeBitmap(path, 16, 16, 24, 5);

    const char* held[] = {"brick.bmp", "sky.png", "ui/brick.png", "ui/button.png"};
    const size_t rows = sizeof ROWS / sizeof ROWS[0];
    for (size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", art, held[i]);
        for (size_t r = 0; r < rows; ++r) CheckCase(held[i], path, &ROWS[r], r == 4 || r == 7);
    }
    /* A 16-bit bitmap without masks, in every form it may be read as. */
    snprintf(path, sizeof path, "%s/form16.bmp", g_work);
    MakeBitmap(path, 64, 32, 16, 1);
    /* Row 12 alone goes deep here, the one with three threads and the highest quality. */
    for (size_t r = 0; r < rows; ++r) CheckCase("form16.bmp", path, &ROWS[r], r == 12);
    /* A level made by hand (sky.png is 32 x 32, its level 1 16 x 16). */
    ROW given = ROWS[4];
    given.given_level = 1;
    snprintf(path, sizeof path, "%s/sky.png", art);
    CheckCase("sky.png given level", path, &given, 0);
    /* Sides of no texture, resized. */
    snprintf(path, sizeof path, "%s/odd.bmp", g_work);
    /* Neither 100 nor 45 is a power of two, so only rows that resize can be used, and ROWS is left
       out. */
    MakeBitmap(path, 100, 45, 24, 3);
    for (size_t r = 0; r < sizeof RESIZE_ROWS / sizeof RESIZE_ROWS[0]; ++r)
        CheckCase("odd.bmp", path, &RESIZE_ROWS[r], r == 1);
    CheckFlagsWithoutChain(art);

    /* Failed checks give 1; wrong usage and a file that cannot be written give 2. */
    if (g_failures) {
        fprintf(stderr, "%d failures\n", g_failures);
        return 1;
    }
    printf("the library's bytes are the converter's in every case\n");
    return 0;
}
