/* capping_fs: the tests' own FUSE file system. It passes every call through
 * to a source directory, but hands over at most CAP bytes per read and
 * stores at most CAP bytes per write, as FUSE and network file systems may
 * (direct_io, so that the kernel hands the short answers on unchanged).
 * With END, a read answers no byte at or past byte END of any file,
 * whatever size the file reports, as a network file system may.
 *
 *   capping_fs CAP SOURCE MOUNTPOINT [END]
 *
 * It stays in the foreground, single-threaded, until it is unmounted. */

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int source = -1;
static size_t cap = 1;
static off_t end = -1; /* -1: reads end where the files end */

/* The path under the source directory. */
static const char* Under(const char* path)
{
    return path[1] != '\0' ? path + 1 : ".";
}

static int Failed(int result)
{
    return result < 0 ? -errno : result;
}

static int GetAttr(const char* path, struct stat* info, struct fuse_file_info* fi)
{
    if (fi != NULL)
        return Failed(fstat((int)fi->fh, info));
    return Failed(fstatat(source, Under(path), info, AT_SYMLINK_NOFOLLOW));
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(source, Under(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return -errno;
    }
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;)
        fill(buffer, entry->d_name, NULL, 0, 0);
    closedir(dir);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    const int fd = openat(source, Under(path), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(source, Under(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t at, struct fuse_file_info* fi)
{
    (void)path;
    if (size > cap)
        size = cap;
    if (end >= 0 && at + (off_t)size > end)
        size = at >= end ? 0 : (size_t)(end - at);
    return size == 0 ? 0 : Failed((int)pread((int)fi->fh, buffer, size, at));
}

static int Write(const char* path, const char* buffer, size_t size, off_t at,
                 struct fuse_file_info* fi)
{
    (void)path;
    return Failed((int)pwrite((int)fi->fh, buffer, size < cap ? size : cap, at));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi != NULL)
        return Failed(ftruncate((int)fi->fh, size));
    const int fd = openat(source, Under(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int result = Failed(ftruncate(fd, size));
    close(fd);
    return result;
}

static int Unlink(const char* path)
{
    return Failed(unlinkat(source, Under(path), 0));
}

static int Release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static const struct fuse_operations operations = {
    .getattr = GetAttr,
    .readdir = ReadDir,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .truncate = Truncate,
    .unlink = Unlink,
    .release = Release,
};

int main(int argc, char** argv)
{
    if ((argc != 4 && argc != 5) || atoi(argv[1]) < 1 || (argc == 5 && atoll(argv[4]) < 0)) {
        fprintf(stderr, "usage: capping_fs CAP SOURCE MOUNTPOINT [END]\n");
        return 2;
    }
    cap = (size_t)atoi(argv[1]);
    if (argc == 5)
        end = (off_t)atoll(argv[4]);
    source = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        perror(argv[2]);
        return 1;
    }
    char* fuseArgs[] = {argv[0], "-f", "-s", argv[3], NULL};
    return fuse_main(4, fuseArgs, &operations, NULL);
}
