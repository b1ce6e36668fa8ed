#include "decrypt/open_source.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/digest.h"
#include "decrypt/entry_line.h"
#include "decrypt/source_reader.h"
#include "decrypt/version1_job.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/line_store.h"
#include "host/progress_scope.h"
#include "host/secret_bytes.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/io_error.h"
#include "platform/path.h"
#include "platform/secret_box.h"

namespace tarnel {

namespace {

constexpr std::string_view kEndOfText = "Unexpected end of file reached.";
constexpr std::string_view kVersion1Targets =
    "Source and target must be disk files\rwhen decrypting version 1.0 files.";

bool HasSplitExtension(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    return AsciiUpper(std::string_view(path).substr(path.size() - 4)) == ".T01";
}

class Opener {
  public:
    Opener(Host& host, DecryptState& state)
        : host_(host), session_(host.session()), state_(state), reader_(host) {}

    OpenOutcome Run(SourceKind kind, const std::string* path);

  private:
    OpenOutcome OpenFile(const std::string* path);
    OpenOutcome DetectAndList();
    OpenOutcome ListVersion1();
    OpenOutcome ListEntries();
    // The steps of ListEntries. A step that ends Open returns its outcome.
    std::optional<OpenOutcome> ReadArchiveHeader();
    std::optional<OpenOutcome> AskForEncryptedHeaders();
    std::uint16_t EntriesToList();
    void ShowArchiveLabels(std::uint16_t toList);
    // Next: listed; End: the list ends before it (end of text, Cancel); Corrupted: reported and
    // the page cleared, Open fails.
    enum class ListStep { Next, End, Corrupted };
    ListStep ListEntry(std::uint16_t i, bool moreFollow, BusyCursor& cursor);
    void SkipTo(std::uint32_t nextEntry);
    // Ends an Open that failed after the source was taken: the file is closed, `Editor3`
    // emptied.
    OpenOutcome Abandon(OpenOutcome outcome) {
        reader_.Close();
        if (state_.sourceKind != SourceKind::File) {
            session_.Editor3.Clear();
        }
        return outcome;
    }

    Host& host_;
    Session& session_;
    DecryptState& state_;
    SourceReader reader_;
};

OpenOutcome Opener::Run(SourceKind kind, const std::string* path) {
    session_.abortFlag = false;
    if (kind == SourceKind::File) {
        if (OpenOutcome outcome = OpenFile(path); outcome != OpenOutcome::Listed) {
            return outcome;
        }
    } else {
        detail::ResetSource(host_, state_);
        state_.sourceKind = kind;
        state_.isSplit = false;
        state_.sourcePath.clear();
        state_.Version = 0;
        std::memcpy(state_.magic, "xxxx", 4);
        session_.Editor3.Clear();
        if (kind == SourceKind::Editor) {
            host_.ReadEditorText(session_.Editor3);
            state_.sourceName = "Editor";
        } else {
            host_.PasteClipboardText(session_.Editor3);
            state_.sourceName = "Clipboard";
        }
        reader_.SetLineStore(session_.Editor3);
    }
    try {
        return DetectAndList();
    } catch (const IoError& error) {
        host_.ShowError(error.what());
        detail::ResetSource(host_, state_);
        return Abandon(OpenOutcome::Failed);
    }
}

// Step "file source": the path, the split rule, the first five bytes.
OpenOutcome Opener::OpenFile(const std::string* path) {
    std::string chosen;
    if (path != nullptr && !path->empty()) {
        chosen = *path;
    } else if (!session_.commandLineFile.empty()) {
        chosen = std::exchange(session_.commandLineFile, std::string());
    } else {
        FileDialogRequest request;
        request.title = "Select a TRN file to decrypt";
        request.filter = "Tarnel files (*.trn,*.t01)|*.trn;*.t01|All files (*.*)|*.*";
        request.initialDirectory = session_.lastDirectory;
        std::optional<std::string> answer = host_.OpenFileDialog(request);
        if (!answer) {
            return OpenOutcome::Cancelled;
        }
        chosen = std::move(*answer);
        session_.lastDirectory = DirectoryPart(chosen);
    }
    detail::ResetSource(host_, state_);
    state_.sourceKind = SourceKind::File;
    state_.sourcePath = chosen;
    state_.isSplit = HasSplitExtension(chosen);
    state_.splitFileNumber = 1;
    state_.sourceName = DisplayName(chosen);
    state_.Version = 0;
    std::memcpy(state_.magic, "xxxx", 4);

    if (reader_.OpenBinary(chosen) != 0) {
        host_.ShowError("Error opening " + state_.sourceName);
        return OpenOutcome::Failed;
    }
    std::uint8_t first[5];
    std::size_t got = 0;
    try {
        // A self-extracting file: the archive behind the stub; its positions count from the
        // file's first byte, as the stub reads them.
        if (state_.archiveOffset != 0) {
            reader_.Seek(state_.archiveOffset);
        }
        got = reader_.ReadArchiveBytes(sizeof first, first);
    } catch (const IoError&) {
        reader_.Close();
        host_.ShowError("Error opening " + state_.sourceName);
        return OpenOutcome::Failed;
    }
    std::memcpy(state_.magic, first, got < 4 ? got : 4);
    if (got == 5) {
        state_.Version = first[4];
    }
    return OpenOutcome::Listed;
}

OpenOutcome Opener::DetectAndList() {
    const bool isFile = state_.sourceKind == SourceKind::File;
    const bool version1Magic = std::memcmp(state_.magic, "TRN8", 4) == 0;
    if (version1Magic || IsArchiveMagic(state_.magic)) {
        state_.isVersion1 = version1Magic;
        state_.isBinary = true;
        // What a file begins with decides its form, not its name: a binary archive that
        // happens to be called NAME.T01 is no split armour.
        state_.isSplit = false;
    } else {
        if (isFile) {
            if (reader_.OpenAscii(state_.sourcePath, state_.isSplit) != 0) {
                host_.ShowError("Error opening " + state_.sourceName);
                return Abandon(OpenOutcome::Failed);
            }
        }
        ArmourReader& armour = reader_.armour();
        if (!armour.FindBeginLine()) {
            reader_.Close();
            if (isFile) {
                host_.ShowError(state_.sourceName + " is not a valid TRN file.");
            } else {
                session_.Editor3.Clear();
                host_.ShowError(state_.sourceName + " does not contain a valid ASCII TRN file.");
            }
            return OpenOutcome::Failed;
        }
        state_.isBinary = false;
        state_.Version = armour.Version;
        state_.isVersion1 = armour.beginKind == '7';
    }
    // Versions 1 and 2 are the version 1.0 kinds, whatever introduced them.
    if (state_.Version == 1 || state_.Version == 2) {
        state_.isVersion1 = true;
    }
    if (state_.isVersion1 && !isFile) {
        host_.ShowError(kVersion1Targets);
        return Abandon(OpenOutcome::Failed);
    }
    if (state_.isVersion1) {
        if (state_.Version == 1 || state_.Version == 2) {
            return ListVersion1();
        }
    } else if (state_.Version == static_cast<std::uint8_t>(CipherKind::Pc1) ||
               state_.Version == static_cast<std::uint8_t>(CipherKind::Blowfish)) {
        state_.cipher.kind = static_cast<CipherKind>(state_.Version);
        return ListEntries();
    }
    reader_.Close();
    if (!isFile) {
        session_.Editor3.Clear();
    }
    host_.ShowError("Unrecognized format in " + state_.sourceName);
    return OpenOutcome::Failed;
}

OpenOutcome Opener::ListVersion1() {
    const Version1Archive archive = Version1ArchiveOf(state_);
    std::uint16_t count = 0;
    if (state_.isBinary) {
        count = ListVersion1Binary(host_, archive, reader_.binaryFile(), state_.Version);
    } else {
        count =
            ListVersion1Ascii(host_, archive, reader_.armour(), state_.Version == 1 ? "01" : "02");
    }
    if (count == 0) {
        // A listing that failed leaves no lines behind that the tables do not hold.
        detail::ResetSource(host_, state_);
    }
    if (count > kMaxEntries) {
        count = static_cast<std::uint16_t>(kMaxEntries);
    }
    reader_.Close();
    state_.EntryCount = count;
    state_.listed = count > 0;
    SetListExtent(host_);
    return count > 0 ? OpenOutcome::Listed : OpenOutcome::Failed;
}

OpenOutcome Opener::ListEntries() {
    if (std::optional<OpenOutcome> stop = ReadArchiveHeader()) {
        return Abandon(*stop);
    }
    if (std::optional<OpenOutcome> stop = AskForEncryptedHeaders()) {
        return Abandon(*stop);
    }
    const std::uint16_t toList = EntriesToList();
    ShowArchiveLabels(toList);
    state_.listed = true;
    state_.EntryCount = 0;
    state_.EntryHeaders.clear();

    BusyCursor cursor(host_);
    session_.abortFlag = false;
    for (std::uint16_t i = 0; i < toList; ++i) {
        const ListStep step = ListEntry(i, i + 1 < toList, cursor);
        if (step == ListStep::Corrupted) {
            return Abandon(OpenOutcome::Failed);
        }
        if (step == ListStep::End) {
            break;
        }
    }
    cursor.Restore();
    reader_.Close();
    if (state_.EntryCount != toList) {
        host_.SetDecryptLabel(DecryptLabelId::DecryptLabel,
                              FileCountText(state_.EntryCount) + " in " + state_.sourceName);
        host_.EnableDecryptButton(DecryptButtonId::DecryptSelectBtn, state_.EntryCount > 0);
    }
    SetListExtent(host_);
    return OpenOutcome::Listed;
}

std::optional<OpenOutcome> Opener::ReadArchiveHeader() {
    std::uint8_t body[kArchiveHeaderBodySize];
    const std::size_t got = reader_.ReadArchiveBytes(sizeof body, body);
    reader_.StartNewLine();
    if (session_.abortFlag || got < sizeof body) {
        if (!session_.abortFlag) {
            host_.ReportJobError(kEndOfText);
        }
        return OpenOutcome::Failed;
    }
    state_.header = ParseArchiveHeaderBody(body);
    if (!IsValidArchiveHeaderBody(state_.header)) {
        host_.ShowError("Unrecognized format in " + state_.sourceName);
        return OpenOutcome::Failed;
    }
    return std::nullopt;
}

// Encrypted entry headers are read with the password, so it is asked before the list.
std::optional<OpenOutcome> Opener::AskForEncryptedHeaders() {
    if (state_.header.HeadersEncrypted == 0) {
        return std::nullopt;
    }
    const Answer answer =
        host_.MessageBox(MessageKind::Information, Buttons::OkCancel,
                         state_.sourceName + " headers are encrypted, select OK to decrypt.",
                         Question::HeadersEncrypted);
    if (answer != Answer::Ok) {
        return OpenOutcome::Cancelled;
    }
    const detail::PasswordResult password = detail::AskPassword(host_, state_);
    if (password != detail::PasswordResult::Accepted) {
        return password == detail::PasswordResult::Cancelled ? OpenOutcome::Cancelled
                                                             : OpenOutcome::Failed;
    }
    return std::nullopt;
}

std::uint16_t Opener::EntriesToList() {
    const std::uint16_t count = state_.header.EntryCount;
    if (count <= kMaxEntries) {
        return count;
    }
    host_.ShowWarning(state_.sourceName + " holds " + std::to_string(count) +
                      " files.\rOnly the first " + std::to_string(kMaxEntries) +
                      " can be listed and decrypted.");
    return static_cast<std::uint16_t>(kMaxEntries);
}

void Opener::ShowArchiveLabels(std::uint16_t toList) {
    const std::string format = state_.isBinary ? "Binary format" : "ASCII format";
    host_.SetDecryptLabel(DecryptLabelId::DecryptLabel,
                          FileCountText(toList) + " in " + state_.sourceName);
    host_.SetDecryptLabel(DecryptLabelId::DecryptLabelA, state_.cipher.kind == CipherKind::Pc1
                                                             ? "40-bit PC1"
                                                             : "160-bit Blowfish");
    host_.SetDecryptLabel(DecryptLabelId::DecryptLabelB,
                          state_.isSplit ? format + " (split)" : format);
    host_.SetDecryptLabel(DecryptLabelId::DecryptLabelC, "Private Key");
    host_.EnableDecryptButton(DecryptButtonId::DecryptCloseBtn, true);
    host_.EnableDecryptButton(DecryptButtonId::DecryptSelectBtn, toList > 0);
    host_.EnableDecryptButton(DecryptButtonId::DecryptDecryptBtn, false);
}

// Entry i's header into the list and the tables, then on to the next one when more follows.
Opener::ListStep Opener::ListEntry(std::uint16_t i, bool moreFollow, BusyCursor& cursor) {
    const bool isFile = state_.sourceKind == SourceKind::File;
    const bool encrypted = state_.header.HeadersEncrypted != 0;
    ArmourReader& armour = reader_.armour();
    state_.EntryPositions[i] = isFile ? reader_.Position() : armour.lineNumber;
    state_.EntrySplitFiles[i] =
        state_.isSplit ? static_cast<std::uint8_t>(armour.splitFileNumber) : 0;
    const std::uint64_t entryStart = reader_.Position();
    const std::uint64_t entryLine = std::uint64_t{armour.lineNumber} - armour.beginLineNumber;
    EntryHeader entry;
    const EntryReadResult result =
        ReadEntryHeader(reader_.AsByteSource(), encrypted, state_.cipher, entry);
    reader_.RethrowReadError();
    reader_.StartNewLine();
    if (session_.abortFlag) {
        return ListStep::End;
    }
    if (result.status == EntryReadStatus::ShortRead) {
        host_.ReportJobError(kEndOfText);
        return ListStep::End;
    }
    const bool nextEntryHolds =
        state_.isBinary ? IsBinaryNextEntry(entry, entryStart, encrypted, result.headerLength)
                        : IsArmourNextEntry(entry, entryLine, encrypted, result.headerLength);
    if (result.status == EntryReadStatus::Corrupted || !nextEntryHolds) {
        cursor.Restore();
        host_.ShowError("File has a corrupted local header");
        host_.ShowInformation("hlength=" + std::to_string(result.headerLength));
        detail::ResetSource(host_, state_);
        return ListStep::Corrupted;
    }
    host_.AddDecryptLine(FormatEntryLine(entry));
    state_.EntryPlainSizes[i] = entry.PlainSize;
    state_.EntryHeaderLengths[i] = result.headerLength;
    state_.EntryHeaders.push_back(entry);
    state_.EntryCount = static_cast<std::uint16_t>(i + 1);
    if (!moreFollow) {
        return ListStep::Next;
    }
    SkipTo(entry.NextEntry);
    return session_.abortFlag ? ListStep::End : ListStep::Next;
}

// To the next entry: nextEntry is its offset in a binary archive, in armour its first line
// counted from the "Begin" line.
void Opener::SkipTo(std::uint32_t nextEntry) {
    if (state_.isBinary) {
        reader_.Seek(nextEntry);
        return;
    }
    ArmourReader& armour = reader_.armour();
    const std::int64_t readSoFar =
        static_cast<std::int64_t>(armour.lineNumber) - armour.beginLineNumber;
    const std::int64_t skip = std::int64_t{nextEntry} - readSoFar;
    // The format's own signed 32-bit difference.
    reader_.SkipLines(static_cast<std::int32_t>(static_cast<std::uint32_t>(skip)));
}

}  // namespace

namespace detail {

void ResetSource(Host& host, DecryptState& state) {
    host.ClearDecryptList();
    host.session().Editor3.Clear();
    state.EntryCount = 0;
    state.EntryHeaders.clear();
    state.listed = false;
    state.passwordAccepted = false;
    state.WipeKeys();
    host.SetDecryptLabel(DecryptLabelId::DecryptLabel, "No file selected");
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelA, "");
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelB, "");
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelC, "");
    host.EnableDecryptButton(DecryptButtonId::DecryptCloseBtn, false);
    host.EnableDecryptButton(DecryptButtonId::DecryptSelectBtn, false);
    host.EnableDecryptButton(DecryptButtonId::DecryptDecryptBtn, false);
    SetListExtent(host);
}

}  // namespace detail

OpenOutcome OpenSource(Host& host, DecryptState& state) {
    const SourceKind option = host.session().options.DecryptSourceCB;
    const SourceKind kind = option == SourceKind::Editor      ? SourceKind::Editor
                            : option == SourceKind::Clipboard ? SourceKind::Clipboard
                                                              : SourceKind::File;
    return OpenSource(host, state, kind);
}

OpenOutcome OpenSource(Host& host, DecryptState& state, SourceKind kind, const std::string& path) {
    JobGuard guard(host.session());
    if (!guard) {
        return OpenOutcome::Busy;
    }
    Opener opener(host, state);
    return opener.Run(kind, &path);
}

bool CloseSource(Host& host, DecryptState& state) {
    JobGuard guard(host.session());
    if (!guard) {
        return false;
    }
    detail::ResetSource(host, state);
    return true;
}

bool CheckPassword(Host& host, DecryptState& state) {
    return detail::AskPassword(host, state) == detail::PasswordResult::Accepted;
}

namespace detail {

PasswordResult AskPassword(Host& host, DecryptState& state) {
    state.passwordAccepted = false;
    const ArchiveHeaderBody& header = state.header;
    std::optional<SecretBytes> password =
        host.AskDecryptPassword(state.sourceName, header.CaseSensitive != 0);
    if (!password) {
        return PasswordResult::Cancelled;
    }
    const std::size_t length =
        password->size() < kMaxDecryptPassword ? password->size() : kMaxDecryptPassword;
    PasswordDigest digest;
    {
        // Key text in locked pages left out of dumps, wiped as the box goes.
        SecretBox<KeyText> key;
        BuildKeyText(*key, password->data(), length, header.CaseSensitive != 0, header.Salt);
        password->Clear();
        digest = ComputeDigest(DigestAlgorithm::Sha1, key->bytes, key->length);
    }
    ArchiveCipherSetKey(state.cipher, digest);
    SecureZero(&digest, sizeof digest);
    if (ArchiveCheckValue(state.cipher, header.ArchiveIv) != header.CheckValue) {
        state.WipeKeys();
        host.ShowError("Password is incorrect");
        return PasswordResult::Wrong;
    }
    state.passwordAccepted = true;
    return PasswordResult::Accepted;
}

}  // namespace detail

void SetListExtent(Host& host) {
    host.SetDecryptListExtent();
}

void DecryptListClick(Host& host, const DecryptState& state) {
    JobGuard guard(host.session());
    if (!guard) {
        return;
    }
    for (std::size_t i = 0; i < state.EntryCount; ++i) {
        if (host.IsDecryptLineSelected(i)) {
            host.EnableDecryptButton(DecryptButtonId::DecryptDecryptBtn, true);
            return;
        }
    }
}

void SelectAll(Host& host, const DecryptState& state) {
    JobGuard guard(host.session());
    if (!guard) {
        return;
    }
    host.SelectAllDecryptLines();
    if (state.EntryCount > 0) {
        host.EnableDecryptButton(DecryptButtonId::DecryptDecryptBtn, true);
    }
}

}  // namespace tarnel
