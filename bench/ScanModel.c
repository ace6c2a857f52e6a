/* scan_model [--hold-ms=MS] [--ms-per-mib=MS] [--log] FOLDER [FUSE OPTIONS]:
 * a model of the on-access scanner every Windows 10/11 machine runs, for the
 * benchmarks under Wine. Mounted over FOLDER (the Wine prefix's TEMP), it
 * passes every call through to what FOLDER held before the mount, and holds
 * the close of each file that was written through it for MS milliseconds
 * (default 2) plus the file's size times the per-MiB time (default 2 ms a
 * MiB), as a scanner that reads the new file before the close returns.
 *
 * close(2) waits for FUSE's flush, not for its release (the kernel sends that
 * on its own time), so the hold is in flush: once for each opened file that
 * was written, in the close of the process that wrote it. Under Wine the
 * server holds the same descriptor and closes its copy first; holding that
 * close would stop the whole server, where a scanner on Windows holds only the
 * thread that closes. The loop is fuse's multi-threaded one, so closes on
 * several threads are held side by side, as on Windows.
 * With both times 0 the model measures its own cost. --log prints each hold
 * (pid, bytes) to stderr. Built and mounted by bench/run-scan-model.sh. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static int g_root = -1;          /* FOLDER as it was before the mount */
static double g_holdMs = 2.0;
static double g_msPerMib = 2.0;
static int g_log = 0;

struct handle {
  int fd;
  int written;
  pid_t writer;  /* as the kernel names the caller of the last write */
  int held;
  pthread_mutex_t lock;
};

/* Paths come as "/a/b"; below the root they are "a/b", the root itself ".". */
static const char* rel(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

static int result(int r) { return r < 0 ? -errno : 0; }

static struct handle* handle_of(struct fuse_file_info* fi) { return (struct handle*)(uintptr_t)fi->fh; }

static int new_handle(struct fuse_file_info* fi, int fd) {
  struct handle* h = calloc(1, sizeof *h);
  if (!h) {
    close(fd);
    return -ENOMEM;
  }
  h->fd = fd;
  pthread_mutex_init(&h->lock, NULL);
  fi->fh = (uint64_t)(uintptr_t)h;
  return 0;
}

/* The extended attributes (Wine keeps DOS attributes in one) go through the
 * root descriptor's /proc name, as the l*xattr calls take no directory. */
static void proc_path(char* out, size_t size, const char* path) {
  snprintf(out, size, "/proc/self/fd/%d/%s", g_root, rel(path));
}

static void* model_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->use_ino = 1;
  /* Removing an open file must not leave .fuse_hidden files that keep the
   * folder from being removed: Wine unlinks at the last handle's close. */
  cfg->hard_remove = 1;
  /* Everything below the mount changes only through it, so the kernel may keep
   * what it learnt, missing names too: Wine looks up many a name that is not
   * there, and asking this process each time would be the model's own cost. */
  cfg->entry_timeout = 10.0;
  cfg->attr_timeout = 10.0;
  cfg->negative_timeout = 10.0;
  return NULL;
}

static int model_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi) return result(fstat(handle_of(fi)->fd, st));
  return result(fstatat(g_root, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int model_access(const char* path, int mask) { return result(faccessat(g_root, rel(path), mask, 0)); }

static int model_readlink(const char* path, char* buf, size_t size) {
  ssize_t n = readlinkat(g_root, rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

static int model_opendir(const char* path, struct fuse_file_info* fi) {
  int fd = openat(g_root, rel(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

static int model_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset,
                         struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (filler(buf, entry->d_name, &st, 0, 0)) break;
  }
  return 0;
}

static int model_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int model_mkdir(const char* path, mode_t mode) { return result(mkdirat(g_root, rel(path), mode)); }
static int model_rmdir(const char* path) { return result(unlinkat(g_root, rel(path), AT_REMOVEDIR)); }
static int model_unlink(const char* path) { return result(unlinkat(g_root, rel(path), 0)); }
static int model_symlink(const char* target, const char* path) { return result(symlinkat(target, g_root, rel(path))); }
static int model_link(const char* from, const char* to) { return result(linkat(g_root, rel(from), g_root, rel(to), 0)); }

static int model_rename(const char* from, const char* to, unsigned int flags) {
  return result(renameat2(g_root, rel(from), g_root, rel(to), flags));
}

static int model_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return result(fchmod(handle_of(fi)->fd, mode));
  return result(fchmodat(g_root, rel(path), mode, 0));
}

static int model_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  if (fi) return result(fchown(handle_of(fi)->fd, uid, gid));
  return result(fchownat(g_root, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int model_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi) return result(ftruncate(handle_of(fi)->fd, size));
  int fd = openat(g_root, rel(path), O_WRONLY);
  if (fd < 0) return -errno;
  int r = result(ftruncate(fd, size));
  close(fd);
  return r;
}

static int model_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  if (fi) return result(futimens(handle_of(fi)->fd, tv));
  return result(utimensat(g_root, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int model_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  int fd = openat(g_root, rel(path), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  return new_handle(fi, fd);
}

static int model_open(const char* path, struct fuse_file_info* fi) {
  int fd = openat(g_root, rel(path), fi->flags);
  if (fd < 0) return -errno;
  return new_handle(fi, fd);
}

static int model_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  ssize_t n = pread(handle_of(fi)->fd, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int model_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  struct handle* h = handle_of(fi);
  ssize_t n = pwrite(h->fd, buf, size, offset);
  if (n < 0) return -errno;
  pthread_mutex_lock(&h->lock);
  h->written = 1;
  h->writer = fuse_get_context()->pid;
  pthread_mutex_unlock(&h->lock);
  return (int)n;
}

static int model_statfs(const char* path, struct statvfs* st) {
  (void)path;
  return result(fstatvfs(g_root, st));
}

static int model_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  struct handle* h = handle_of(fi);
  pthread_mutex_lock(&h->lock);
  int hold = h->written && !h->held && fuse_get_context()->pid == h->writer;
  if (hold) h->held = 1;
  pthread_mutex_unlock(&h->lock);
  if (!hold) return 0;
  struct stat st;
  double bytes = fstat(h->fd, &st) == 0 ? (double)st.st_size : 0.0;
  double ms = g_holdMs + g_msPerMib * bytes / (1024.0 * 1024.0);
  if (g_log) fprintf(stderr, "hold %.3f ms: pid %d, %.0f bytes\n", ms, (int)fuse_get_context()->pid, bytes);
  if (ms > 0) {
    struct timespec wait = {(time_t)(ms / 1000.0), (long)((ms - 1000.0 * (double)(time_t)(ms / 1000.0)) * 1e6)};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  return 0;
}

static int model_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  struct handle* h = handle_of(fi);
  close(h->fd);
  pthread_mutex_destroy(&h->lock);
  free(h);
  return 0;
}

static int model_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  int fd = handle_of(fi)->fd;
  return result(datasync ? fdatasync(fd) : fsync(fd));
}

static int model_fallocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
  (void)path;
  return result(fallocate(handle_of(fi)->fd, mode, offset, length));
}

static int model_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
  char full[4096];
  proc_path(full, sizeof full, path);
  return result(lsetxattr(full, name, value, size, flags));
}

static int model_getxattr(const char* path, const char* name, char* value, size_t size) {
  char full[4096];
  proc_path(full, sizeof full, path);
  ssize_t n = lgetxattr(full, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int model_listxattr(const char* path, char* list, size_t size) {
  char full[4096];
  proc_path(full, sizeof full, path);
  ssize_t n = llistxattr(full, list, size);
  return n < 0 ? -errno : (int)n;
}

static int model_removexattr(const char* path, const char* name) {
  char full[4096];
  proc_path(full, sizeof full, path);
  return result(lremovexattr(full, name));
}

static const struct fuse_operations g_operations = {
    .init = model_init,
    .getattr = model_getattr,
    .access = model_access,
    .readlink = model_readlink,
    .opendir = model_opendir,
    .readdir = model_readdir,
    .releasedir = model_releasedir,
    .mkdir = model_mkdir,
    .rmdir = model_rmdir,
    .unlink = model_unlink,
    .symlink = model_symlink,
    .link = model_link,
    .rename = model_rename,
    .chmod = model_chmod,
    .chown = model_chown,
    .truncate = model_truncate,
    .utimens = model_utimens,
    .create = model_create,
    .open = model_open,
    .read = model_read,
    .write = model_write,
    .statfs = model_statfs,
    .flush = model_flush,
    .release = model_release,
    .fsync = model_fsync,
    .fallocate = model_fallocate,
    .setxattr = model_setxattr,
    .getxattr = model_getxattr,
    .listxattr = model_listxattr,
    .removexattr = model_removexattr,
};

int main(int argc, char** argv) {
  /* Our options first; the folder and fuse's own options follow. */
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    if (strncmp(argv[first], "--hold-ms=", 10) == 0) {
      g_holdMs = atof(argv[first] + 10);
    } else if (strncmp(argv[first], "--ms-per-mib=", 13) == 0) {
      g_msPerMib = atof(argv[first] + 13);
    } else if (strcmp(argv[first], "--log") == 0) {
      g_log = 1;
    } else {
      fprintf(stderr, "scan_model: unknown option %s\n", argv[first]);
      return 2;
    }
  }
  if (first >= argc) {
    fprintf(stderr, "usage: scan_model [--hold-ms=MS] [--ms-per-mib=MS] [--log] FOLDER [FUSE OPTIONS]\n");
    return 2;
  }
  /* Opened before the mount hides it. */
  g_root = open(argv[first], O_RDONLY | O_DIRECTORY);
  if (g_root < 0) {
    perror(argv[first]);
    return 1;
  }
  char** fuseArgs = calloc((size_t)(argc - first + 2), sizeof *fuseArgs);
  int n = 0;
  fuseArgs[n++] = argv[0];
  for (int i = first; i < argc; ++i) fuseArgs[n++] = argv[i];
  return fuse_main(n, fuseArgs, &g_operations, NULL);
}
