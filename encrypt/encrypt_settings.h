// EncryptSettings: what the encrypt job reads from the Encrypt page when it starts (source,
// target, cipher, "Compress files", "Encrypt headers") and where it looks for the stub.
//
// Promises: ReadEncryptSettings takes the page's options as they are; an option outside its
// box's items reads as the box's first item, as the page starts. "Encrypt headers" is read
// once, here, for the whole job.
// Needs: host/session.h (PageOptions), format/binary_layout.h (CipherKind).
#pragma once

#include <string>

#include "format/binary_layout.h"
#include "host/session.h"

namespace tarnel {

struct EncryptSettings {
    EncryptSource source = EncryptSource::FileList;
    EncryptTarget target = EncryptTarget::BinaryFile;
    CipherKind cipher = CipherKind::Pc1;  // `EncryptAlgorithmCB`
    bool compress = false;                // `EncryptCompression`
    bool encryptHeaders = false;          // `EncryptHeaders`
    // The directory that holds "TRNSFX.DAT"; empty: beside the running program, then
    // <prefix>/lib/tarnel (FindStubPath in encrypt/copy_stub.h).
    std::string stubDirectory;
    // Threads that read and compress the entries of a file list while the job's thread
    // writes: 0, one per processor this process may use; 1, none (the job's thread does all).
    // The archive is the same either way.
    unsigned threads = 0;
};

EncryptSettings ReadEncryptSettings(const PageOptions& options);

}  // namespace tarnel
