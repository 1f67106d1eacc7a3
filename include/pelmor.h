/*
 * libpelmor: the Pelmor texture engine as a C library.
 *
 * Pictures become VQ textures: a codebook of 256 entries of 2 x 2 RGB565
 * texels and one byte a 2 x 2 block, optionally with the whole mip chain
 * sharing the codebook, saved as .vqt bytes. The library reads every kind
 * of picture pelmor-convert reads (BMP, PNG, JPEG, WebP, GIF, TGA), and for
 * the same picture and options makes the same bytes as the converter.
 *
 * The contract, for every function below unless it says otherwise:
 * - Errors: each returns a pelmor_status; pelmor_status_text() gives its
 *   text. The library prints nothing, asks nothing, never exits or aborts,
 *   and no C++ exception leaves it. Memory running out is
 *   PELMOR_ERROR_OUT_OF_MEMORY, never a crash. On failure every output is
 *   left as "nothing": an object pointer set to NULL, a byte pointer to
 *   NULL and its size to 0, a caller's buffer possibly partly written.
 * - Ownership: an object or block the library returns is the caller's, to
 *   be given back by the one free function named beside it (NULL is
 *   accepted and does nothing). Pointers the library lends (views into an
 *   object) live as long as the object and are never freed by the caller.
 *   The library keeps no pointer to the caller's memory after a call.
 * - Threads: every function is reentrant. Calls on distinct objects may run
 *   on any number of threads at once and give the same bytes as run one at a
 *   time; an object may be read (the const functions) from many threads at
 *   once, but not freed while another thread uses it. The only process-wide
 *   state is the allocator (pelmor_set_allocator), set before any other
 *   call.
 * - Untrusted input: the functions marked "safe for untrusted input" take
 *   any bytes (a damaged, truncated or hostile file): they check sizes
 *   before they allocate, read nothing outside what they are given, and
 *   answer with a status.
 *
 * The header is C99 and C++ compatible. Link with -lpelmor (pkg-config
 * --cflags --libs pelmor, or CMake's find_package(Pelmor) and
 * Pelmor::pelmor).
 */
#ifndef PELMOR_H
#define PELMOR_H

#include <stddef.h>
#include <stdint.h>

#include "pelmor_version.h" /* PELMOR_VERSION, PELMOR_VERSION_MAJOR, ..., PELMOR_ABI_VERSION */

#if defined(PELMOR_BUILDING_LIBRARY) && defined(__GNUC__)
#define PELMOR_API __attribute__((visibility("default")))
#else
#define PELMOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Versions and statuses                                               */

/* The version of the library linked, as PELMOR_VERSION spells it ("1.0.0.1"),
 * which may be newer than the header's. Static storage: never freed. */
PELMOR_API const char* pelmor_version(void);

typedef enum pelmor_status {
    PELMOR_OK = 0,
    PELMOR_ERROR_INVALID_ARGUMENT = 1, /* a NULL where an object is needed, a value out of range */
    PELMOR_ERROR_OUT_OF_MEMORY = 2,
    PELMOR_ERROR_SIDES = 3,         /* sides not powers of two from 1 to 1024 (nor resized) */
    PELMOR_ERROR_TOO_SMALL = 4,     /* a side below 2: a texture is cut into 2 x 2 blocks */
    PELMOR_ERROR_CANNOT_OPEN = 5,   /* the path cannot be opened or read */
    PELMOR_ERROR_UNKNOWN_KIND = 6,  /* bytes of no kind the library reads */
    PELMOR_ERROR_DAMAGED = 7,       /* a picture file the readers refuse: cut short, bad header */
    PELMOR_ERROR_NOT_A_PICTURE = 8, /* a texture file where a picture is asked for */
    PELMOR_ERROR_NOT_A_TEXTURE = 9, /* bytes that are no texture file the reader takes */
    PELMOR_ERROR_NO_LEVEL = 10,     /* a level the texture does not have */
    PELMOR_ERROR_NO_FIGURES = 11,   /* the texture keeps no figures (read from .vqt bytes, or
                                       made with figures off) */
    PELMOR_ERROR_GIVEN_LEVEL = 12,  /* a given mip level of the wrong sides or level number */
    PELMOR_ERROR_TOO_LARGE = 13,    /* a picture too large to resize, or a texture past 8192 */
    PELMOR_ERROR_EXACT_LEVELS =
        14,                    /* exact levels whose blocks need more codewords than there are */
    PELMOR_ERROR_INTERNAL = 99 /* a failure the library did not expect: please report it */
} pelmor_status;

/* A short English text for a status ("out of memory"); "unknown status" for
 * any other value. Static storage: never freed. */
PELMOR_API const char* pelmor_status_text(pelmor_status status);

/* ------------------------------------------------------------------ */
/* Memory                                                              */

typedef void* (*pelmor_alloc_fn)(size_t size, void* user);
typedef void (*pelmor_free_fn)(void* block, void* user);

/* Every object and block the library returns, and the objects' storage,
 * come from alloc and go back through free; alloc returning NULL is
 * PELMOR_ERROR_OUT_OF_MEMORY for the call that asked. Both NULL: malloc and
 * free (the default). The engine's working memory inside a call comes from
 * the C++ runtime; its failure is PELMOR_ERROR_OUT_OF_MEMORY too.
 * Not thread-safe: call it before any other function, while no object
 * exists. PELMOR_ERROR_INVALID_ARGUMENT when only one of the two is given. */
PELMOR_API pelmor_status pelmor_set_allocator(pelmor_alloc_fn alloc, pelmor_free_fn free_fn,
                                              void* user);

/* Gives back a block the library returned (.vqt bytes). */
PELMOR_API void pelmor_free(void* block);

/* ------------------------------------------------------------------ */
/* Pixels                                                              */

typedef enum pelmor_format {
    /* 4 bytes a pixel: red, green, blue, alpha. A picture with any alpha
     * below 255 is compressed as RGB 1555 (opaque where alpha >= 128), as
     * every reader takes it; else as 24-bit RGB. */
    PELMOR_FORMAT_RGBA8 = 1,
    /* 3 bytes a pixel: red, green, blue. */
    PELMOR_FORMAT_RGB8 = 2,
    /* The three forms the engine holds pictures in, as the readers make
     * them: compressing one of these gives the converter's bytes exactly.
     * 16-bit words in the machine's byte order. */
    PELMOR_FORMAT_RGB565 = 3,  /* red bits 11-15, green 5-10, blue 0-4 */
    PELMOR_FORMAT_RGB1555 = 4, /* bit 15 opaque, red 10-14, green 5-9, blue 0-4 */
    PELMOR_FORMAT_BGRX8 = 5    /* 4 bytes: blue, green, red, one ignored (24-bit pictures) */
} pelmor_format;

/* Pixels in the caller's memory. stride: bytes from the start of one row
 * in memory to the next (0: width x the pixel's bytes; negative strides are
 * allowed). bottom_up: nonzero when the first row in memory is the picture's
 * bottom row (as BMP files hold them); 0 for top-down. */
typedef struct pelmor_image {
    uint32_t width;
    uint32_t height;
    pelmor_format format;
    const void* pixels;
    ptrdiff_t stride;
    int bottom_up;
} pelmor_image;

/* ------------------------------------------------------------------ */
/* Options                                                             */

typedef enum pelmor_quality {
    PELMOR_QUALITY_DEFAULT = 0, /* the default design alone: fastest */
    PELMOR_QUALITY_BEST = 1,    /* then refined: about 1 dB better, some ten times slower */
    PELMOR_QUALITY_MAX = 2      /* then codewords moved to where the error is: slower still */
} pelmor_quality;

typedef enum pelmor_mip_filter {
    PELMOR_MIP_FILTER_BOX = 0,    /* the 2 x 2 mean of each level above (the default) */
    PELMOR_MIP_FILTER_LINEAR = 1, /* the mean in linear light */
    PELMOR_MIP_FILTER_CUBIC = 2,  /* a windowed cubic in linear light: sharper */
    PELMOR_MIP_FILTER_KAISER = 3  /* a Kaiser-windowed sinc in linear light: sharper still */
} pelmor_mip_filter;

/* How a picture whose sides are not a texture's is fitted (the converter's
 * --resize); PELMOR_RESIZE_NONE refuses it with PELMOR_ERROR_SIDES. */
typedef enum pelmor_resize {
    PELMOR_RESIZE_NONE = 0,
    PELMOR_RESIZE_NEAREST = 1, /* each side to the nearest power of two, at most 1024 */
    PELMOR_RESIZE_UP = 2,      /* the next larger */
    PELMOR_RESIZE_DOWN = 3,    /* the next smaller */
    PELMOR_RESIZE_EXACT = 4    /* to resize_width x resize_height, sides of a texture */
} pelmor_resize;

/* How a 16-bit BMP's pixels are read (the converter's --format). */
typedef enum pelmor_form16 {
    PELMOR_FORM16_AUTO = 0, /* as its masks say; with none, RGB 1555 (plain) or 565 (bit fields) */
    PELMOR_FORM16_RGB565 = 1,
    PELMOR_FORM16_RGB1555 = 2
} pelmor_form16;

/* A picture standing in for one level of the mip chain (the converter's
 * --level K=FILE): level 1 or deeper, of exactly that level's sides. */
typedef struct pelmor_given_level {
    uint32_t level;
    pelmor_image image;
} pelmor_given_level;

/* Options of a compression and of a read. Always begin with
 * pelmor_options_init, then change fields: later versions append fields,
 * and struct_size tells the library which a caller knows (the others take
 * their defaults). */
typedef struct pelmor_options {
    uint32_t struct_size;   /* sizeof(pelmor_options), set by pelmor_options_init */
    pelmor_quality quality; /* default PELMOR_QUALITY_DEFAULT */
    int mipmap;             /* nonzero: the whole mip chain, sharing the codebook; default 0 */
    pelmor_mip_filter mip_filter; /* with mipmap: how levels are made; default box */
    int wrap;                     /* with a filter: the texture tiles, filters wrap; default 0 */
    pelmor_resize resize;         /* default PELMOR_RESIZE_NONE */
    uint32_t resize_width;        /* PELMOR_RESIZE_EXACT only */
    uint32_t resize_height;
    pelmor_form16 form16; /* reads only; default PELMOR_FORM16_AUTO */
    /* Threads a compression may use: 0 (default) the engine's shared helper
     * threads (up to one a core, four in all, shared by every call: a call
     * finding them busy runs alone); 1 the calling thread only; N > 1 the
     * calling thread and up to N - 1 helpers of the call's own (at most 3).
     * The bytes made are the same whatever it says. */
    uint32_t threads;
    /* Nonzero (default): the texture keeps each level's figures against the
     * level it was made from (pelmor_texture_figures); 0 spares that work. */
    int figures;
    /* With mipmap: pictures standing in for levels of the chain; NULL/0 none. */
    const pelmor_given_level* given_levels;
    uint32_t given_level_count;
    /* With mipmap: what each level weighs in the one codebook (the
     * converter's --level-weight): 0 (default) every block the same, so
     * level 0 decides most; -1 every level as much in all as level 0; N from
     * 1 to 17 the N smallest levels so. */
    int level_weight;
    /* With mipmap: the N smallest levels exact, 0 to 17 (--exact-levels);
     * PELMOR_ERROR_EXACT_LEVELS when their blocks do not fit. Default 0. */
    uint32_t exact_levels;
} pelmor_options;

/* Fills options with the defaults above. */
PELMOR_API void pelmor_options_init(pelmor_options* options);

/* ------------------------------------------------------------------ */
/* Pictures read from files                                            */

typedef struct pelmor_picture pelmor_picture;

typedef enum pelmor_file_kind {
    PELMOR_KIND_UNKNOWN = 0,
    PELMOR_KIND_BMP = 1,
    PELMOR_KIND_PNG = 2,
    PELMOR_KIND_JPEG = 3,
    PELMOR_KIND_WEBP = 4,
    PELMOR_KIND_GIF = 5,
    PELMOR_KIND_TGA = 6,
    PELMOR_KIND_VQT = 7
} pelmor_file_kind;

typedef struct pelmor_picture_desc {
    uint32_t width;
    uint32_t height;
    pelmor_format format;  /* RGB565, RGB1555 or BGRX8: how the readers hold it */
    pelmor_file_kind kind; /* what the file was */
    size_t soft_alpha;     /* pixels whose alpha lay strictly between 0 and 255, cut at 128 */
} pelmor_picture_desc;

/* Reads the picture file at path, as the kind its first bytes show, else as
 * its name's ending says, as pelmor-convert reads it. options (NULL: the
 * defaults) give form16, and resize: with a rule, pictures of any sides a
 * resize takes are read. *picture: the picture, freed with
 * pelmor_picture_free. A texture file is PELMOR_ERROR_NOT_A_PICTURE (see
 * pelmor_texture_from_vqt). Safe for untrusted input. */
PELMOR_API pelmor_status pelmor_read_file(const char* path, const pelmor_options* options,
                                          pelmor_picture** picture);
/* The same for a whole file of size bytes held in memory, its kind from its
 * first bytes. Safe for untrusted input. */
PELMOR_API pelmor_status pelmor_read_memory(const void* data, size_t size,
                                            const pelmor_options* options,
                                            pelmor_picture** picture);

PELMOR_API pelmor_status pelmor_picture_describe(const pelmor_picture* picture,
                                                 pelmor_picture_desc* desc);
/* A view of the picture's pixels in its own form (bottom-up, packed), for
 * pelmor_compress: lent, alive as long as the picture. */
PELMOR_API pelmor_status pelmor_picture_image(const pelmor_picture* picture, pelmor_image* image);
/* The picture as 8-bit pixels in the caller's buffer: format RGBA8 or
 * RGB8, rows stride bytes apart (0: packed), top-down unless bottom_up.
 * RGB 565 and 1555 are widened as the engine widens them (x * 255 / 31);
 * alpha is 255, or 0 for the transparent pixels of RGB 1555. */
PELMOR_API pelmor_status pelmor_picture_pixels(const pelmor_picture* picture, pelmor_format format,
                                               void* pixels, ptrdiff_t stride, int bottom_up);
PELMOR_API void pelmor_picture_free(pelmor_picture* picture);

/* ------------------------------------------------------------------ */
/* Textures                                                            */

typedef struct pelmor_texture pelmor_texture;

/* Set in pelmor_texture_desc.flags. */
#define PELMOR_TEXTURE_MIPMAPPED 0x1u /* the whole chain is held */
/* Made here from a picture with transparency (RGB 1555): the blocks of
 * codeword 0 show transparent. A .vqt file does not say so. */
#define PELMOR_TEXTURE_TRANSPARENT 0x2u
#define PELMOR_TEXTURE_FIGURES 0x4u /* pelmor_texture_figures has each level's */

typedef struct pelmor_texture_desc {
    uint32_t width; /* level 0's sides */
    uint32_t height;
    uint32_t levels;     /* 1, or the whole chain's count when mipmapped */
    uint32_t flags;      /* PELMOR_TEXTURE_* */
    uint32_t file_flags; /* the flags word of its .vqt header */
    size_t vqt_size;     /* bytes of its .vqt file */
} pelmor_texture_desc;

typedef struct pelmor_level {
    uint32_t width; /* the level's sides in pixels (a side never below 2) */
    uint32_t height;
    /* (width / 2) x (height / 2) codeword numbers, one a 2 x 2 block, block
     * rows top-down, as the .vqt file holds them; lent by the texture. */
    const uint8_t* indices;
} pelmor_level;

/* The figures of one level against the level it was made from, over 8-bit
 * RGB (RGB565 widened as above). */
typedef struct pelmor_figures {
    double psnr; /* dB over every pixel; +infinity when equal */
    /* The same over the pixels that show: for a source with transparency,
     * those of the blocks shown opaque (NaN when there are none); else psnr. */
    double seen_psnr;
    int transparency; /* the source level has transparent pixels */
    uint64_t cut;     /* its opaque pixels the texture shows transparent */
} pelmor_figures;

/* Compresses image (sides powers of two from 2 to 1024, or any a resize
 * takes with options->resize) into a texture with options (NULL: the
 * defaults); *texture freed with pelmor_texture_free. The image's pixels
 * are only read. The bytes are those pelmor-convert writes for the same
 * pixels and options. */
PELMOR_API pelmor_status pelmor_compress(const pelmor_image* image, const pelmor_options* options,
                                         pelmor_texture** texture);
/* The same, straight to the .vqt file's bytes: *bytes (freed with
 * pelmor_free) of *size bytes. */
PELMOR_API pelmor_status pelmor_compress_vqt(const pelmor_image* image,
                                             const pelmor_options* options, void** bytes,
                                             size_t* size);

/* The texture of a .vqt file of size bytes, as the converter's texture
 * reader reads it: level 0, and the whole chain when the flags name it and
 * every map is there. Safe for untrusted input. */
PELMOR_API pelmor_status pelmor_texture_from_vqt(const void* data, size_t size,
                                                 pelmor_texture** texture);

PELMOR_API pelmor_status pelmor_texture_describe(const pelmor_texture* texture,
                                                 pelmor_texture_desc* desc);
/* The codebook: 256 entries of 4 RGB565 texels (top-left, top-right,
 * bottom-left, bottom-right of the block), host byte order; lent. */
PELMOR_API const uint16_t* pelmor_texture_codebook(const pelmor_texture* texture);
/* Level level's sides and index map (lent). */
PELMOR_API pelmor_status pelmor_texture_level(const pelmor_texture* texture, uint32_t level,
                                              pelmor_level* out);
/* Level level's figures (PELMOR_ERROR_NO_FIGURES unless the flags have
 * PELMOR_TEXTURE_FIGURES). */
PELMOR_API pelmor_status pelmor_texture_figures(const pelmor_texture* texture, uint32_t level,
                                                pelmor_figures* figures);
/* The texture's .vqt file, lent: *size bytes. */
PELMOR_API const void* pelmor_texture_vqt(const pelmor_texture* texture, size_t* size);
/* Level level decoded into the caller's buffer of that level's sides:
 * format RGBA8, RGB8 or RGB565, rows stride bytes apart (0: packed),
 * top-down unless bottom_up. Alpha is 255, or 0 in the blocks of codeword 0
 * of a texture flagged PELMOR_TEXTURE_TRANSPARENT. */
PELMOR_API pelmor_status pelmor_texture_decode(const pelmor_texture* texture, uint32_t level,
                                               pelmor_format format, void* pixels, ptrdiff_t stride,
                                               int bottom_up);
PELMOR_API void pelmor_texture_free(pelmor_texture* texture);

/* ------------------------------------------------------------------ */
/* Describing .vqt bytes                                               */

/* What pelmor-convert --info says of a texture file, as its reader reads
 * it: every field is filled whatever status is returned (zeros for what the
 * bytes do not reach). */
typedef struct pelmor_vqt_info {
    char magic[4]; /* the first four bytes, "0tqv" for textures made here */
    uint32_t width;
    uint32_t height;
    uint32_t file_flags;
    uint32_t levels;         /* the levels the reader reads */
    uint32_t chain_levels;   /* the levels of the whole chain of these sides */
    uint32_t maps_in_file;   /* whole index maps the file holds, level 0 first */
    uint32_t codewords_used; /* of 256, in the maps read */
    uint64_t bytes;          /* the file's size */
    uint64_t extra_bytes;    /* bytes after the maps read, which the reader leaves */
} pelmor_vqt_info;

/* PELMOR_OK for bytes the texture reader takes, else
 * PELMOR_ERROR_NOT_A_TEXTURE (PELMOR_ERROR_TOO_LARGE for sides past 8192).
 * Reads no more than size bytes and allocates nothing. Safe for untrusted
 * input. */
PELMOR_API pelmor_status pelmor_describe_vqt(const void* data, size_t size, pelmor_vqt_info* info);

#ifdef __cplusplus
}
#endif

#endif /* PELMOR_H */
