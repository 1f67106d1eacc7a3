/* Calls on distinct objects from many threads at once give the bytes the
 * same calls give one at a time: compressions at every quality, with the
 * engine's shared helpers, the calling thread alone and helpers of their
 * own, and the reads and decodes beside them. Run under ThreadSanitizer by
 * the test command as well. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelmor.h"

enum { JOBS = 12, THREADS = 6, SIDE = 64 };

typedef struct JOB {
    unsigned char pixels[SIDE * SIDE * 4];
    pelmor_options options;
    void* expected;
    size_t expected_size;
    int failed;
} JOB;

static JOB g_jobs[JOBS];

static int RunJob(JOB* job, void** bytes, size_t* size) {
    pelmor_image image = {SIDE, SIDE, PELMOR_FORMAT_RGBA8, job->pixels, 0, 0};
    pelmor_texture* texture = NULL;
    if (pelmor_compress(&image, &job->options, &texture) != PELMOR_OK) return 0;
    /* Read back and decoded, so those paths run side by side too. */
    size_t n = 0;
    const void* vqt = pelmor_texture_vqt(texture, &n);
    pelmor_texture* again = NULL;
    unsigned char* out = malloc(SIDE * SIDE * 4);
    int ok = pelmor_texture_from_vqt(vqt, n, &again) == PELMOR_OK &&
             pelmor_texture_decode(again, 0, PELMOR_FORMAT_RGBA8, out, 0, 0) == PELMOR_OK;
    free(out);
    pelmor_texture_free(again);
    *bytes = malloc(n);
    memcpy(*bytes, vqt, n);
    *size = n;
    pelmor_texture_free(texture);
    return ok;
}

static void* Worker(void* arg) {
    long first = (long)arg;
    for (int round = 0; round < 2; ++round) {
        for (long i = first; i < JOBS; i += THREADS) {
            JOB* job = &g_jobs[i];
            void* bytes = NULL;
            size_t size = 0;
            if (!RunJob(job, &bytes, &size) || size != job->expected_size ||
                memcmp(bytes, job->expected, size) != 0)
                job->failed = 1;
            free(bytes);
        }
    }
    return NULL;
}

int main(void) {
    for (int j = 0; j < JOBS; ++j) {
        JOB* job = &g_jobs[j];
        for (int i = 0; i < SIDE * SIDE; ++i) {
            unsigned x = (unsigned)i % SIDE, y = (unsigned)i / SIDE;
            unsigned h = (x * 2654435761u) ^ (y * 40503u) ^ (unsigned)j * 977u;
            job->pixels[4 * i] = (unsigned char)(x * 4 + (h >> 28));
            job->pixels[4 * i + 1] = (unsigned char)(y * 4 + j * 16);
            job->pixels[4 * i + 2] = (unsigned char)((x ^ y) * 3 + (h >> 24));
            /* Every third job with transparency. */
            job->pixels[4 * i + 3] = j % 3 == 2 && (x + y) % 11 == 0 ? 0 : 255;
        }
        pelmor_options_init(&job->options);
        job->options.quality = (pelmor_quality)(j % 3);
        job->options.mipmap = j % 2;
        job->options.threads = (unsigned)(j % 4); /* shared, alone, 2 and 3 */
        if (j % 4 == 1) job->options.mip_filter = PELMOR_MIP_FILTER_CUBIC;
        if (!RunJob(job, &job->expected, &job->expected_size)) {
            fprintf(stderr, "job %d failed alone\n", j);
            return 1;
        }
    }
    /* The calling thread alone gives the same bytes as any helpers. */
    for (int j = 0; j < JOBS; ++j) {
        JOB* job = &g_jobs[j];
        pelmor_options saved = job->options;
        job->options.threads = 1;
        void* bytes = NULL;
        size_t size = 0;
        if (!RunJob(job, &bytes, &size) || size != job->expected_size ||
            memcmp(bytes, job->expected, size) != 0) {
            fprintf(stderr, "job %d differs on the calling thread alone\n", j);
            return 1;
        }
        free(bytes);
        job->options = saved;
    }
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; ++t) pthread_create(&threads[t], NULL, Worker, (void*)t);
    for (int t = 0; t < THREADS; ++t) pthread_join(threads[t], NULL);
    int failed = 0;
    for (int j = 0; j < JOBS; ++j) {
        if (g_jobs[j].failed) {
            fprintf(stderr, "job %d differs when run beside the others\n", j);
            failed = 1;
        }
        free(g_jobs[j].expected);
    }
    if (failed) return 1;
    printf("%d jobs on %d threads give the bytes they give alone\n", JOBS, THREADS);
    return 0;
}
