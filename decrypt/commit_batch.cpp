#include "decrypt/commit_batch.h"

#include <sys/resource.h>

#include <algorithm>
#include <future>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/question.h"
#include "host/session.h"
#include "platform/pending_files.h"
#include "platform/writeback.h"

namespace tarnel {

namespace {

constexpr std::string_view kWriteError = "Write error, disk may be full.";
// Hidden names in one batch: two batches (one being synced, one being added to) leave slots of
// the pending-file table to the commit's own hidden names and to other files.
constexpr std::size_t kNamedLimit = (kMaxPendingFiles - 2) / 2;

// The open files of one batch: a quarter of the descriptors this process may have.
std::size_t FilesPerBatch() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return CommitBatch::kMaxFiles;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1,
                                   CommitBatch::kMaxFiles);
}

// Names that a filesystem which ignores case (vfat) takes for the same file.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&upper](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

CommitBatch::CommitBatch(Host& host, const TargetDirectory& directory)
    : host_(host), directory_(directory), maxFiles_(FilesPerBatch()) {
    pending_.reserve(maxFiles_);
    host_.SetMessageBarrier(this);
    installed_ = true;
}

CommitBatch::~CommitBatch() {
    if (sync_.valid()) {
        sync_.wait();
    }
    DiscardAll();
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

void CommitBatch::Discard(std::vector<Pending>& files, std::size_t first) {
    for (std::size_t i = first; i < files.size(); ++i) {
        files[i].file.Discard();
        if (files[i].counter != nullptr) {
            --*files[i].counter;
        }
    }
    files.clear();
}

void CommitBatch::DiscardAll() {
    Discard(synced_, 0);
    Discard(pending_, 0);
    pendingBytes_ = 0;
    pendingNamed_ = 0;
}

bool CommitBatch::Add(ReplacementFile& output, const std::string& name, std::uint64_t size,
                      std::uint32_t* counter) {
    if (failed_) {
        output.Discard();
        return false;
    }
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
    if (pending_.size() < maxFiles_ && pendingBytes_ < kMaxBytes && pendingNamed_ < kNamedLimit) {
        return true;
    }
    if (sync_.valid() && !LinkSynced(sync_.get())) {
        return false;
    }
    synced_ = std::move(pending_);
    pending_.clear();
    pendingBytes_ = 0;
    pendingNamed_ = 0;
    try {
        sync_ = std::async(std::launch::async, SyncFilesystem, directory_.fd());
    } catch (const std::system_error&) {
        // No thread to be had: synced here.
        return LinkSynced(SyncFilesystem(directory_.fd()));
    }
    return true;
}

bool CommitBatch::SyncDirectory() {
    if (!namesUnsynced_) {
        return true;
    }
    namesUnsynced_ = false;
    if (SyncDirectoryOf(directory_.fd()) == 0) {
        return true;
    }
    // The names are there but may not survive a crash: reported for the last one, which is
    // not counted, as a single commit whose directory sync failed.
    if (lastLinkedCounter_ != nullptr) {
        --*lastLinkedCounter_;
    }
    DiscardAll();
    Report("Error creating " + lastLinked_);
    return false;
}

bool CommitBatch::LinkSynced(int syncResult) {
    if (syncResult == 0) {
        // The sync of the filesystem also made the names linked before it durable.
        namesUnsynced_ = false;
    } else {
        // Not synced as a whole (or something on the filesystem failed): each file on its own,
        // to learn which of ours failed.
        if (!SyncDirectory()) {
            return false;
        }
        for (Pending& file : synced_) {
            file.syncError = file.file.SyncPrepared();
        }
    }
    for (std::size_t i = 0; i < synced_.size(); ++i) {
        Pending& file = synced_[i];
        const bool written = file.syncError == 0;
        if (!written || file.file.CommitSynced() != 0) {
            const std::string name = file.name;
            Discard(synced_, i);
            DiscardAll();
            Report(written ? "Error creating " + name : std::string(kWriteError));
            return false;
        }
        namesUnsynced_ = true;
        lastLinked_ = file.name;
        lastLinkedCounter_ = file.counter;
    }
    synced_.clear();
    return true;
}

bool CommitBatch::Flush() {
    if (failed_) {
        return false;
    }
    if (sync_.valid() && !LinkSynced(sync_.get())) {
        return false;
    }
    if (!pending_.empty()) {
        synced_ = std::move(pending_);
        pending_.clear();
        pendingBytes_ = 0;
        pendingNamed_ = 0;
        if (!LinkSynced(SyncFilesystem(directory_.fd()))) {
            return false;
        }
    }
    return SyncDirectory();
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
    // A filesystem that ignores case (vfat) takes a name that differs only in case for the
    // same: such a pending file is committed first too, so that the job asks before replacing
    // it.
    for (const std::vector<Pending>* files : {&synced_, &pending_}) {
        for (const Pending& file : *files) {
            if (SameIgnoringCase(file.name, name)) {
                (void)Flush();
                return directory_.StatName(name.c_str(), out);
            }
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
