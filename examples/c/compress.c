/* Compresses a picture file into a mipmapped .vqt texture with libpelmor:
 *
 *   cc compress.c $(pkg-config --cflags --libs pelmor) -o compress
 *   ./compress sky.png sky.vqt
 *
 * and says each level's PSNR. */
#include <pelmor.h>
#include <stdio.h>

/* Returns the exit code 1, so main can report and leave in one statement; wrong usage exits with 2
   instead. */
static int fail(const char* what, pelmor_status status) {
    fprintf(stderr, "%s: %s\n", what, pelmor_status_text(status));
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PICTURE TEXTURE.vqt\n", argv[0]);
        return 2;
    }
    pelmor_options options;
    /* Comes before the two assignments, which then override what it sets. */
    pelmor_options_init(&options);
    options.quality = PELMOR_QUALITY_BEST;
    options.mipmap = 1;

    pelmor_picture* picture = NULL;
    pelmor_status status = pelmor_read_file(argv[1], &options, &picture);
    if (status != PELMOR_OK) return fail(argv[1], status);
    pelmor_image image;
    pelmor_picture_image(picture, &image);

    pelmor_texture* texture = NULL;
    status = pelmor_compress(&image, &options, &texture);
    /* Freed before the status is checked, so a failed compression releases it too; image is not
       used after this. */
    pelmor_picture_free(picture);
    if (status != PELMOR_OK) return fail(argv[1], status);

    pelmor_texture_desc desc;
    pelmor_texture_describe(texture, &desc);
    for (uint32_t level = 0; level < desc.levels; ++level) {
        pelmor_figures figures;
        /* A level without figures is skipped and does not fail the run. */
        if (pelmor_texture_figures(texture, level, &figures) == PELMOR_OK)
            printf("level %u: PSNR %.2f dB\n", (unsigned)level, figures.psnr);
    }

    size_t size = 0;
    const void* bytes = pelmor_texture_vqt(texture, &size);
    FILE* out = fopen(argv[2], "wb");
    int ok = out && fwrite(bytes, 1, size, out) == size;
    /* fclose stands before ok so that the file is closed even after a short write; its result
       counts because buffered bytes may only fail to reach the disk here. */
    ok = out && fclose(out) == 0 && ok;
    pelmor_texture_free(texture);
    if (!ok) {
        perror(argv[2]);
        return 1;
    }
    printf("%s: %u x %u, %u levels, %zu bytes\n", argv[2], (unsigned)desc.width,
           (unsigned)desc.height, (unsigned)desc.levels, size);
    return 0;
}
