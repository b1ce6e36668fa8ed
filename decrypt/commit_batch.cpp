#include "decrypt/commit_batch.h"

#include <memory>
#include <utility>

#include "host/question.h"
#include "host/session.h"
#include "platform/pending_files.h"
#include "platform/writeback.h"

namespace tarnel {

namespace {

constexpr const char* kWriteError = "Write error, disk may be full.";
// Slots of the pending-file table left to the commit's own hidden names and to other files.
constexpr std::size_t kNamedLimit = kMaxPendingFiles - 2;

}  // namespace

CommitBatch::CommitBatch(Host& host, const TargetDirectory& directory)
    : host_(host), directory_(directory) {
    pending_.reserve(kMaxFiles);
    host_.SetMessageBarrier(this);
    installed_ = true;
}

CommitBatch::~CommitBatch() {
    DiscardFrom(0);
    if (installed_) {
        host_.SetMessageBarrier(nullptr);
    }
}

void CommitBatch::Report(const std::string& text) {
    reporting_ = true;
    host_.ReportJobError(text);
    reporting_ = false;
    failed_ = true;
}

void CommitBatch::DiscardFrom(std::size_t first) {
    for (std::size_t i = first; i < pending_.size(); ++i) {
        pending_[i].file.Discard();
        if (pending_[i].counter != nullptr) {
            --*pending_[i].counter;
        }
    }
    pending_.clear();
    pendingBytes_ = 0;
    pendingNamed_ = 0;
}

bool CommitBatch::Add(ReplacementFile& output, const std::string& name, std::uint32_t* counter) {
    if (failed_) {
        output.Discard();
        return false;
    }
    const int fd = output.file().handle().fd();
    std::uint64_t size = 0;
    FileStat stat;
    if (output.file().handle().Stat(stat) == 0) {
        size = stat.size;
    }
    // The device starts on this file while the next ones are decrypted.
    StartWriteback(fd, 0, 0);
    if (output.PrepareCommit() != 0) {
        // Reported where a single commit would have failed: after the files before it.
        if (Flush()) {
            Report("Error creating " + name);
        }
        return false;
    }
    const bool named = output.hasTemporaryName();
    pending_.push_back(Pending{std::move(output), name, counter, 0});
    if (counter != nullptr) {
        ++*counter;
    }
    pendingBytes_ += size;
    pendingNamed_ += named ? 1 : 0;
    if (pending_.size() >= kMaxFiles || pendingBytes_ >= kMaxBytes ||
        pendingNamed_ >= kNamedLimit) {
        return Flush();
    }
    return true;
}

void CommitBatch::SyncAll() {
    // One sync of the filesystem costs one flush of the device; a sync per file costs one each.
    // Where that sync is not known to make every file durable, or it failed (perhaps for another
    // process's file), each file is synced to learn which of ours failed.
    const bool allSynced = SyncFilesystem(directory_.fd()) == 0;
    for (Pending& file : pending_) {
        file.syncError = allSynced ? 0 : file.file.SyncPrepared();
    }
}

bool CommitBatch::Flush() {
    if (failed_) {
        return false;
    }
    if (pending_.empty()) {
        return true;
    }
    SyncAll();
    std::size_t linked = 0;
    for (; linked < pending_.size(); ++linked) {
        Pending& file = pending_[linked];
        if (file.syncError != 0) {
            DiscardFrom(linked);
            Report(kWriteError);
            return false;
        }
        if (file.file.CommitSynced() != 0) {
            const std::string name = file.name;
            DiscardFrom(linked);
            Report("Error creating " + name);
            return false;
        }
    }
    Pending& last = pending_.back();
    if (SyncDirectoryOf(directory_.fd()) != 0) {
        // The names are there but may not survive a crash: reported for the last one, which is
        // not counted, as a single commit whose directory sync failed.
        const std::string name = last.name;
        if (last.counter != nullptr) {
            --*last.counter;
        }
        pending_.clear();
        pendingBytes_ = 0;
        pendingNamed_ = 0;
        Report("Error creating " + name);
        return false;
    }
    pending_.clear();
    pendingBytes_ = 0;
    pendingNamed_ = 0;
    return true;
}

bool CommitBatch::Finish() {
    const bool flushed = Flush();
    if (installed_) {
        host_.SetMessageBarrier(nullptr);
        installed_ = false;
    }
    return flushed;
}

int CommitBatch::StatName(const std::string& name, FileStat& out) {
    for (const Pending& file : pending_) {
        if (file.name == name) {
            Flush();
            break;
        }
    }
    return directory_.StatName(name.c_str(), out);
}

std::optional<Answer> CommitBatch::BeforeMessage(Buttons buttons) {
    if (reporting_) {
        return std::nullopt;
    }
    if (failed_ || !Flush()) {
        return SafeAnswer(buttons);
    }
    return std::nullopt;
}

}  // namespace tarnel
