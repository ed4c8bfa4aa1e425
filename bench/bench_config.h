/* The three lines of romlist.cfg as the benchmark writes them (host paths,
 * CR LF), read by the floor and one-pass programs and the Windows floor,
 * which share nothing with romlist's own code. */
#ifndef BENCH_CONFIG_H
#define BENCH_CONFIG_H

#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L
#endif

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

enum { benchPathLength = 4096 };

struct BenchConfig {
    char baseDir[benchPathLength];
    char listDir[benchPathLength];
    long cdCount;
};

#ifndef _WIN32
static void BenchFail(const char* what, const char* path)
{
    fprintf(stderr, "%s %s: %s\n", what, path, strerror(errno));
    exit(1);
}
#endif

/* Copies the line that starts at *at into out, leaves *at after its CR LF. */
static int BenchTakeLine(const char** at, const char* end, char* out)
{
    const char* p = *at;
    size_t n = 0;
    while (p < end && *p != '\r' && *p != '\n') {
        if (n + 1 >= benchPathLength)
            return -1;
        out[n++] = *p++;
    }
    out[n] = '\0';
    if (p < end && *p == '\r')
        ++p;
    if (p < end && *p == '\n')
        ++p;
    *at = p;
    return 0;
}

/* The three lines of the text read from romlist.cfg into config. */
static void BenchParseConfig(const char* text, size_t length, struct BenchConfig* config)
{
    const char* at = text;
    const char* end = text + length;
    char count[benchPathLength];
    if (BenchTakeLine(&at, end, config->baseDir) != 0
        || BenchTakeLine(&at, end, config->listDir) != 0 || BenchTakeLine(&at, end, count) != 0) {
        fprintf(stderr, "romlist.cfg: a line is too long\n");
        exit(1);
    }
    char* stop = NULL;
    config->cdCount = strtol(count, &stop, 10);
    if (*stop != '\0' || config->cdCount < 1 || config->cdCount > 9999) {
        fprintf(stderr, "romlist.cfg: bad CD count\n");
        exit(1);
    }
}

#ifndef _WIN32
static void BenchReadConfig(struct BenchConfig* config)
{
    char text[3 * benchPathLength];
    int fd = open("romlist.cfg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        BenchFail("cannot open", "romlist.cfg");
    ssize_t got = read(fd, text, sizeof text);
    if (got < 0)
        BenchFail("cannot read", "romlist.cfg");
    close(fd);
    BenchParseConfig(text, (size_t)got, config);
}
#endif

/* The decimal digits of n (n >= 0) at out; returns their number. */
static size_t BenchDigits(long n, char* out)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (size_t i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

/* listDir/cdN.lst into path (listDir\\cdN.lst on Windows). */
static void BenchListPath(const struct BenchConfig* config, long cd, char* path)
{
    size_t n = strlen(config->listDir);
    memcpy(path, config->listDir, n);
#ifdef _WIN32
    memcpy(path + n, "\\cd", 3);
#else
    memcpy(path + n, "/cd", 3);
#endif
    n += 3;
    n += BenchDigits(cd, path + n);
    memcpy(path + n, ".lst", 5);
}

#endif
