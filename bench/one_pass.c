/* The one-pass limit: the same lists as romlist, from one sequential read
 * of the area file. It shows what the required re-reading of every record
 * for every CD costs; it is not an alternative romlist may take.
 *
 * Started like romlist: no arguments, romlist.cfg (host paths) in the
 * current directory. Any failure ends it with status 1 and a message. */

#include "bench_config.h"

#include <stdint.h>
#include <sys/stat.h>

enum { recordLength = 4096, offlineCdOffset = 1272, chunkRecords = 256 };

int main(void)
{
    static struct BenchConfig config;
    BenchReadConfig(&config);
    char areaPath[benchPathLength + 32];
    snprintf(areaPath, sizeof areaPath, "%s/MWORK/FAREA.DAT", config.baseDir);

    int area = open(areaPath, O_RDONLY | O_CLOEXEC);
    if (area < 0)
        BenchFail("cannot open", areaPath);
    struct stat info;
    if (fstat(area, &info) != 0)
        BenchFail("cannot measure", areaPath);
    const long areaCount = (long)(info.st_size / recordLength);

    /* The CD of every record, then for every CD the chain of its records in
     * ascending order, so that each list is formed in one go. */
    int16_t* offlineCd = malloc(sizeof *offlineCd * (size_t)(areaCount + 1));
    long* next = malloc(sizeof *next * (size_t)(areaCount + 1));
    long* first = calloc((size_t)config.cdCount + 1, sizeof *first);
    long* last = calloc((size_t)config.cdCount + 1, sizeof *last);
    static unsigned char chunk[chunkRecords * recordLength];
    if (offlineCd == NULL || next == NULL || first == NULL || last == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    long n = 1;
    while (n <= areaCount) {
        ssize_t got = read(area, chunk, sizeof chunk);
        if (got < 0)
            BenchFail("cannot read", areaPath);
        if (got == 0)
            break;
        for (ssize_t at = 0; at + recordLength <= got && n <= areaCount; at += recordLength) {
            offlineCd[n++]
                = (int16_t)(chunk[at + offlineCdOffset] | chunk[at + offlineCdOffset + 1] << 8);
        }
    }
    close(area);
    for (long j = 1; j < n; ++j) {
        long cd = offlineCd[j];
        if (cd < 1 || cd > config.cdCount)
            continue;
        next[j] = 0;
        if (last[cd] != 0)
            next[last[cd]] = j;
        else
            first[cd] = j;
        last[cd] = j;
    }

    char listPath[benchPathLength + 32];
    size_t capacity = 4096;
    char* text = malloc(capacity);
    if (text == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    for (long cd = 1; cd <= config.cdCount; ++cd) {
        BenchListPath(&config, cd, listPath);
        if (first[cd] == 0) {
            if (unlink(listPath) != 0 && errno != ENOENT)
                BenchFail("cannot delete", listPath);
            continue;
        }
        size_t length = 0;
        for (long j = first[cd]; j != 0; j = next[j]) {
            if (length + 32 > capacity) {
                capacity *= 2;
                text = realloc(text, capacity);
                if (text == NULL) {
                    fprintf(stderr, "out of memory\n");
                    return 1;
                }
            }
            length += BenchDigits(j, text + length);
            text[length++] = '\r';
            text[length++] = '\n';
        }
        int list = open(listPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (list < 0)
            BenchFail("cannot open", listPath);
        if (write(list, text, length) != (ssize_t)length)
            BenchFail("cannot write", listPath);
        if (close(list) != 0)
            BenchFail("cannot close", listPath);
    }
    return 0;
}
