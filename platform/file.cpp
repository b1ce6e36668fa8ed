#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/io_error.h"
#include "platform/new_file.h"
#include "platform/path.h"

namespace tarnel {

namespace {

std::string ErrorText(const char* what, const std::string& path, int error) {
    std::string text = what;
    text += path;
    if (error != 0) {
        text += " (";
        text += std::strerror(error);
        text += ")";
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FileStat StatPath(const std::string& path, bool followLinks) {
    FileStat out;
    if (int error = TryStatPath(path.c_str(), out, followLinks); error != 0) {
        throw IoError(ErrorText("Error reading the attributes of ", path, error), error);
    }
    return out;
}

void RemoveFile(const std::string& path) {
    if (int error = TryRemoveFile(path.c_str()); error != 0) {
        throw IoError(ErrorText("Error deleting ", path, error), error);
    }
}

void RenameFile(const std::string& from, const std::string& to) {
    if (int error = TryRenameFile(from.c_str(), to.c_str()); error != 0) {
        throw IoError(ErrorText("Error renaming ", from, error), error);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

using OpenCall = int (FileHandle::*)(const char*) noexcept;

File OpenOrThrow(const std::string& path, OpenCall call, const char* what) {
    FileHandle handle;
    if (int error = (handle.*call)(path.c_str()); error != 0) {
        throw IoError(ErrorText(what, path, error), error);
    }
    return File(std::move(handle), path);
}

}  // namespace

File File::OpenRead(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenRead, "Error opening ");
}

File File::OpenWrite(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenWrite, "Error opening ");
}

File File::OpenReadWrite(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenReadWrite, "Error opening ");
}

File File::CreateExclusive(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::CreateExclusive, "Error creating ");
}

File File::CreateTruncate(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::CreateTruncate, "Error creating ");
}

void File::Fail(const char* what, int error) const {
    throw IoError(ErrorText(what, path_, error), error);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    IoResult r = handle_.Read(buffer, count);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
    IoResult r = handle_.ReadAt(buffer, count, offset);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::ReadSome(void* buffer, std::size_t count) {
    IoResult r = handle_.ReadSome(buffer, count);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::Write(const void* buffer, std::size_t count) noexcept {
    IoResult r = handle_.Write(buffer, count);
    lastError_ = r.error;
    return r.count;
}

std::size_t File::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    IoResult r = handle_.WriteAt(buffer, count, offset);
    lastError_ = r.error;
    return r.count;
}

void File::Seek(std::uint64_t offset) {
    if (int error = handle_.Seek(offset); error != 0) {
        Fail("Error positioning in ", error);
    }
}

std::uint64_t File::Tell() const {
    std::uint64_t at = 0;
    if (int error = handle_.Tell(at); error != 0) {
        Fail("Error positioning in ", error);
    }
    return at;
}

std::uint64_t File::Size() const {
    std::uint64_t size = 0;
    if (int error = handle_.Size(size); error != 0) {
        Fail("Error reading the size of ", error);
    }
    return size;
}

void File::Truncate(std::uint64_t size) {
    if (int error = handle_.Truncate(size); error != 0) {
        Fail("Error truncating ", error);
    }
}

FileStat File::Stat() const {
    FileStat st;
    if (int error = handle_.Stat(st); error != 0) {
        Fail("Error reading the attributes of ", error);
    }
    return st;
}

int File::Sync() noexcept {
    int error = handle_.Sync();
    if (error != 0) {
        lastError_ = error;
    }
    return error;
}

int File::Close() noexcept {
    int error = handle_.Close();
    if (error != 0) {
        lastError_ = error;
    }
    return error;
}

// ---------------------------------------------------------------------------------------------

ReplacementFile::ReplacementFile()
    : ownDirectory_(std::make_unique<TargetDirectory>()), newFile_(std::make_unique<NewFile>()) {}

ReplacementFile::~ReplacementFile() {
    Discard();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : ownDirectory_(std::move(other.ownDirectory_)),
      newFile_(std::move(other.newFile_)),
      file_(std::move(other.file_)),
      target_(std::move(other.target_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        Discard();
        ownDirectory_ = std::move(other.ownDirectory_);
        newFile_ = std::move(other.newFile_);
        file_ = std::move(other.file_);
        target_ = std::move(other.target_);
    }
    return *this;
}

int ReplacementFile::TryCreate(const std::string& target, NewFileKind kind) noexcept {
    Discard();
    try {
        if (!ownDirectory_) {
            ownDirectory_ = std::make_unique<TargetDirectory>();
        }
        const std::string directory = DirectoryPart(target);
        if (int error = ownDirectory_->Open(directory.c_str()); error != 0) {
            return error;
        }
        return TryCreateIn(*ownDirectory_, directory, std::string(FileNamePart(target)), kind);
    } catch (...) {
        return ENOMEM;
    }
}

int ReplacementFile::TryCreateIn(const TargetDirectory& directory, const std::string& directoryPath,
                                 const std::string& name, NewFileKind kind,
                                 NameSeen seen) noexcept {
    if (&directory != ownDirectory_.get()) {
        Discard();
    }
    try {
        if (!newFile_) {
            newFile_ = std::make_unique<NewFile>();
        }
        if (int error = newFile_->Create(directory, name.c_str(), kind, seen); error != 0) {
            return error;
        }
        target_ = JoinPath(directoryPath, name);
        file_ = File(FileHandle(newFile_->handle().release()), target_);
        return 0;
    } catch (...) {
        Discard();
        return ENOMEM;
    }
}

ReplacementFile ReplacementFile::Create(const std::string& target) {
    ReplacementFile replacement;
    if (int error = replacement.TryCreate(target); error != 0) {
        throw IoError(ErrorText("Error creating ", target, error), error);
    }
    return replacement;
}

int ReplacementFile::Commit() noexcept {
    if (!newFile_ || !file_.isOpen()) {
        return EBADF;
    }
    // The descriptor goes back to the new file, which links it into place.
    newFile_->handle() = FileHandle(file_.handle().release());
    file_ = File();
    return newFile_->Commit();
}

int ReplacementFile::CommitBeside(std::string& chosen) noexcept {
    if (!newFile_ || !file_.isOpen()) {
        return EBADF;
    }
    newFile_->handle() = FileHandle(file_.handle().release());
    file_ = File();
    char name[256];
    const int error = newFile_->CommitBeside(name, sizeof name);
    try {
        chosen = error == 0 ? std::string(name) : std::string();
    } catch (...) {
        return ENOMEM;
    }
    return error;
}

int ReplacementFile::PrepareCommit() noexcept {
    if (!newFile_ || !file_.isOpen()) {
        return EBADF;
    }
    newFile_->handle() = FileHandle(file_.handle().release());
    file_ = File();
    return newFile_->Prepare();
}

int ReplacementFile::SyncPrepared() noexcept {
    return newFile_ ? newFile_->handle().Sync() : EBADF;
}

int ReplacementFile::CommitSynced() noexcept {
    return newFile_ ? newFile_->CommitSynced() : EBADF;
}

bool ReplacementFile::hasTemporaryName() const noexcept {
    return newFile_ && newFile_->temporaryName()[0] != '\0';
}

void ReplacementFile::Discard() noexcept {
    if (newFile_ && file_.isOpen()) {
        newFile_->handle() = FileHandle(file_.handle().release());
    }
    file_ = File();
    if (newFile_) {
        newFile_->Discard();
    }
}

}  // namespace tarnel
