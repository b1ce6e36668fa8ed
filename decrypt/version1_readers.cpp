#include <span>

#include "decrypt/version1_readers.h"

#include "decrypt/open_source.h"
#include "decrypt/version1_job.h"
#include "host/job_outcome.h"

namespace tarnel {

namespace {

// The readers of format/version1.h over the decrypt side's state.
class BuiltIn final : public Version1Readers {
  public:
    std::uint16_t ListVersion1Binary(Host& host, DecryptState& state, File& source,
                                     int kind) override {
        return Listed(host, state, tarnel::ListVersion1Binary(host, Tables(state), source, kind));
    }
    std::uint16_t ListVersion1Ascii(Host& host, DecryptState& state, ArmourReader& source,
                                    std::string_view kind) override {
        return Listed(host, state, tarnel::ListVersion1Ascii(host, Tables(state), source, kind));
    }
    DecryptResult DecryptVersion1Binary(Host& host, DecryptState& state,
                                        const std::string& directory) override {
        return tarnel::DecryptVersion1Binary(host, Tables(state), state.Version, state.EntryCount,
                                             directory);
    }
    DecryptResult DecryptVersion1Ascii(Host& host, DecryptState& state,
                                       const std::string& directory) override {
        return tarnel::DecryptVersion1Ascii(host, Tables(state), state.Version, state.EntryCount,
                                            directory);
    }

  private:
    static Version1Archive Tables(DecryptState& state) {
        return {state.sourcePath, state.sourceName, state.EntryPositions, state.EntrySplitFiles,
                state.EntryPlainSizes};
    }
    // A listing that failed leaves no lines behind that the tables do not hold.
    static std::uint16_t Listed(Host& host, DecryptState& state, std::uint16_t count) {
        if (count == 0) {
            detail::ResetSource(host, state);
        }
        return count;
    }
};

class Unsupported final : public Version1Readers {
  public:
    std::uint16_t ListVersion1Binary(Host& host, DecryptState& state, File&, int) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
        return 0;
    }
    std::uint16_t ListVersion1Ascii(Host& host, DecryptState& state, ArmourReader&,
                                    std::string_view) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
        return 0;
    }
    DecryptResult DecryptVersion1Binary(Host& host, DecryptState& state,
                                        const std::string&) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
        return {JobOutcome::Failed, 0};
    }
    DecryptResult DecryptVersion1Ascii(Host& host, DecryptState& state,
                                       const std::string&) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
        return {JobOutcome::Failed, 0};
    }
};

}  // namespace

std::string Version1UnsupportedText(std::string_view sourceName) {
    return std::string(sourceName) +
           " is a version 1.0 archive.\rThis program cannot read version 1.0 archives.";
}

Version1Readers& BuiltInVersion1Readers() {
    static BuiltIn readers;
    return readers;
}

Version1Readers& UnsupportedVersion1Readers() {
    static Unsupported readers;
    return readers;
}

}  // namespace tarnel
