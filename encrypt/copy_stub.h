// The self-extracting stub: where "TRNSFX.DAT" is found, how its embedded length is checked, and
// CopyStub, which copies it in front of a self-extracting archive.
//
// The length field. The stub must hold, exactly once anywhere in its file, the 12 bytes
//     'T' 'R' 'N' 'S' 'T' 'U' 'B' 'L'  L0 L1 L2 L3
// where L0..L3 is `StubLength`, 32-bit little-endian: the size of the stub file in bytes, which
// is also the offset at which the stub looks for the archive behind it. The build writes the
// value into the file after the last strip, and nothing strips the file afterwards. A stub
// whose field is missing, occurs more than once, or differs from the file's size is refused,
// so a re-stripped or truncated stub never makes archives that cannot extract themselves.
//
// Promises: CopyStub copies the stub byte for byte through the output writer in pieces of
// 8192 bytes and returns true only when the whole stub was written and its field matched; every
// failure it names is reported through the host ("Error opening " + path; a refused stub; a
// write error) and sets `abortFlag`. A read error after a successful open throws IoError.
// Needs: format/armour_writer.h (the binary target), host/host.h, platform/file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/armour_writer.h"
#include "host/host.h"

namespace tarnel {

inline constexpr char kStubFileName[] = "TRNSFX.DAT";
inline constexpr std::uint8_t kStubLengthMarker[8] = {'T', 'R', 'N', 'S', 'T', 'U', 'B', 'L'};
inline constexpr std::size_t kStubLengthFieldSize = sizeof kStubLengthMarker + 4;

// The directories searched for the stub, in order: the running program's own directory, then
// the installed <prefix>/lib/tarnel.
std::vector<std::string> StubSearchDirectories();

// `stubPath`: directory + "/TRNSFX.DAT" when a directory is given; otherwise the first search
// directory that holds the stub, or, when none does, the path beside the running program (so
// that the error names where the stub was expected first).
std::string FindStubPath(const std::string& directory);

enum class StubLengthStatus { Ok, Missing, Repeated, Mismatch };

struct StubLengthCheck {
    StubLengthStatus status = StubLengthStatus::Missing;
    std::uint32_t stubLength = 0;  // the value of the first field found
};

// Finds the length field in a byte stream fed in pieces of any size.
class StubLengthScanner {
  public:
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The verdict for a stub of fileSize bytes (all of which must have been fed).
    StubLengthCheck Result(std::uint64_t fileSize) const;

  private:
    std::uint8_t carry_[kStubLengthFieldSize - 1] = {};
    std::size_t carried_ = 0;
    std::uint64_t fed_ = 0;
    int found_ = 0;
    std::uint32_t stubLength_ = 0;
};

// The check over a whole stub held in memory.
StubLengthCheck CheckStubLength(const std::uint8_t* bytes, std::size_t size);

// Copies the stub at stubPath to output (a binary target standing at the start of the file).
bool CopyStub(Host& host, const std::string& stubPath, ArmourWriter& output);

}  // namespace tarnel
