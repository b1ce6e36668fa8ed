/*
 * Checks the byte layout of archive and entry headers, the size arithmetic built on it, the check
 * value of the Pc1 cipher and the reading of entry headers from a byte source. The header tests
 * share one path: MakeHeader fills the fields, Serialize turns them into bytes, and
 * EntryHeaderGroup adds the length and, if wanted, the encryption. MemorySource then feeds such a
 * group to ReadEntryHeader and records how much was consumed. Damaged input is made by altering
 * good bytes at known offsets, so a change to the layout also means changing the offsets used
 * here.
 */
#include "format/binary_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The numeric fields from PlainSize to NextEntry hold the byte values 1 to 20 in ascending order
// once written little-endian, so a swapped byte or misplaced field shows up at once. The name may
// have at most 255 characters, because its length is stored in one byte.
EntryHeader MakeHeader(const std::string& name) {
    EntryHeader h;
    h.Method = 1;
    h.PlainSize = 0x04030201;
    h.StoredSize = 0x08070605;
    h.FileStamp = 0x0C0B0A09;
    h.Crc = 0x100F0E0D;
    h.NextEntry = 0x14131211;
    h.nameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(h.Name, name.data(), name.size());
    return h;
}

Bytes Serialize(const EntryHeader& h) {
    // The buffer has the largest header size because the real length is known only from the
    // serialiser's return value, to which it is then cut.
    Bytes out(kMaxHeaderLength);
    out.resize(SerializeEntryHeader(h, out.data()));
    return out;
}

TEST(BinaryLayout, HeaderLengthFollowsTheNameLength) {
    struct Case {
        std::size_t nameLength;
        std::uint16_t expected;
    };
    // The length is 25 fixed bytes plus the name, rounded up to a multiple of 8. A name of 7 gives
    // 32 and fits exactly, 8 gives 33 and rounds up to 40, and 255 gives 280, the largest header.
    const Case cases[] = {{0, 32},  {1, 32},  {7, 32},    {8, 40},   {12, 40},
                          {15, 40}, {16, 48}, {254, 280}, {255, 280}};
    for (const Case& c : cases) {
        EXPECT_EQ(HeaderLengthForName(c.nameLength), c.expected) << c.nameLength;
        const Bytes bytes = Serialize(MakeHeader(std::string(c.nameLength, 'N')));
        EXPECT_EQ(bytes.size(), c.expected) << c.nameLength;
    }
}

TEST(BinaryLayout, ArchiveHeaderBytesAreLittleEndianAtTheirOffsets) {
    ArchiveHeader h;
    h.Version = 4;
    // The two bytes differ so that their order can be seen: 0x0201 must be stored as 01 02.
    // CheckValue works the same way below.
    h.body.EntryCount = 0x0201;
    h.body.HeadersEncrypted = 1;
    h.body.CaseSensitive = 0;
    const std::uint8_t salt[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const std::uint8_t iv[8] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8};
    std::memcpy(h.body.Salt, salt, 5);
    std::memcpy(h.body.ArchiveIv, iv, 8);
    h.body.CheckValue = 0xC2C1;
    std::uint8_t out[24];
    SerializeArchiveHeader(h, out);
    const Bytes expected = {'T',  'R',  'N',  'X',  4,    0x01, 0x02, 1,    0,    0xA1, 0xA2, 0xA3,
                            0xA4, 0xA5, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xC1, 0xC2};
    EXPECT_EQ(Bytes(out, out + 24), expected);

    const ArchiveHeader back = ParseArchiveHeader(out);
    EXPECT_TRUE(IsArchiveMagic(back.Magic));
    EXPECT_EQ(back.Version, 4);
    EXPECT_EQ(back.body.EntryCount, 0x0201);
    EXPECT_EQ(back.body.HeadersEncrypted, 1);
    EXPECT_EQ(back.body.CheckValue, 0xC2C1);
    EXPECT_EQ(Bytes(back.body.ArchiveIv, back.body.ArchiveIv + 8), Bytes(iv, iv + 8));
    // The body is the header without the magic (4 bytes) and the version (1 byte), so its 19 bytes
    // must equal bytes 5 to 23 of the full header.
    std::uint8_t body[19];
    SerializeArchiveHeaderBody(back.body, body);
    EXPECT_EQ(Bytes(body, body + 19), Bytes(out + 5, out + 24));

    EXPECT_TRUE(IsCipherVersion(3));
    EXPECT_TRUE(IsCipherVersion(4));
    for (int v : {0, 1, 2, 5, 6, 7, 255}) {
        EXPECT_FALSE(IsCipherVersion(static_cast<std::uint8_t>(v))) << v;
    }
}

TEST(BinaryLayout, EntryHeaderBytesAndRoundTrip) {
    const Bytes bytes = Serialize(MakeHeader("README.TXT"));
    ASSERT_EQ(bytes.size(), 40u);
    // The magic takes bytes 0 to 2, Method byte 3, the five 32-bit fields bytes 4 to 23, the name
    // length byte 24, and the name starts at 25. 25 + 10 = 35, so five zero bytes pad the header
    // to 40.
    const Bytes fields = {'T', 'R', 'N', 1,   1,   2,   3,   4,  5,  6,  7,  8,   9,   10,
                          11,  12,  13,  14,  15,  16,  17,  18, 19, 20, 10, 'R', 'E', 'A',
                          'D', 'M', 'E', '.', 'T', 'X', 'T', 0,  0,  0,  0,  0};
    EXPECT_EQ(bytes, fields);
    EntryHeader back;
    ASSERT_EQ(ParseEntryHeader(bytes.data(), 40, back), HeaderStatus::Ok);
    EXPECT_EQ(back.Method, 1);
    EXPECT_EQ(back.PlainSize, 0x04030201u);
    EXPECT_EQ(back.StoredSize, 0x08070605u);
    EXPECT_EQ(back.FileStamp, 0x0C0B0A09u);
    EXPECT_EQ(back.Crc, 0x100F0E0Du);
    EXPECT_EQ(back.NextEntry, 0x14131211u);
    EXPECT_STREQ(back.Name, "README.TXT");
}

// Names keep only their last path component; unusable names and impossible lengths are a
// corrupted header.
TEST(BinaryLayout, CorruptedHeaders) {
    struct Case {
        const char* why;
        std::string name;      // stored name
        std::uint16_t length;  // L handed to the parser (0: the serialised length)
        int nameLengthByte;    // overrides the stored length byte when >= 0
        bool breakMagic;
        HeaderStatus expected;
        const char* reduced;  // name after parsing, for Ok
    };
    // A length of 32 leaves 32 - 25 = 7 bytes for the name, so a stored name length of 7 passes
    // and 8 does not. With "ABC" and a length byte of 7, four padding zeros become part of the
    // name, and a NUL makes it unusable. The name with a NUL inside needs its explicit size, or
    // the string would end at the "A".
    const Case cases[] = {
        {"plain 8.3 name", "A.TXT", 0, -1, false, HeaderStatus::Ok, "A.TXT"},
        {"directories dropped", "DIR/SUB/A.TXT", 0, -1, false, HeaderStatus::Ok, "A.TXT"},
        {"backslashes too", "C:\\DOS\\A.TXT", 0, -1, false, HeaderStatus::Ok, "A.TXT"},
        {"climbing out is cut", "../../ETC/X", 0, -1, false, HeaderStatus::Ok, "X"},
        {"dots inside a name are fine", "..A", 0, -1, false, HeaderStatus::Ok, "..A"},
        {"empty name", "", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"only a directory", "DIR/", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"dot", ".", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"dot dot", "..", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"dot dot after a directory", "A\\..", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"NUL inside", std::string("A\0B", 3), 0, -1, false, HeaderStatus::BadName, nullptr},
        {"control byte", "A\x1F", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"DEL", "A\x7F", 0, -1, false, HeaderStatus::BadName, nullptr},
        {"name length beyond L - 25", "ABCDEFG", 32, 8, false, HeaderStatus::BadName, nullptr},
        {"name length L - 25 fits", "ABCDEFG", 32, 7, false, HeaderStatus::Ok, "ABCDEFG"},
        {"padding inside the name", "ABC", 32, 7, false, HeaderStatus::BadName, nullptr},
        {"no TRN", "A", 0, -1, true, HeaderStatus::BadMagic, nullptr},
        {"L below 32", "A", 24, -1, false, HeaderStatus::BadLength, nullptr},
        {"L not a multiple of 8", "A", 33, -1, false, HeaderStatus::BadLength, nullptr},
        {"L above 280", "A", 288, -1, false, HeaderStatus::BadLength, nullptr},
        {"L zero", "A", 0xFFFF, -1, false, HeaderStatus::BadLength, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bytes = Serialize(MakeHeader(c.name));
        bytes.resize(400, 'Z');  // room for any length the case claims
        if (c.nameLengthByte >= 0) {
            // Byte 24 is the stored name length, directly before the name.
            bytes[24] = static_cast<std::uint8_t>(c.nameLengthByte);
        }
        if (c.breakMagic) {
            bytes[2] = 'X';
        }
        std::uint16_t length = c.length == 0 ? HeaderLengthForName(c.name.size()) : c.length;
        // 0 already means "use the serialised length" in the table, so 0xFFFF stands in for a real
        // length of zero.
        if (c.length == 0xFFFF) {
            length = 0;
        }
        EntryHeader out;
        EXPECT_EQ(ParseEntryHeader(bytes.data(), length, out), c.expected);
        if (c.reduced != nullptr) {
            EXPECT_STREQ(out.Name, c.reduced);
            // The stored length must shrink with the name: "C:\DOS\A.TXT" comes in with 12
            // characters and leaves with 5.
            EXPECT_EQ(out.nameLength, std::strlen(c.reduced));
        }
    }
}

TEST(BinaryLayout, SizesAndNextEntry) {
    // An empty file with clear headers: HeaderLength, 32 header bytes and DataIv.
    EXPECT_EQ(EntrySize(false, 32, 0), 2u + 32u + 8u);
    // Encrypted headers cost 8 more bytes for the HeaderIv in front of the length.
    EXPECT_EQ(EntrySize(true, 32, 0), 8u + 2u + 32u + 8u);
    EXPECT_EQ(EntrySize(false, 40, 8193), 2u + 40u + 8u + 8200u);
    // The result is an absolute position, the entry's own offset plus its size: 24 + 50 + 8 = 82
    // would be the sum for 32 header bytes...
    EXPECT_EQ(BinaryNextEntry(24, false, 32, 1), 24u + 2u + 32u + 8u + 8u);
    // Self-extracting: the first entry follows the stub and the archive header.
    const std::uint64_t stub = 14624;
    EXPECT_GE(BinaryNextEntry(stub + kArchiveHeaderSize, false, 32, 0), stub + 24 + 2 + 32 + 8);

    EXPECT_EQ(PaddedSize(0), 0u);
    EXPECT_EQ(PaddedSize(1), 8u);
    EXPECT_EQ(PaddedSize(8), 8u);
    EXPECT_EQ(PaddedSize(8193), 8200u);
    // StoredSize 8193 is read as a chunk of 8192 and one of 1 meaningful byte in 8.
    std::uint32_t remaining = 8193;
    std::vector<std::uint32_t> reads;
    while (remaining > 0) {
        const std::uint32_t k = ChunkSize(remaining);
        reads.push_back(PaddedSize(k));
        // Subtracts the meaningful bytes, not the padded ones. Taking 8 from the last remaining 1
        // would wrap the unsigned value and the loop would run on.
        remaining -= k;
    }
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{8192, 8}));

    // One empty file in ASCII: one line for the header group, one for DataIv, in clear and
    // encrypted (8 + 2 + 32 = 42 bytes still fit one line).
    EXPECT_EQ(ArmourEntryLines(false, 32, 0), 2u);
    EXPECT_EQ(ArmourEntryLines(true, 32, 0), 2u);
    // The header group and the data group start on separate lines, so their line counts are
    // rounded up separately: 50 bytes need two lines, and DataIv adds a third.
    EXPECT_EQ(ArmourEntryLines(true, 40, 0), 3u);    // 50 bytes: two header lines
    EXPECT_EQ(ArmourEntryLines(false, 32, 40), 2u);  // 8 + 40 = 48: exactly one line
    // One byte more than the case above no longer fits in 48 with DataIv, so the data takes two
    // lines besides the one for the header.
    EXPECT_EQ(ArmourEntryLines(false, 32, 41), 3u);
}

// The RC4 generator written out naively, to check the PC1 check value's keying: key bytes are
// ArchiveIv 0-4 and DigestBytes 0-4, 10 000 bytes are dropped, then k1 + 256 * k2.
std::uint16_t ReferencePc1Check(const std::uint8_t iv[8], const std::uint8_t digestBytes[20]) {
    // Only the first five of the eight IV bytes enter the key, followed by five digest bytes.
    std::uint8_t key[10];
    std::memcpy(key, iv, 5);
    std::memcpy(key + 5, digestBytes, 5);
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    // RC4 key setup: the ten key bytes repeat over the 256 steps, and the mask keeps j within the
    // table.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 10]) & 255;
        std::swap(s[i], s[j]);
    }
    // The generator starts again from zero with its own i and j. The lambda captures them by
    // reference, so they carry over from one call to the next.
    int i = 0, j = 0;
    auto next = [&] {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        return s[(s[i] + s[j]) & 255];
    };
    for (int n = 0; n < 10000; ++n) {
        next();
    }
    // Two separate statements fix which byte is drawn first. In a single expression the order of
    // the two calls would be unspecified, and k1 and k2 could change places.
    const std::uint8_t k1 = next();
    const std::uint8_t k2 = next();
    return static_cast<std::uint16_t>(k1 + 256 * k2);
}

PasswordDigest DigestOf(const std::string& password) {
    // The fixed salt makes the digest depend on the password alone, so a test can derive the same
    // key again or a different one on purpose.
    const std::uint8_t salt[5] = {1, 2, 3, 4, 5};
    KeyText text;
    BuildKeyText(text, reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                 true, salt);
    return ComputeDigest(DigestAlgorithm::Sha1, text.bytes, text.length);
}

TEST(BinaryLayout, Pc1CheckValueUsesIvAndDigestBytes) {
    const std::uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    for (const char* password : {"secret", "another one"}) {
        const PasswordDigest digest = DigestOf(password);
        ArchiveCipher cipher;
        // The kind is set before the key, since the key setup works on the cipher chosen here.
        cipher.kind = CipherKind::Pc1;
        ArchiveCipherSetKey(cipher, digest);
        EXPECT_EQ(ArchiveCheckValue(cipher, iv), ReferencePc1Check(iv, digest.DigestBytes))
            << password;
    }
}

// Stands in for a file: Read hands out up to the requested count, then fewer bytes, then 0 at the
// end. The position stays in the object, so a test can see how far a reader got. The ByteSource
// holds a plain pointer to this object, which must stay alive and in place while it is used.
struct MemorySource {
    Bytes bytes;
    std::size_t at = 0;
    static std::size_t Read(void* context, std::uint8_t* buffer, std::size_t count) {
        auto* self = static_cast<MemorySource*>(context);
        const std::size_t n = std::min(count, self->bytes.size() - self->at);
        // An empty vector may return a null data pointer, which must not be passed to memcpy even
        // for zero bytes.
        if (n > 0) {
            std::memcpy(buffer, self->bytes.data() + self->at, n);
        }
        self->at += n;
        return n;
    }
    ByteSource source() { return ByteSource{this, &MemorySource::Read}; }
};

// HeaderIv, HeaderLength and the header, encrypted as the writer does.
Bytes EntryHeaderGroup(ArchiveCipher& cipher, bool encrypted, const EntryHeader& header) {
    const std::uint8_t iv[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    Bytes header_bytes = Serialize(header);
    Bytes group;
    if (encrypted) {
        ArchiveCipherStart(cipher, iv);
        // Encrypts in place before the group is put together. HeaderIv and HeaderLength stay in
        // clear, because a reader needs both before it can decrypt the header.
        ArchiveEncrypt(cipher, header_bytes.data(), header_bytes.size());
        group.insert(group.end(), iv, iv + 8);
    }
    // HeaderLength is stored low byte first.
    group.push_back(static_cast<std::uint8_t>(header_bytes.size()));
    group.push_back(static_cast<std::uint8_t>(header_bytes.size() >> 8));
    group.insert(group.end(), header_bytes.begin(), header_bytes.end());
    return group;
}

TEST(BinaryLayout, ReadEntryHeaderInClearAndEncryptedForBothCiphers) {
    const PasswordDigest digest = DigestOf("pass");
    for (CipherKind kind : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cipher " << int(kind) << " enc " << encrypted);
            ArchiveCipher cipher;
            cipher.kind = kind;
            ArchiveCipherSetKey(cipher, digest);
            MemorySource in{EntryHeaderGroup(cipher, encrypted, MakeHeader("LONGER NAME.DOC"))};
            EntryHeader out;
            // The cipher object has just been used for encrypting. The read succeeds only if
            // decryption starts from the HeaderIv in the group and not from the state left behind.
            const EntryReadResult r = ReadEntryHeader(in.source(), encrypted, cipher, out);
            EXPECT_EQ(r.status, EntryReadStatus::Ok);
            // The name has 15 characters, and 25 + 15 = 40 needs no padding.
            EXPECT_EQ(r.headerLength, 40);
            EXPECT_STREQ(out.Name, "LONGER NAME.DOC");
            EXPECT_EQ(out.NextEntry, 0x14131211u);
            // The reader must take the whole group and no more, 42 bytes in clear or 50 encrypted,
            // since the data part of an entry would follow directly.
            EXPECT_EQ(in.at, in.bytes.size());

            // Another password turns the header into noise, which is a corrupted header.
            if (encrypted) {
                ArchiveCipher wrong;
                wrong.kind = kind;
                ArchiveCipherSetKey(wrong, DigestOf("other"));
                // A new source over the same bytes starts at position 0; the first one has been
                // read to its end.
                MemorySource again{in.bytes};
                EXPECT_EQ(ReadEntryHeader(again.source(), true, wrong, out).status,
                          EntryReadStatus::Corrupted);
            }
        }
    }
}

// Damaged entry-header groups, generated with a fixed seed: every cut is a short read, a
// HeaderLength that is not valid is refused before the header is read, and random noise in
// the header is never accepted as a usable name unless it parses.
TEST(BinaryLayout, DamagedEntryHeaderGroups) {
    struct Damage {
        std::string why;
        Bytes group;
        EntryReadStatus expected;
        std::size_t maxConsumed;
    };
    ArchiveCipher cipher;
    cipher.kind = CipherKind::Pc1;
    ArchiveCipherSetKey(cipher, DigestOf("pass"));
    const Bytes good = EntryHeaderGroup(cipher, false, MakeHeader("GOOD.TXT"));
    std::vector<Damage> damages;
    // The cut stays below the full size, so the group is always incomplete. Cut 0 is an empty
    // source, and cut 1 ends within HeaderLength.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        damages.push_back({"cut at " + std::to_string(cut),
                           Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
                           EntryReadStatus::ShortRead, cut});
    }
    // Every HeaderLength up to 300 and random larger ones, followed by the good header.
    std::mt19937 random(20240607);
    std::vector<std::uint16_t> lengths;
    for (std::uint16_t length = 0; length <= 300; ++length) {
        lengths.push_back(length);
    }
    for (int n = 0; n < 100; ++n) {
        // The cast keeps 16 bits, so a random length can happen to be valid. The expected result
        // is therefore worked out per length and not assumed.
        lengths.push_back(static_cast<std::uint16_t>(random()));
    }
    for (std::uint16_t length : lengths) {
        Bytes g = good;
        g[0] = static_cast<std::uint8_t>(length);
        g[1] = static_cast<std::uint8_t>(length >> 8);
        // 300 bytes after the length cover the largest valid header of 280, so no case ends in a
        // short read. For a length of 48 the last 8 header bytes are 'Q', which must be accepted
        // because they lie behind the name.
        g.resize(2 + 300, 'Q');
        // 32 bytes cannot hold the stored name length 8 (32 - 25 = 7); 40 and more hold it.
        const bool valid = IsValidHeaderLength(length);
        // A valid length is consumed together with its header, 2 + 32 = 34 bytes for 32, even if
        // parsing then fails. An invalid one must stop the reader after the two length bytes.
        damages.push_back({"HeaderLength " + std::to_string(length), g,
                           valid && length >= 40 ? EntryReadStatus::Ok : EntryReadStatus::Corrupted,
                           valid ? 2u + length : 2u});
    }
    for (int n = 0; n < 200; ++n) {
        Bytes g = good;
        // The group has 42 bytes, so the position runs from 5 to 41, from Method to the last
        // padding byte. The name length at 26 can be hit as well: 9 would pull a padding zero into
        // the name, while 4 merely shortens it.
        const std::size_t at = 2 + 3 + random() % (good.size() - 5);  // keep L and "TRN"
        g[at] = static_cast<std::uint8_t>(random());
        damages.push_back(
            {"byte " + std::to_string(at) + " changed", g, EntryReadStatus::Ok, good.size()});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.why);
        MemorySource in{d.group};
        EntryHeader out;
        const EntryReadResult r = ReadEntryHeader(in.source(), false, cipher, out);
        EXPECT_LE(in.at, d.maxConsumed);
        // The label decides which checks apply, so its "HeaderLength" prefix must match the text
        // built above. These cases demand the exact status and the exact number of bytes consumed.
        if (d.why.rfind("HeaderLength", 0) == 0) {
            EXPECT_EQ(r.status, d.expected);
            EXPECT_EQ(in.at, d.maxConsumed);
            continue;
        }
        // For changed bytes, Ok marks the case and does not promise the result: an unusable name
        // is allowed too, but no other kind of corruption.
        if (d.expected == EntryReadStatus::Ok) {
            // A changed field byte still parses; a changed name byte may make the name unusable.
            if (r.status == EntryReadStatus::Corrupted) {
                EXPECT_EQ(r.detail, HeaderStatus::BadName);
            } else {
                EXPECT_EQ(r.status, EntryReadStatus::Ok);
                // Whatever name is accepted must be free of control bytes, DEL and path
                // separators, even if the changed byte was one of them.
                for (std::size_t i = 0; i < out.nameLength; ++i) {
                    const auto c = static_cast<unsigned char>(out.Name[i]);
                    EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != '/' && c != '\\');
                }
            }
        } else {
            EXPECT_EQ(r.status, d.expected);
        }
    }
}

}  // namespace
}  // namespace tarnel
