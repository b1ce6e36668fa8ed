/*
 * Builds throwaway filesystems under a temporary directory: a tmpfs, or an image file that a mkfs
 * program formats and mount attaches through a loop device. A mount that fails returns false and
 * leaves its reason in skip_; one that works sets mounted_, which Unmount and the destructor go
 * by. Because the image is an ordinary file, its raw bytes can be searched once Unmount has
 * written everything out, and Remount attaches the same image again.
 */
#include "mounted_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnel::test {

namespace fs = std::filesystem;

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveProgram(const std::string& name) {
    return Run("command -v " + name);
}

// Keeps the shell from splitting the path; the path itself must hold no single quote.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

MountedFs::MountedFs() {
    // mkdtemp replaces the X's in place, so this has to be a writable array. If it fails, base_
    // stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/tarnel-wipe-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
        base_ = pattern;
        mountPoint_ = base_ + "/drive";
        fs::create_directory(mountPoint_);
    }
}

MountedFs::~MountedFs() {
    if (mounted_) {
        Unmount();
    }
    // Still set only when umount failed, for instance because a file is open. The lazy detach
    // takes the mount out of the tree, so that remove_all does not descend into it.
    if (mounted_) {
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    if (!base_.empty()) {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
}

bool MountedFs::MountTmpfs(std::uint64_t bytes) {
    type_ = "tmpfs";
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        skip_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) +
                "); the wipe tests need the right to mount";
        return false;
    }
    mounted_ = true;
    return true;
}

bool MountedFs::MakeImage(std::uint64_t bytes, const std::string& mkfs, const std::string& type) {
    type_ = type;
    image_ = base_ + "/" + type + ".img";
    std::ofstream(image_).close();
    // Growing an empty file leaves it sparse, so ImageAllocated counts what was really written and
    // not the full size.
    fs::resize_file(image_, bytes);
    if (!Run(mkfs + " " + Quoted(image_))) {
        skip_ = "cannot make a " + type + " image (" + mkfs + ")";
        return false;
    }
    return true;
}

bool MountedFs::MountImage() {
    if (::geteuid() != 0) {
        skip_ = "mounting a loop image needs root";
        return false;
    }
    // options_ outlives the first mount, so Remount uses the same ones: "data=journal" becomes
    // "loop,data=journal" both times.
    const std::string options = options_.empty() ? "loop" : "loop," + options_;
    if (Run("mount -t " + type_ + " -o " + options + " " + Quoted(image_) + " " +
            Quoted(mountPoint_))) {
        mounted_ = true;
        return true;
    }
    skip_ = "cannot mount a " + type_ + " image on a loop device here";
    return false;
}

bool MountedFs::MountExt4(std::uint64_t imageBytes, unsigned blockSize, const std::string& features,
                          const std::string& options) {
    options_ = options;
    if (!MakeImage(imageBytes, "mkfs.ext4 -q -F -b " + std::to_string(blockSize) + " " + features,
                   "ext4")) {
        return false;
    }
    if (!MountImage()) {
        // Replaces the general reason from MountImage with one that names the features and options
        // tried.
        skip_ = "cannot mount an ext4 image with '" + features + "' and '" + options +
                "' here (does the kernel have them?)";
        return false;
    }
    return true;
}

bool MountedFs::MountVfat(std::uint64_t imageBytes, unsigned sectorsPerCluster) {
    if (!HaveProgram("mkfs.vfat")) {
        skip_ = "mkfs.vfat (dosfstools) is not installed";
        return false;
    }
    if (!MakeImage(imageBytes, "mkfs.vfat -S 512 -s " + std::to_string(sectorsPerCluster),
                   "vfat")) {
        return false;
    }
    if (!MountImage()) {
        skip_ = "cannot mount a vfat image here (does the kernel have vfat?)";
        return false;
    }
    return true;
}

bool MountedFs::MountBtrfs() {
    if (!HaveProgram("mkfs.btrfs")) {
        skip_ = "mkfs.btrfs (btrfs-progs) is not installed";
        return false;
    }
    return MakeImage(128u << 20, "mkfs.btrfs -q -f", "btrfs") && MountImage();
}

bool MountedFs::MountXfs() {
    if (!HaveProgram("mkfs.xfs")) {
        skip_ = "mkfs.xfs (xfsprogs) is not installed";
        return false;
    }
    return MakeImage(320u << 20, "mkfs.xfs -q -f -m reflink=1", "xfs") && MountImage();
}

std::string MountedFs::Device() const {
    std::ifstream table("/proc/self/mounts");
    std::string source;
    std::string target;
    std::string rest;
    std::string device;
    // Reads to the end instead of stopping at the first match: with stacked mounts the last entry
    // is the one on top. Without a match the result is empty.
    while (table >> source >> target && std::getline(table, rest)) {
        if (target == mountPoint_) {
            device = source;
        }
    }
    return device;
}

std::string MountedFs::FilesystemLine() const {
    return "Filesystem: " + Device() + " (" + type_ + ") mounted on " + mountPoint_;
}

std::string MountedFs::ReadExt4ReservedClusters() const {
    // The sysfs directory is named after the bare device: /dev/loop0 gives /sys/fs/ext4/loop0. If
    // the file cannot be read, the result is an empty string.
    const std::string device = fs::path(Device()).filename().string();
    std::ifstream knob("/sys/fs/ext4/" + device + "/reserved_clusters");
    std::string value;
    knob >> value;
    return value;
}

bool MountedFs::Unmount() {
    if (!mounted_) {
        return true;
    }
    ::sync();
    if (::umount(mountPoint_.c_str()) != 0) {
        // mounted_ stays true here, so the destructor tries again and then detaches.
        return false;
    }
    mounted_ = false;
    return true;
}

bool MountedFs::Remount() {
    return MountImage();
}

// Loads the whole image into memory and returns the offset of the first match, or npos. While the
// drive is mounted, recent writes may not have reached the image yet.
std::uint64_t MountedFs::ImageFind(std::string_view needle) const {
    const std::string bytes = ReadFile(image_);
    const std::size_t at = bytes.find(needle);
    return at == std::string::npos ? std::string::npos : at;
}

bool MountedFs::ImageContains(std::string_view needle) const {
    return ImageFind(needle) != std::string::npos;
}

// A count of npos reads to the end; an offset beyond the end makes substr throw std::out_of_range.
std::string MountedFs::ReadImage(std::uint64_t offset, std::size_t count) const {
    return ReadFile(image_).substr(offset, count);
}

std::uint64_t MountedFs::ImageAllocated() const {
    struct stat st {};
    // st_blocks is in units of 512 bytes whatever the block size of the filesystem, and holes are
    // not counted.
    return ::stat(image_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. An error ends it and
    // leaves a shorter file without a report.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void SyncFs(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Repeats the tag and cuts it to exactly count bytes: "MINE-" with 12 gives "MINE-MINE-MI". The
// tag must not be empty unless count is 0, or the loop would not end.
std::string Marker(std::string_view tag, std::size_t count) {
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        out += tag;
    }
    out.resize(count);
    return out;
}

}  // namespace tarnel::test
