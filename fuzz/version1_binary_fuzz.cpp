// Fuzz target: the version 1.0 binary lister and decryptor. The input is the archive file; its
// byte 4 picks the kind (1: one key word, anything else: five). The lister walks the headers;
// when it lists anything, every entry is decrypted with the fixed password into a directory of
// its own. Never crashes, never loops (every step reads forward), reports every failed listing,
// and writes nothing but complete files under the entries' own names into that directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/blowfish.h"
#include "decrypt/version1_job.h"
#include "format/armour_codec.h"
#include "platform/file.h"
#include "version1_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnel;
    const Version1FuzzScratch& scratch = Version1Scratch();
    scratch.Reset();
    scratch.Put("OLD.TRN", std::string_view(reinterpret_cast<const char*>(data), size));
    const int kind = size > 4 && data[4] == 1 ? 1 : 2;

    Version1FuzzHost host;
    Version1FuzzTables tables;
    const Version1Archive archive = tables.For(scratch.in() + "/OLD.TRN");
    std::uint16_t count = 0;
    {
        File source = File::OpenRead(archive.path);
        count = ListVersion1Binary(host, archive, source, kind);
    }
    if (count == 0 && host.shown == 0) {
        std::abort();
    }
    if (count > 0) {
        // Any outcome is right for damaged input; what is checked is what lands on the disk.
        (void)DecryptVersion1Binary(host, archive, kind, count, scratch.out());
    }
    scratch.Check(host.panels);
    return 0;
}
