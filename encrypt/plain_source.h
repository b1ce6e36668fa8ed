// PlainSource: what an entry's payload reads its plain bytes through, block by block and pass
// by pass, whatever they come from: a file of the list (FileSource), or the editor's or the
// clipboard's text taken into a line store (TextSource), each line followed by CR LF.
//
// Promises:
// - Start positions at the first byte; a FileSource opens its file anew each time, as a new
//   read of it (a file that changed between passes is read as it is now).
// - Facts tells the size and stamp as they are at that moment: a file's from its open handle
//   (not known when it cannot be examined), a text's its byte count and the time now.
// - Read fills up to kDataBlockSize bytes; fewer only where the source ends, and AtEnd tells
//   whether the last Read reached the end. A file's Read keeps reading until the block is full
//   or the file ends, so a pipe or a slow device never ends a block early.
// - Peek reads up to kDataBlockSize bytes at an offset without moving the read position, from a
//   source that can be read there and again: a regular file. Every other source gives 0.
// Needs: a FileSource's open or read failure is an IoError; a TextSource's store outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "host/line_store.h"
#include "platform/file.h"

namespace tarnel {

// What the entry header needs before the data: the source's size and stamp when known.
struct SourceFacts {
    bool statKnown = false;  // false: the file could not be examined (stamp 0xFFFFFFFF)
    std::uint64_t size = 0;
    std::uint32_t stamp = 0xFFFFFFFFu;
};

// The plain size of a text: every line with its CR LF.
std::uint64_t TextSize(const LineStore& store);

class PlainSource {
  public:
    virtual ~PlainSource() = default;
    virtual void Start() = 0;
    virtual SourceFacts Facts() = 0;
    virtual std::size_t Read(std::uint8_t* block) = 0;
    virtual bool AtEnd() const = 0;
    virtual std::size_t Peek(std::uint8_t* block, std::uint64_t offset);
};

class FileSource final : public PlainSource {
  public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}

    void Start() override;
    SourceFacts Facts() override;
    std::size_t Read(std::uint8_t* block) override;
    bool AtEnd() const override { return atEnd_; }
    std::size_t Peek(std::uint8_t* block, std::uint64_t offset) override;

  private:
    const std::string path_;
    File file_;
    bool atEnd_ = false;
};

class TextSource final : public PlainSource {
  public:
    explicit TextSource(const LineStore& text) : text_(text) {}

    void Start() override;
    SourceFacts Facts() override;
    std::size_t Read(std::uint8_t* block) override;
    bool AtEnd() const override { return atEnd_; }

  private:
    const LineStore& text_;
    std::size_t line_ = 1;
    std::size_t offset_ = 0;  // into line_ with its CR LF
    bool atEnd_ = false;
};

}  // namespace tarnel
