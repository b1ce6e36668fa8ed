// SourceReader: the bytes of a TRN source for Open and Decrypt, whatever its form. A binary
// file is read at explicit positions through a read-ahead buffer: after a jump of more than a
// block (Open seeks from header to header by `NextEntry`) it reads only what an entry's length,
// largest header and DataIv take, so that Open of large entries reads little more than the
// headers; reading on, or skipping less than a block, it reads a block ahead, so that a job over
// many small entries makes a read now and then instead of several per entry. A Seek within the
// buffered bytes reads nothing. An ASCII source (a file, split files or `Editor3`) goes through
// the armour reader.
//
// Promises: ReadArchiveBytes returns the number of bytes delivered; fewer than asked means the
// end of a binary file, or, for ASCII, that the armour reader stopped. Its stops become the
// job's messages the moment the reader returns: the end of the text is "Unexpected end of file
// reached.", a split file that cannot be opened "Error opening split file:\r" + its name, each
// an error box followed by `abortFlag` := true (ReadArchiveBytes and SkipLines alike). The
// armour reader's long loops pump the host's events now and then and end once `abortFlag` is
// set. A read error of a binary file throws IoError at the request that meets it (an error
// in the bytes read ahead of a request is met again when they are asked for), also from behind
// AsByteSource (the error is carried past the layout code and rethrown by RethrowReadError).
// Memory is constant.
// Needs: a Host; format/armour_reader.h; platform/file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/host.h"
#include "host/line_store.h"
#include "host/session.h"
#include "platform/file.h"

namespace tarnel {

class SourceReader {
  public:
    explicit SourceReader(Host& host) : host_(host), control_(host), armour_(control_) {}

    // A binary file, positioned at 0; errno, 0 on success.
    int OpenBinary(const std::string& path);
    // An ASCII file (the first of a split archive when split); errno, 0 on success.
    int OpenAscii(const std::string& path, bool split);
    void SetLineStore(const LineStore& store);
    void Close();

    bool isBinary() const noexcept { return binary_; }
    // Its offset is not Position(): it is read at explicit positions.
    File& binaryFile() noexcept { return file_; }
    ArmourReader& armour() noexcept { return armour_; }

    std::size_t ReadArchiveBytes(std::size_t count, std::uint8_t* buffer);
    // ASCII sources: the armour reader's SkipLines.
    void SkipLines(std::int32_t count);
    void StartNewLine() noexcept {
        if (!binary_) {
            armour_.StartNewLine();
        }
    }
    // File sources: position of the next unread byte, and positioning.
    std::uint64_t Position() const noexcept { return binary_ ? position_ : armour_.Position(); }
    void Seek(std::uint64_t position);

    ByteSource AsByteSource() noexcept;
    void RethrowReadError();

  private:
    // The host's side of the armour reader's long loops.
    class HostControl : public ReadControl {
      public:
        explicit HostControl(Host& host) : host_(host) {}
        void Pump() override { host_.ProcessEvents(); }
        bool Cancelled() override { return host_.session().abortFlag; }

      private:
        Host& host_;
    };
    // A line store as the armour reader's LineSource.
    class StoreLines : public LineSource {
      public:
        const LineStore* store = nullptr;
        std::size_t LineCount() const override { return store->Count(); }
        std::string_view Line(std::size_t n) const override { return store->Line(n); }
    };

    // What the armour reader's last call stopped at, as the job's message.
    void ReportStop();
    std::size_t ReadBinary(std::size_t count, std::uint8_t* buffer);

    // Read ahead when reading on; after a jump, an entry's length, largest header and DataIv.
    static constexpr std::size_t kAheadBytes = 64 * 1024;
    static constexpr std::size_t kJumpBytes = 2 + kMaxHeaderLength + kIvSize;

    Host& host_;
    HostControl control_;
    StoreLines storeLines_;
    ArmourReader armour_;
    File file_;
    bool binary_ = false;
    std::uint64_t position_ = 0;
    std::unique_ptr<std::uint8_t[]> ahead_;
    std::uint64_t aheadStart_ = 0;  // file position of ahead_[0]
    std::size_t aheadSize_ = 0;
    // Where the bytes last read from the file end: a read from there reads on.
    std::uint64_t readEnd_ = UINT64_MAX;
    std::exception_ptr readError_;
};

}  // namespace tarnel
