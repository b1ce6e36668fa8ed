#include "sfx/extracted_file.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos_time.h"
#include "platform/file.h"
#include "platform/pending_files.h"

namespace tarnel {

int ExtractedFile::Create(const TargetDirectory& directory, const char* name) noexcept {
    return file_.Create(directory, name, NewFileKind::Plain);
}

bool ExtractedFile::Write(const std::uint8_t* bytes, std::size_t count) noexcept {
    return file_.handle().Write(bytes, count).count == count;
}

void ExtractedFile::SetStamp(std::uint32_t fileStamp) noexcept {
    std::time_t moment = 0;
    if (DosStampToTime(fileStamp, moment)) {
        timespec when = {};
        when.tv_sec = moment;
        // A stamp the file system refuses is not worth losing the file for.
        (void)file_.handle().SetTimes(when, when);
    }
}

int ExtractedFile::Commit() noexcept {
    return file_.Commit();
}

int ExtractedFile::CommitBeside(char* chosen, std::size_t size) noexcept {
    return file_.CommitBeside(chosen, size);
}

void ExtractedFile::Discard() noexcept {
    file_.Discard();
}

void SfxRemoveTemporaryOnSignals() noexcept {
    RemovePendingFilesOnSignals();
}

}  // namespace tarnel
