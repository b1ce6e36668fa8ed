#include "host/list_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "platform/file.h"

namespace tarnel {

void AddFilesFromDialog(Host& host, FileListId id) {
    Session& session = host.session();
    FileList& list = session.List(id);
    const char* caption =
        id == FileListId::Encrypt ? "Select files to encrypt" : "Select files to wipe";
    FileSelection chosen = host.SelectFiles(caption, session.lastDirectory);
    if (!chosen.directory.empty()) {
        session.lastDirectory = chosen.directory;
    }
    switch (chosen.kind) {
        case FileSelection::Kind::Cancelled:
            return;
        case FileSelection::Kind::Selected:
            for (const std::string& path : chosen.paths) {
                list.Add(path);  // beyond the limit: skipped without a word
            }
            break;
        case FileSelection::Kind::Typed:
            if (chosen.paths.empty()) {
                return;
            }
            // Links are followed: what counts is that the name leads to a regular file.
            if (FileStat stat;
                TryStatPath(chosen.paths.front().c_str(), stat, true) != 0 || !stat.isRegular()) {
                host.ShowError(chosen.paths.front() + " does not exist.");
                return;
            }
            list.Add(chosen.paths.front());
            break;
    }
    host.refreshListSummary(id);
    if (list.IsFull()) {
        host.ShowInformation("1000 file limit has been reached.");
    }
}

void RemoveSelectedFiles(Host& host, FileListId id) {
    host.session().List(id).RemoveSelected();
    host.refreshListSummary(id);
}

void ClearFileList(Host& host, FileListId id) {
    host.session().List(id).Clear();
    host.refreshListSummary(id);
}

void CopyEncryptListToWipeList(Host& host) {
    Session& session = host.session();
    session.wipeList.CopyFrom(session.encryptList);
    host.refreshListSummary(FileListId::Wipe);
}

}  // namespace tarnel
