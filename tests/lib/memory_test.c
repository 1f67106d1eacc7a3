/* Memory through the caller's allocator: every call that finds no memory
 * says PELMOR_ERROR_OUT_OF_MEMORY, leaves its outputs empty and keeps
 * nothing, whichever allocation fails; every block the library takes it
 * gives back; and the calls' other errors are statuses too. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "pelmor.h"

/* Drives the library through an allocator pair that counts the blocks still out and can be told to
   fail from a chosen allocation on. Statuses checks the error codes with no allocation failing;
   then EveryFailure repeats one wrapped call, letting one more allocation through each time, until
   it succeeds. The wrappers take no arguments, so inputs and results pass through the g_
   variables. The order in main matters: CompressVqt's bytes are FromVqt's input, and g_bytes then
   points at the bitmap for ReadMemory. */
int g_failures;

/* Fails every allocation from the g_fail_at-th on (counting from 0); -1 never. */
static long g_fail_at = -1;
/* g_calls numbers the allocations of one trial and is set back before it; g_live runs through the
   whole program and has to end at 0. */
static long g_calls, g_live;

static void* Allocate(size_t size, void* user) {
    (void)user;
    /* The count moves only while a failure is set, as the && stops before it at -1. With g_fail_at
       2, allocations 0 and 1 succeed and 2, 3 and the rest get NULL. */
    if (g_fail_at >= 0 && g_calls++ >= g_fail_at) return NULL;
    void* p = malloc(size);
    /* Only a block really handed out is counted, so an injected failure leaves the balance alone. */
    if (p) ++g_live;
    return p;
}
static void Release(void* p, void* user) {
    (void)user;
    --g_live;
    free(p);
}

/* A 64 x 32 picture in 8-bit RGB with partial transparency. */
static unsigned char g_pixels[64 * 32 * 4];

typedef pelmor_status (*CALL)(void);

static pelmor_texture* g_texture;
static void* g_bytes;
static size_t g_size;
static pelmor_picture* g_picture;

static pelmor_status Compress(void) {
    pelmor_options o;
    pelmor_options_init(&o);
    o.mipmap = 1;
    o.quality = PELMOR_QUALITY_BEST;
    /* Stride 0 stands for rows without padding: 64 * 32 * 4 bytes is just the size of g_pixels. */
    pelmor_image image = {64, 32, PELMOR_FORMAT_RGBA8, g_pixels, 0, 0};
    pelmor_status s = pelmor_compress(&image, &o, &g_texture);
    if (s != PELMOR_OK) CHECK(g_texture == NULL, "a failed compress gave a texture");
    return s;
}
static pelmor_status CompressVqt(void) {
    pelmor_image image = {64, 32, PELMOR_FORMAT_RGBA8, g_pixels, 0, 0};
    /* NULL options are part of the test: the call has to succeed with them once no allocation
       fails. */
    pelmor_status s = pelmor_compress_vqt(&image, NULL, &g_bytes, &g_size);
    if (s != PELMOR_OK) CHECK(g_bytes == NULL && g_size == 0, "a failed compress gave bytes");
    return s;
}
static pelmor_status FromVqt(void) {
    /* Needs the bytes of a CompressVqt that succeeded, so it runs after it and before main gives
       them back. */
    pelmor_status s = pelmor_texture_from_vqt(g_bytes, g_size, &g_texture);
    if (s != PELMOR_OK) CHECK(g_texture == NULL, "a failed read gave a texture");
    return s;
}
static pelmor_status ReadMemory(void) {
    pelmor_status s = pelmor_read_memory(g_bytes, g_size, NULL, &g_picture);
    if (s != PELMOR_OK) CHECK(g_picture == NULL, "a failed read gave a picture");
    return s;
}

/* Runs call failing the first, second, ... allocation until it succeeds. */
/* kept: blocks the call's result holds after cleanup. */
static void EveryFailure(const char* name, CALL call, void (*cleanup)(void), long kept) {
    long failures = 0;
    for (long n = 0;; ++n) {
        g_calls = 0;
        g_fail_at = n;
        long live = g_live;
        pelmor_status s = call();
        /* Switched off before cleanup and the checks, so that only the call itself meets the
           failure. */
        g_fail_at = -1;
        if (s == PELMOR_OK) {
            cleanup();
            /* Measured against the count before this try. CompressVqt passes kept 1 for the byte
               block it leaves in g_bytes; the others must come back to where they began. */
            CHECK(g_live == live + kept, "%s: %ld blocks kept after its free", name, g_live - live);
            break;
        }
        CHECK(s == PELMOR_ERROR_OUT_OF_MEMORY, "%s with allocation %ld failing: %s", name, n,
              pelmor_status_text(s));
        CHECK(g_live == live, "%s with allocation %ld failing kept %ld blocks", name, n,
              g_live - live);
        ++failures;
        /* Bounds the loop for a call that goes on failing even when no allocation is refused. */
        if (n > 100000) {
            CHECK(0, "%s never succeeds", name);
            break;
        }
    }
    /* Success at n = 0 would mean that the call took no block through Allocate, and the loop above
       would have tested nothing. */
    CHECK(failures > 0, "%s took nothing from the allocator", name);
}

static void FreeTexture(void) {
    pelmor_texture_free(g_texture);
    /* Set back to NULL so that the next wrapper's check on failure does not see a freed texture. */
    g_texture = NULL;
}
/* Leaves the block in g_bytes for FromVqt; main frees it afterwards. */
static void KeepBytes(void) {}
static void FreePicture(void) {
    pelmor_picture_free(g_picture);
    g_picture = NULL;
}

/* A 16 x 16 24-bit bitmap file in memory. */
static unsigned char g_bitmap[54 + 16 * 16 * 3];
static void MakeBitmap(void) {
    /* The size field 0x36, 3 is 0x336 = 822 = 54 + 16 * 16 * 3. A row is 48 bytes, already a
       multiple of 4, so no padding is needed. */
    static const unsigned char head[54] = {'B', 'M', 0x36, 3,  0, 0, 0, 0,  0, 0, 54, 0, 0, 0,  40,
                                           0,   0,   0,    16, 0, 0, 0, 16, 0, 0, 0,  1, 0, 24, 0};
    memcpy(g_bitmap, head, sizeof head);
    for (size_t i = 54; i < sizeof g_bitmap; ++i) g_bitmap[i] = (unsigned char)(i * 37 >> 2);
}

static void Statuses(void) {
    pelmor_texture* t = (pelmor_texture*)&g_failures; /* set to NULL on failure */
    pelmor_image image = {64, 32, PELMOR_FORMAT_RGBA8, g_pixels, 0, 0};
    CHECK(pelmor_compress(NULL, NULL, &t) == PELMOR_ERROR_INVALID_ARGUMENT && !t, "no image");
    /* 48 is not a power of two; 1 is one, but gets its own status below. */
    image.width = 48;
    CHECK(pelmor_compress(&image, NULL, &t) == PELMOR_ERROR_SIDES, "48 wide");
    image.width = 1;
    CHECK(pelmor_compress(&image, NULL, &t) == PELMOR_ERROR_TOO_SMALL, "1 wide");
    image.width = 64;
    /* A row of 64 RGBA pixels needs 256 bytes, so rows 100 bytes apart would overlap. */
    image.stride = 100;
    CHECK(pelmor_compress(&image, NULL, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "short stride");
    image.stride = 0;
    pelmor_options o;
    pelmor_options_init(&o);
    o.struct_size = 8;
    CHECK(pelmor_compress(&image, &o, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "options too short");
    /* Starts from fresh options again, or the bad struct_size would hide what is tested next. */
    pelmor_options_init(&o);
    o.quality = (pelmor_quality)7;
    CHECK(pelmor_compress(&image, &o, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "quality 7");
    image.format = (pelmor_format)99;
    CHECK(pelmor_compress(&image, NULL, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "format 99");
    image.format = PELMOR_FORMAT_RGBA8;
    pelmor_options_init(&o);
    o.resize = PELMOR_RESIZE_NEAREST;
    image.width = 20000;
    CHECK(pelmor_compress(&image, &o, &t) == PELMOR_ERROR_TOO_LARGE, "20000 wide");
    /* Noise: its full-size level has more distinct blocks than codewords. */
    pelmor_image noise = {64, 32, PELMOR_FORMAT_RGB8, g_pixels, 0, 0};
    pelmor_options_init(&o);
    o.mipmap = 1;
    o.exact_levels = 6;
    CHECK(pelmor_compress(&noise, &o, &t) == PELMOR_ERROR_EXACT_LEVELS, "6 exact levels");
    o.exact_levels = 18;
    CHECK(pelmor_compress(&noise, &o, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "18 exact levels");
    /* Back to a count in range, so that the weight is the only thing wrong. -1 is a valid weight,
       which makes -2 the nearest bad one. */
    o.exact_levels = 2;
    o.level_weight = -2;
    CHECK(pelmor_compress(&noise, &o, &t) == PELMOR_ERROR_INVALID_ARGUMENT, "weight -2");

    pelmor_picture* p = NULL;
    CHECK(pelmor_read_file("/nonexistent/x.png", NULL, &p) == PELMOR_ERROR_CANNOT_OPEN, "no file");
    CHECK(pelmor_read_memory("hello", 5, NULL, &p) == PELMOR_ERROR_UNKNOWN_KIND, "hello");
    /* 40 bytes end inside the 54-byte header, but the leading BM is there: the kind is known and
       the content is not whole. */
    CHECK(pelmor_read_memory(g_bitmap, 40, NULL, &p) == PELMOR_ERROR_DAMAGED, "cut bitmap");
    CHECK(pelmor_texture_from_vqt("0tqv", 4, &t) == PELMOR_ERROR_NOT_A_TEXTURE, "a magic alone");
    pelmor_vqt_info info;
    CHECK(pelmor_describe_vqt(NULL, 0, &info) == PELMOR_ERROR_NOT_A_TEXTURE && info.bytes == 0,
          "nothing");
    CHECK(strcmp(pelmor_status_text((pelmor_status)12345), "unknown status") == 0, "text");
    CHECK(strcmp(pelmor_version(), PELMOR_VERSION) == 0, "version %s", pelmor_version());
    CHECK(pelmor_set_allocator(Allocate, NULL, NULL) == PELMOR_ERROR_INVALID_ARGUMENT, "half");

    /* A texture that is read knows no figures and has no transparency. */
    pelmor_image opaque = {16, 16, PELMOR_FORMAT_RGB8, g_pixels, 0, 0};
    void* bytes = NULL;
    size_t size = 0;
    CHECK(pelmor_compress_vqt(&opaque, NULL, &bytes, &size) == PELMOR_OK, "compress");
    CHECK(pelmor_texture_from_vqt(bytes, size, &t) == PELMOR_OK, "read back");
    pelmor_figures f;
    CHECK(pelmor_texture_figures(t, 0, &f) == PELMOR_ERROR_NO_FIGURES, "figures of a file");
    pelmor_level level;
    /* Compressed without mipmaps, the texture has level 0 alone. */
    CHECK(pelmor_texture_level(t, 1, &level) == PELMOR_ERROR_NO_LEVEL, "level 1");
    CHECK(pelmor_texture_level(t, 0, &level) == PELMOR_OK && level.width == 16, "level 0");
    pelmor_texture_free(t);
    pelmor_free(bytes);
}

int main(void) {
    for (size_t i = 0; i < sizeof g_pixels; ++i)
        g_pixels[i] = (unsigned char)(i * 2654435761u >> 13);
    /* Byte 3 of each pixel is its alpha: pixels 0, 5, 10 and so on become transparent, the rest
       opaque. */
    for (size_t i = 3; i < sizeof g_pixels; i += 4) g_pixels[i] = (i / 4) % 5 ? 255 : 0;
    MakeBitmap();
    /* Comes before the first call that could allocate, so that g_live sees each block both taken
       and given back. */
    CHECK(pelmor_set_allocator(Allocate, Release, NULL) == PELMOR_OK, "allocator");
    Statuses();

    EveryFailure("pelmor_compress", Compress, FreeTexture, 0);
    EveryFailure("pelmor_compress_vqt", CompressVqt, KeepBytes, 1);
    EveryFailure("pelmor_texture_from_vqt", FromVqt, FreeTexture, 0);
    /* Must come before g_bytes is pointed at the static bitmap, which is not the library's to
       free. */
    pelmor_free(g_bytes);
    g_bytes = g_bitmap;
    g_size = sizeof g_bitmap;
    EveryFailure("pelmor_read_memory", ReadMemory, FreePicture, 0);
    CHECK(g_live == 0, "%ld blocks never given back", g_live);

    if (g_failures) return 1;
    printf("every allocation that fails is a status\n");
    return 0;
}
