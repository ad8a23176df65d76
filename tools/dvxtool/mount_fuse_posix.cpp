// The mount served through libfuse 3's high-level interface. Every call
// that would change anything is refused with EROFS, and the mount itself
// is made read-only, so the kernel refuses most of them before they get
// here.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text/errno_text.h"
#include "tools/dvxtool/mount_fuse.h"

extern char** environ;

namespace dvx::tool {
namespace {

MountTree& Tree() {
  return *static_cast<MountTree*>(fuse_get_context()->private_data);
}

// The entry a path names: "/NAME" with NAME in the root; nothing else.
std::optional<size_t> EntryOf(const char* path) {
  if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return std::nullopt;
  return Tree().Find(path + 1);
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // The files never change: the kernel may keep what it has read of them.
  config->kernel_cache = 1;
  return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  std::optional<size_t> entry = EntryOf(path);
  if (!entry) return -ENOENT;
  const MountEntry& e = Tree().Entries()[*entry];
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(e.size);
  st->st_blocks = static_cast<blkcnt_t>((e.size + 511) / 512);
  st->st_mtim.tv_sec = e.modified;
  st->st_ctim.tv_sec = e.modified;
  st->st_atim.tv_sec = e.modified;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, none);
  fill(buffer, "..", nullptr, 0, none);
  for (const MountEntry& e : Tree().Entries()) fill(buffer, e.name.c_str(), nullptr, 0, none);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  std::optional<size_t> entry = EntryOf(path);
  if (!entry) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) return -EROFS;
  fi->fh = *entry;
  fi->keep_cache = 1;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (offset < 0) return -EINVAL;
  size_t got = 0;
  std::span<uint8_t> out(reinterpret_cast<uint8_t*>(buffer), size);
  if (Tree().Read(static_cast<size_t>(fi->fh), static_cast<uint64_t>(offset), out, got) !=
      ReadStatus::kOk) {
    return -EIO;
  }
  return static_cast<int>(got);
}

int StatFs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof *st);
  st->f_bsize = 512;
  st->f_frsize = 512;
  st->f_namemax = 255;
  st->f_files = Tree().Entries().size();
  for (const MountEntry& e : Tree().Entries()) st->f_blocks += (e.size + 511) / 512;
  return 0;
}

// Every call that would change something.
int Refuse2(const char*, const char*) {
  return -EROFS;
}
int RefuseRename(const char*, const char*, unsigned int) {
  return -EROFS;
}
int RefuseMode(const char*, mode_t) {
  return -EROFS;
}
int RefuseMknod(const char*, mode_t, dev_t) {
  return -EROFS;
}
int RefusePath(const char*) {
  return -EROFS;
}
int RefuseChmod(const char*, mode_t, fuse_file_info*) {
  return -EROFS;
}
int RefuseChown(const char*, uid_t, gid_t, fuse_file_info*) {
  return -EROFS;
}
int RefuseTruncate(const char*, off_t, fuse_file_info*) {
  return -EROFS;
}
int RefuseWrite(const char*, const char*, size_t, off_t, fuse_file_info*) {
  return -EROFS;
}
int RefuseCreate(const char*, mode_t, fuse_file_info*) {
  return -EROFS;
}
int RefuseTimes(const char*, const struct timespec*, fuse_file_info*) {
  return -EROFS;
}
int RefuseSetXattr(const char*, const char*, const char*, size_t, int) {
  return -EROFS;
}
int RefuseAllocate(const char*, int, off_t, off_t, fuse_file_info*) {
  return -EROFS;
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.statfs = StatFs;
  ops.mknod = RefuseMknod;
  ops.mkdir = RefuseMode;
  ops.unlink = RefusePath;
  ops.rmdir = RefusePath;
  ops.symlink = Refuse2;
  ops.rename = RefuseRename;
  ops.link = Refuse2;
  ops.chmod = RefuseChmod;
  ops.chown = RefuseChown;
  ops.truncate = RefuseTruncate;
  ops.write = RefuseWrite;
  ops.create = RefuseCreate;
  ops.utimens = RefuseTimes;
  ops.setxattr = RefuseSetXattr;
  ops.removexattr = Refuse2;
  ops.fallocate = RefuseAllocate;
  return ops;
}

// Serves the mounted session until it ends; the process in the background
// from here unless `foreground`.
void Serve(fuse* f, bool foreground) {
  fuse_session* session = fuse_get_session(f);
  const bool handlers = fuse_set_signal_handlers(session) == 0;
  std::fflush(nullptr);
  // The parent leaves only now, with the folder mounted and ready.
  if (fuse_daemonize(foreground ? 1 : 0) == 0) fuse_loop_mt(f, 0);
  if (handlers) fuse_remove_signal_handlers(session);
  fuse_unmount(f);
}

}  // namespace

bool ServeMount(MountTree& tree, const std::string& mountPoint, bool foreground,
                std::string& error) {
  std::vector<std::string> words = {"dvxtool", "-o",
                                    "ro,default_permissions,fsname=dvxtool,subtype=dvxtool"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = Operations();
  fuse* f = fuse_new(&args, &ops, sizeof ops, &tree);
  if (f == nullptr) {
    error = "cannot start the FUSE file system";
    return false;
  }
  // The unmount at the end runs after the move to the background has left
  // this folder: it needs the mount point's whole path.
  char* whole = ::realpath(mountPoint.c_str(), nullptr);
  const std::string target = whole != nullptr ? whole : mountPoint;
  std::free(whole);
  if (fuse_mount(f, target.c_str()) != 0) {
    fuse_destroy(f);
    error = "cannot mount on " + mountPoint;
    return false;
  }
  Serve(f, foreground);
  fuse_destroy(f);
  return true;
}

bool Unmount(const std::string& mountPoint, std::string& error) {
  std::string program = "fusermount3";
  std::string option = "-u";
  std::string target = mountPoint;
  char* argv[] = {program.data(), option.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); rc != 0) {
    error = "cannot run fusermount3: " + platform::ErrnoText(rc);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "cannot run fusermount3: " + platform::ErrnoText(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "fusermount3 -u " + mountPoint + " failed";
  return false;
}

}  // namespace dvx::tool
