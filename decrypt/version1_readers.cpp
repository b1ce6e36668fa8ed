#include "decrypt/version1_readers.h"

namespace tarnel {

namespace {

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
    void DecryptVersion1Binary(Host& host, DecryptState& state, const std::string&) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
    }
    void DecryptVersion1Ascii(Host& host, DecryptState& state, const std::string&) override {
        host.ShowError(Version1UnsupportedText(state.sourceName));
    }
};

}  // namespace

std::string Version1UnsupportedText(std::string_view sourceName) {
    return std::string(sourceName) +
           " is a version 1.0 archive.\rThis program cannot read version 1.0 archives.";
}

Version1Readers& UnsupportedVersion1Readers() {
    static Unsupported readers;
    return readers;
}

}  // namespace tarnel
