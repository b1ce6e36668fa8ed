// Fuzz target: the version 1.0 ASCII lister and decryptor. The input is the text; each byte
// 0x1E in it starts the next split file (OLD.ASC, then OLD.T02, OLD.T03, ...). When a
// "Begin TRN7" line is found the lister walks the header lines across the split files; when it
// lists anything, every entry is decrypted with the fixed password into a directory of its own.
// Never crashes, never loops, reports every failed listing, and writes nothing but complete
// files under the entries' own names into that directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/blowfish.h"
#include "decrypt/version1_job.h"
#include "format/armour_codec.h"
#include "format/armour_reader.h"
#include "version1_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnel;
    const Version1FuzzScratch& scratch = Version1Scratch();
    scratch.Reset();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (unsigned number = 1; number <= 9; ++number) {
        const std::size_t seam = number < 9 ? rest.find('\x1E') : std::string_view::npos;
        scratch.Put(number == 1 ? "OLD.ASC" : "OLD.T0" + std::to_string(number),
                    rest.substr(0, seam));
        if (seam == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(seam + 1);
    }

    Version1FuzzHost host;
    Version1FuzzTables tables;
    const Version1Archive archive = tables.For(scratch.in() + "/OLD.ASC");
    ArmourReader reader;
    if (reader.OpenFile(archive.path) != 0) {
        std::abort();
    }
    if (!reader.FindBeginLine() || reader.beginKind != '7') {
        scratch.Check(host.panels);
        return 0;
    }
    const int kind = reader.Version == 1 ? 1 : 2;
    const std::uint16_t count = ListVersion1Ascii(host, archive, reader, kind == 1 ? "01" : "02");
    reader.Close();
    if (count == 0 && host.shown == 0) {
        std::abort();
    }
    if (count > 0) {
        // Any outcome is right for damaged input; what is checked is what lands on the disk.
        (void)DecryptVersion1Ascii(host, archive, kind, count, scratch.out());
    }
    scratch.Check(host.panels);
    return 0;
}
