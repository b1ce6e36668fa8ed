// SourceReader: the bytes of a TRN source for Open and Decrypt, whatever its form. A binary
// file is read with exact reads at exact positions, so that Open, which seeks from header to
// header by `NextEntry`, reads nothing but the headers; an ASCII source (a file, split files or
// `Editor3`) goes through the armour reader.
//
// Promises: ReadArchiveBytes returns the number of bytes delivered; fewer than asked means the
// end of a binary file, or, for ASCII, that the armour reader reported the end of the text or
// a missing split file (and set `abortFlag`). A read error of a binary file throws IoError,
// also from behind AsByteSource (the error is carried past the layout code and rethrown by
// RethrowReadError). Memory is constant.
// Needs: a Host; format/armour_reader.h; platform/file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/host.h"
#include "host/line_store.h"
#include "platform/file.h"

namespace tarnel {

class SourceReader {
  public:
    explicit SourceReader(Host& host) : armour_(host) {}

    // A binary file, positioned at 0; errno, 0 on success.
    int OpenBinary(const std::string& path);
    // An ASCII file (the first of a split archive when split); errno, 0 on success.
    int OpenAscii(const std::string& path, bool split);
    void SetLineStore(const LineStore& store);
    void Close();

    bool isBinary() const noexcept { return binary_; }
    File& binaryFile() noexcept { return file_; }
    ArmourReader& armour() noexcept { return armour_; }

    std::size_t ReadArchiveBytes(std::size_t count, std::uint8_t* buffer);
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
    ArmourReader armour_;
    File file_;
    bool binary_ = false;
    std::uint64_t position_ = 0;
    std::exception_ptr readError_;
};

}  // namespace tarnel
