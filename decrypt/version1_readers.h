// Version1Readers: where Open and Decrypt hand over a version 1.0 archive (magic "TRN8", or a
// "Begin TRN7" line): the two listers and the two decryptors of the old formats. An engine for
// those formats implements this interface and is set in DecryptState::version1.
//
// Promises of the callers:
// - Only file sources reach a lister, and only the disk target reaches a decryptor; the
//   callers have refused everything else with "Source and target must be disk files\rwhen
//   decrypting version 1.0 files.". They also hold the "job running" guard.
// - ListVersion1Binary gets the archive open just after its first 5 bytes, kind 1 or 2;
//   ListVersion1Ascii gets the reader positioned just after the "Begin TRN7" line, kind "01"
//   or "02". state.sourcePath and state.sourceName are set, the page has been cleared. A
//   lister fills the list, the labels, the buttons and state's entry tables itself, and
//   returns the number of entries listed (at most kMaxEntries; 0 after an error). The caller
//   then closes the file and sets the list's extent.
// - A decryptor gets the directory that the files go to, and returns how its job ended and how
//   many files it wrote; the decrypt job returns the same.
// BuiltInVersion1Readers(), the readers of format/version1.h, is what every DecryptState starts
// with; UnsupportedVersion1Readers() (also used when DecryptState::version1 is nullptr) reports
// at each step that this program cannot read version 1.0 archives and lists or writes nothing.
// Needs: a Host; format/armour_reader.h; platform/file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decrypt/decrypt_state.h"
#include "decrypt/version1_job.h"
#include "format/armour_reader.h"
#include "host/host.h"
#include "platform/file.h"
#include "decrypt/decrypt_job.h"

namespace tarnel {

class Version1Readers {
  public:
    virtual ~Version1Readers() = default;

    virtual std::uint16_t ListVersion1Binary(Host& host, DecryptState& state, File& source,
                                             int kind) = 0;
    virtual std::uint16_t ListVersion1Ascii(Host& host, DecryptState& state, ArmourReader& source,
                                            std::string_view kind) = 0;
    [[nodiscard]] virtual DecryptResult DecryptVersion1Binary(Host& host, DecryptState& state,
                                                              const std::string& directory) = 0;
    [[nodiscard]] virtual DecryptResult DecryptVersion1Ascii(Host& host, DecryptState& state,
                                                             const std::string& directory) = 0;
};

// The text of the refusal: sourceName + " is a version 1.0 archive.\rThis program cannot read
// version 1.0 archives."
std::string Version1UnsupportedText(std::string_view sourceName);

Version1Readers& BuiltInVersion1Readers();
Version1Readers& UnsupportedVersion1Readers();

}  // namespace tarnel
