#include "encrypt/encrypt_settings.h"

namespace tarnel {

EncryptSettings ReadEncryptSettings(const PageOptions& options) {
    EncryptSettings settings;
    if (options.EncryptSourceCB >= 0 && options.EncryptSourceCB <= 2) {
        settings.source = static_cast<EncryptSource>(options.EncryptSourceCB);
    }
    if (options.EncryptTargetCB >= 0 && options.EncryptTargetCB <= 4) {
        settings.target = static_cast<EncryptTarget>(options.EncryptTargetCB);
    }
    settings.cipher = options.EncryptAlgorithmCB == 1 ? CipherKind::Blowfish : CipherKind::Pc1;
    settings.compress = options.EncryptCompression;
    settings.encryptHeaders = options.EncryptHeaders;
    return settings;
}

}  // namespace tarnel
