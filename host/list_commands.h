// The commands of the Encrypt and Wipe pages on their file lists: Add (through the file
// selection dialog), Remove, Clear and Copy, each followed by `refreshListSummary`.
//
// Promises: AddFilesFromDialog opens the dialog in `lastDirectory` with the list's Add caption
// ("Select files to encrypt" / "Select files to wipe") and leaves `lastDirectory` at the
// dialog's directory. Cancel adds nothing and shows nothing. A typed name that is not an
// existing regular file shows the error path + " does not exist." and adds nothing. Files beyond
// the 1000-line limit are skipped; whenever the list is full after an Add the information
// "1000 file limit has been reached." follows.
// Needs: a Host and its Session.
#pragma once

#include "host/host.h"
#include "host/session.h"

namespace tarnel {

void AddFilesFromDialog(Host& host, FileListId list);
void RemoveSelectedFiles(Host& host, FileListId list);
void ClearFileList(Host& host, FileListId list);
// The wipe list becomes a copy of the encrypt list (`WipeCopyBtn`).
void CopyEncryptListToWipeList(Host& host);

}  // namespace tarnel
