#include "encrypt/encrypt_settings.h"

namespace tarnel {

EncryptSettings ReadEncryptSettings(const PageOptions& options) {
    EncryptSettings settings;
    switch (options.EncryptSourceCB) {
        case EncryptSource::FileList:
        case EncryptSource::Editor:
        case EncryptSource::Clipboard:
            settings.source = options.EncryptSourceCB;
            break;
    }
    switch (options.EncryptTargetCB) {
        case EncryptTarget::BinaryFile:
        case EncryptTarget::AsciiFile:
        case EncryptTarget::SelfExtract:
        case EncryptTarget::Editor:
        case EncryptTarget::Clipboard:
            settings.target = options.EncryptTargetCB;
            break;
    }
    settings.cipher = options.EncryptAlgorithmCB == EncryptAlgorithm::Blowfish
                          ? CipherKind::Blowfish
                          : CipherKind::Pc1;
    settings.compress = options.EncryptCompression;
    settings.encryptHeaders = options.EncryptHeaders;
    return settings;
}

}  // namespace tarnel
