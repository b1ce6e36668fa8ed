#include "encrypt/plain_source.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "format/binary_layout.h"
#include "platform/dos_time.h"

namespace tarnel {

std::uint64_t TextSize(const LineStore& store) {
    return store.ByteCount() + 2 * static_cast<std::uint64_t>(store.Count());
}

std::size_t PlainSource::Peek(std::uint8_t* /*block*/, std::uint64_t /*offset*/) {
    return 0;
}

void FileSource::Start() {
    file_ = File::OpenRead(path_);
    atEnd_ = false;
}

SourceFacts FileSource::Facts() {
    SourceFacts facts;
    FileStat st;
    if (file_.handle().Stat(st) == 0) {
        facts.statKnown = true;
        facts.size = st.size;
        facts.stamp = FileStampOf(st.modifyTime.tv_sec);
    }
    return facts;
}

std::size_t FileSource::Read(std::uint8_t* block) {
    const std::size_t n = file_.Read(block, kDataBlockSize);
    atEnd_ = n < kDataBlockSize;
    return n;
}

// Only a regular file can be read at a position and again: a pipe gives its bytes once.
std::size_t FileSource::Peek(std::uint8_t* block, std::uint64_t offset) {
    FileStat st;
    if (file_.handle().Stat(st) != 0 || !st.isRegular()) {
        return 0;
    }
    return file_.ReadAt(block, kDataBlockSize, offset);
}

void TextSource::Start() {
    line_ = 1;
    offset_ = 0;
    atEnd_ = false;
}

SourceFacts TextSource::Facts() {
    SourceFacts facts;
    facts.statKnown = true;
    facts.size = TextSize(text_);
    facts.stamp = TextStampOf(std::time(nullptr));
    return facts;
}

std::size_t TextSource::Read(std::uint8_t* block) {
    std::size_t n = 0;
    while (n < kDataBlockSize && line_ <= text_.Count()) {
        const std::string& line = text_.Line(line_);
        const std::size_t lineSize = line.size() + 2;
        const std::size_t take = std::min(lineSize - offset_, kDataBlockSize - n);
        for (std::size_t i = 0; i < take; ++i) {
            const std::size_t at = offset_ + i;
            block[n + i] = at < line.size()    ? static_cast<std::uint8_t>(line[at])
                           : at == line.size() ? std::uint8_t{'\r'}
                                               : std::uint8_t{'\n'};
        }
        n += take;
        offset_ += take;
        if (offset_ == lineSize) {
            ++line_;
            offset_ = 0;
        }
    }
    atEnd_ = line_ > text_.Count();
    return n;
}

}  // namespace tarnel
