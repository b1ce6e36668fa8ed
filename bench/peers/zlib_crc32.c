/* Peer for the CRC-32 figure of bench/compare: zlib's crc32() over one 8192-byte buffer.
 *
 * Usage: zlib_crc32 [seconds-per-repetition [repetitions]]   (defaults 0.5 and 5)
 * Prints the median throughput of the repetitions as "bytes_per_second <value>" on standard
 * output, then the final CRC so that the work cannot be optimised away.
 * Needs: zlib (cc -O2 zlib_crc32.c -o zlib_crc32 -lz).
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

enum { kBlock = 8192, kMaxRepetitions = 101 };

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int CompareDoubles(const void* a, const void* b) {
    double x = *(const double*)a;
    double y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0.5;
    int repetitions = argc > 2 ? atoi(argv[2]) : 5;
    if (seconds <= 0.0 || repetitions < 1 || repetitions > kMaxRepetitions) {
        fprintf(stderr, "usage: zlib_crc32 [seconds>0 [repetitions 1..%d]]\n", kMaxRepetitions);
        return 2;
    }

    /* Fixed pseudo-random contents; table-driven CRC speed does not depend on the data, but a
     * buffer of zeros should not be what is measured. */
    static unsigned char buffer[kBlock];
    unsigned int state = 0x2545F491u;
    for (size_t k = 0; k < sizeof buffer; ++k) {
        state = state * 1103515245u + 12345u;
        buffer[k] = (unsigned char)(state >> 24);
    }

    uLong crc = crc32(0L, Z_NULL, 0);
    for (int warm = 0; warm < 1000; ++warm) {
        crc = crc32(crc, buffer, kBlock);
    }

    double rates[kMaxRepetitions];
    for (int r = 0; r < repetitions; ++r) {
        long long blocks = 0;
        double start = Now();
        double elapsed = 0.0;
        do {
            /* Check the clock only every 256 blocks so that clock_gettime stays out of the way. */
            for (int k = 0; k < 256; ++k) {
                crc = crc32(crc, buffer, kBlock);
            }
            blocks += 256;
            elapsed = Now() - start;
        } while (elapsed < seconds);
        rates[r] = (double)blocks * kBlock / elapsed;
    }
    qsort(rates, (size_t)repetitions, sizeof rates[0], CompareDoubles);
    double median = repetitions % 2 ? rates[repetitions / 2]
                                    : (rates[repetitions / 2 - 1] + rates[repetitions / 2]) / 2.0;
    printf("bytes_per_second %.1f\n", median);
    printf("crc %08lx\n", crc);
    return 0;
}
