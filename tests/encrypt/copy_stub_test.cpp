// The stub's embedded length field, found in a stream fed in pieces of any size, and where the
// stub is looked for.
#include "encrypt/copy_stub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace tarnel {
namespace {

// Builds stub images around a hand-made length field and runs them through StubLengthScanner in
// pieces of several sizes, expecting the same verdict however the field is cut. Field gives the
// 8-byte marker and then the length, low byte first, so 52 ends in 34 00 00 00. FeedInPieces uses
// a fresh scanner per call and asks for the verdict only after the last piece.
std::string Field(std::uint32_t length) {
    std::string field(reinterpret_cast<const char*>(kStubLengthMarker), 8);
    for (int i = 0; i < 4; ++i) {
        field += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return field;
}

StubLengthCheck FeedInPieces(const std::string& stub, std::size_t piece) {
    StubLengthScanner scanner;
    for (std::size_t at = 0; at < stub.size(); at += piece) {
        const std::string part = stub.substr(at, piece);
        scanner.Feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    }
    return scanner.Result(stub.size());
}

TEST(StubLengthTest, FieldIsFoundWhereverThePiecesEnd) {
    // Forty filler bytes and the 12-byte field make 52, the length the good cases record. Two
    // fields around the filler make 64, so each of them is right and only the repetition is wrong.
    const std::string filler(40, 'x');
    const struct {
        const char* why;
        std::string stub;
        StubLengthStatus status;
    } cases[] = {
        {"at the start", Field(52) + filler, StubLengthStatus::Ok},
        {"at the very end", filler + Field(52), StubLengthStatus::Ok},
        {"in the middle", filler.substr(0, 20) + Field(52) + filler.substr(20),
         StubLengthStatus::Ok},
        {"a length that differs from the size", Field(51) + filler, StubLengthStatus::Mismatch},
        {"no field", filler + filler, StubLengthStatus::Missing},
        {"a marker cut off before its length", filler + Field(52).substr(0, 10),
         StubLengthStatus::Missing},
        {"two fields", Field(64) + filler + Field(64), StubLengthStatus::Repeated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The whole stub at once, then single bytes, then sizes just below, at and just above the
        // 12 bytes of the field.
        for (std::size_t piece : {c.stub.size(), std::size_t{1}, std::size_t{5}, std::size_t{11},
                                  std::size_t{12}, std::size_t{13}}) {
            EXPECT_EQ(FeedInPieces(c.stub, piece).status, c.status) << "pieces of " << piece;
        }
    }
    EXPECT_EQ(CheckStubLength(reinterpret_cast<const std::uint8_t*>(cases[0].stub.data()),
                              cases[0].stub.size())
                  .stubLength,
              52u);
}

TEST(StubPathTest, GivenDirectoryOrBesideTheProgramFirst) {
    EXPECT_EQ(FindStubPath("/opt/stubs"), "/opt/stubs/TRNSFX.DAT");
    EXPECT_EQ(FindStubPath("/opt/stubs/"), "/opt/stubs/TRNSFX.DAT");

    char self[4096];
    // readlink writes no terminating null, so the string is built from the returned count.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string own(self, static_cast<std::size_t>(n));
    own = own.substr(0, own.rfind('/'));
    const std::vector<std::string> dirs = StubSearchDirectories();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], own);
    EXPECT_EQ(dirs[1].substr(dirs[1].size() - 11), "/lib/tarnel");
}

}  // namespace
}  // namespace tarnel
